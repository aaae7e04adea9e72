// The record of the remote sensor: subkey "SnsrRemote" of the Sensors key,
// in HKLM alone. It keeps no control record: the remote client's sensor
// sets itself up.
#include <algorithm>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/transport/remote_commio.h"
#include "plat/text.h"
#include "record_fields.h"
#include "usb_settings.h"

using usb_settings::kSensorsKey;

namespace {

constexpr char kClass[] = "CQVRemoteCommIOServer";
const std::u16string kSubkey = u"SnsrRemote";

}  // namespace

QVStatus CQVRemoteCommIOServer::QVGetSensorParams(QVSensorParams& params) {
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    uint32_t chipType = 0, rotation = 0;
    char16_t name[QV_MAX_SENSOR_NAME_CHARS + 1] = {};
    if (sensors.QVQueryDWORD(kSubkey.c_str(), u"Chip Rev", &chipType) != QV_OK ||
        sensors.QVQueryDWORD(kSubkey.c_str(), u"Rotation", &rotation) != QV_OK ||
        sensors.QVQueryString(kSubkey.c_str(), u"Friendly Name", name, QV_MAX_SENSOR_NAME_CHARS + 1) != QV_OK) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVGetSensorParams(): Registry path does not exist...");
        return QV_FUNCTION_FAILED;
    }
    record_fields::ReadCommonFields(HKEY_LOCAL_MACHINE, kSubkey, chipType, params);
    std::copy(std::begin(name), std::end(name), params.friendlyName);
    params.controlRecordLength = 0;
    return QV_OK;
}

QVStatus CQVRemoteCommIOServer::QVStoreSensorParams(const QVSensorParams* params) {
    if (!IsCommRunning()) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVStoreSensorParams(): Can't store params for an unopened sensor!");
        return QV_FUNCTION_FAILED;
    }
    if (!params) {
        QVDeleteSensorParams();
        return QV_OK;
    }
    // HKLM alone: a hive that refuses the write leaves the record as it was.
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    if (sensors.QVSetDWORD(kSubkey.c_str(), u"Chip Rev", params->chipType) != QV_OK) return QV_OK;
    sensors.QVSetDWORD(kSubkey.c_str(), u"Rotation", params->rotation);
    const std::u16string name(params->friendlyName, plat::wideLength(params->friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    sensors.QVSetString(kSubkey.c_str(), u"Friendly Name", name.c_str());
    return QV_OK;
}

void CQVRemoteCommIOServer::QVDeleteSensorParams() {
    const std::u16string path = std::u16string(kSensorsKey) + u"\\" + kSubkey;
    CQVRegistryKey record(path.c_str(), HKEY_LOCAL_MACHINE);
    for (const char16_t* value : {u"Chip Rev", u"Rotation", u"Friendly Name", u"Control Record", u"Enable AGC Monitor"})
        record.QVDeleteValue(value);
    CQVRegistryKey(kSensorsKey, HKEY_LOCAL_MACHINE).QVDeleteKey(kSubkey.c_str());
}
