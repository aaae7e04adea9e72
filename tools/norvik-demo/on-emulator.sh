#!/usr/bin/env bash
# Runs norvik-demo against an emulated sensor board and places the finger
# whenever the demo's events ask for it, as a person at the sensor would.
# A line "  emulator: COMMAND" goes to the board as a command of its own.
#
#   on-emulator.sh EMULATOR DEMO DATABASE [SECONDS [BOARD]]
#
# BOARD is the emulator's board (usb:QLUSB-0:plessor unless given).
#
# The demo's output passes through; the exit status is the demo's.
set -uo pipefail
emu=$1 demo=$2 database=$3 seconds=${4:-30} board=${5:-usb:QLUSB-0:plessor}
work=$(mktemp -d)
trap 'exec 3>&- ; wait; rm -rf "$work"' EXIT
mkfifo "$work/commands"
"$emu" --board "$board" <"$work/commands" >"$work/emulator.txt" 2>&1 &
exec 3>"$work/commands"
# The board is published once the emulator says so.
for _ in $(seq 1 500); do
  grep -q '^ready' "$work/emulator.txt" && break
  sleep 0.01
done

# A finger comes back only once the sensor has seen it go, or after a
# second when the sensor says nothing (a sensor opened afresh starts with
# the finger off): placed again at once, the new touch would pass for the
# old one.
enrolling=0 lifted=0 waiting=0
lift() { echo "finger off" >&3; lifted=1; }
"$demo" "$database" "$seconds" | while :; do
  IFS= read -r -t 1 line || {
    [ $? -gt 128 ] || break
    if [ "$waiting" = 1 ]; then echo "finger on" >&3; fi
    lifted=0 waiting=0
    continue
  }
  printf '%s\n' "$line"
  case $line in
    "begin enroll"*) enrolling=1 ;;
    "  emulator: "*) echo "${line#  emulator: }" >&3 ;;
    *"event: place finger")
      if [ "$lifted" = 1 ]; then waiting=1; else echo "finger on" >&3; fi ;;
    *"event: lift and replace" | *"event: core not found") lift ;;
    *"event: finger off")
      lifted=0
      if [ "$enrolling" = 1 ] || [ "$waiting" = 1 ]; then echo "finger on" >&3; fi
      waiting=0 ;;
    *"event: acquire done" | *"event: identify done" | *"event: validate done" | *"event: verify done") lift ;;
    *"event: enroll done") enrolling=0; lift ;;
  esac
done
status=${PIPESTATUS[0]}
echo quit >&3
exit "$status"
