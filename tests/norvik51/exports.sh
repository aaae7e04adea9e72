#!/usr/bin/env bash
# The library's dynamic symbol table holds the plain functions and the
# class's members the programs call, and nothing else.
set -euo pipefail
lib=$1
expected="QVBeginAcquireImage QVBeginEnroll QVBeginIdentify QVBeginValidateID QVBeginVerify QVClose
QVCloseDatabase QVCloseSensor QVCopyImagePixels QVEndAcquireImage QVEndEnroll QVEndIdentify QVEndValidateID
QVEndVerify QVGetImageItemSize QVGetImageXYSizes QVGetNextMessage QVGetNextSensorName QVInit
QVOpenDatabase QVOpenSensor QVReleaseMessage
QVGetDatabaseSize QVGetListOfAllUsers QVReleaseUserList QVDeleteUser QVDeleteAllUsers QVDeleteFinger
QVGetUserInfo QVGetSizeOfBlobData QVGetBlobData QVSetBlobData QVGetSizeOfExportTemplate QVExportTemplate
QVImportTemplate QVGetReferenceTemplateSize QVGetSmallTemplateSize QVConvertToSmallTemplate
QVGetMatchTemplateSize QVBuildMatchTemplate QVBuildOrUpdateReferenceTemplate QVIdentifyMatchTemplate
QVVerifyMatchTemplate QVGetEnrollMaxTouch QVAbortTransaction QVGetFingerState QVGetImagePixelPointer
QVScaleImageBy2 QVScaleImageBy1_5 QVSetMatchParams QVGetVersionInfo
QVEndAcquireImageEx QVSetLEDState QVSetSpoofLevel QVGetOperatingMode QVSetOperatingMode
QVSetAsyncNotificationCallback QVReceiveChallenge"
defined=$(nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
plain=$(grep -v '^_Z' <<<"$defined" || true)
if [ "$plain" != "$(tr ' ' '\n' <<<"$expected" | tr -s '\n' | sort)" ]; then
  echo "plain functions exported:"; echo "$plain"; exit 1
fi
# Every C++ symbol is a member of the exported class.
leaked=$(grep '^_Z' <<<"$defined" | grep -v '^_ZN8norvik5114CQVServicesMgr' || true)
if [ -n "$leaked" ]; then
  echo "symbols that leak:"; echo "$leaked"; exit 1
fi
# The class carries every plain call but the library's own start and end,
# and the wizard's two sensor calls besides.
for member in $(tr ' ' '\n' <<<"$expected" | grep -v -x -e QVInit -e QVClose -e QVReceiveChallenge) \
              QVCreate QVClose QVOpenSpecifiedSensor QVStoreSensorParams; do
  grep -q "^_ZN8norvik5114CQVServicesMgr${#member}${member}E" <<<"$defined" ||
    { echo "the class does not export $member"; exit 1; }
done
echo "exports as intended"
