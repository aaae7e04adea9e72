#!/usr/bin/env bash
# Runs norvik-demo against an emulated sensor board and places the finger
# whenever the demo's events ask for it, as a person at the sensor would.
#
#   on-emulator.sh EMULATOR DEMO DATABASE [SECONDS]
#
# The demo's output passes through; the exit status is the demo's.
set -uo pipefail
emu=$1 demo=$2 database=$3 seconds=${4:-30}
work=$(mktemp -d)
trap 'exec 3>&- ; wait; rm -rf "$work"' EXIT
mkfifo "$work/commands"
"$emu" --board usb:QLUSB-0:plessor <"$work/commands" >"$work/emulator.txt" 2>&1 &
exec 3>"$work/commands"
# The board is published once the emulator says so.
for _ in $(seq 1 500); do
  grep -q '^ready' "$work/emulator.txt" && break
  sleep 0.01
done

enrolling=0
"$demo" "$database" "$seconds" | while IFS= read -r line; do
  printf '%s\n' "$line"
  case $line in
    "begin enroll"*) enrolling=1 ;;
    *"event: place finger") echo "finger on" >&3 ;;
    *"event: lift and replace" | *"event: core not found") echo "finger off" >&3 ;;
    *"event: finger off") [ "$enrolling" = 1 ] && echo "finger on" >&3 ;;
    *"event: acquire done" | *"event: identify done" | *"event: validate done" | *"event: verify done")
      echo "finger off" >&3 ;;
    *"event: enroll done") enrolling=0; echo "finger off" >&3 ;;
  esac
done
status=${PIPESTATUS[0]}
echo quit >&3
exit "$status"
