// Each sensor's record in the registry: subkey "Snsr<device>" of the Sensors
// key, under HKLM, or HKCU where the machine hive has none or refuses it.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/transport/usb_commio.h"
#include "record_fields.h"
#include "plat/text.h"
#include "usb_settings.h"

using namespace usb_settings;
using namespace record_fields;

namespace {

constexpr const char* kClass = "CQVQuorvanelDriverCommIO";

// "\\.\QLUSB-0" is kept as "SnsrQLUSB-0"; a name too short to carry a device
// has no record.
std::u16string RecordSubkey(const std::u16string& deviceName) {
    if (deviceName.size() <= 4) return {};
    return u"Snsr" + deviceName.substr(4);
}

}  // namespace

QVStatus CQVQuorvanelDriverCommIO::QVGetSensorParams(const std::u16string& deviceName, QVSensorParams& params) {
    const std::u16string subkey = RecordSubkey(deviceName);
    uint32_t chipType = 0;
    const QVRootKey root = subkey.empty() ? QV_NO_ROOT_KEY : RecordRoot(subkey, &chipType);
    if (root == QV_NO_ROOT_KEY) {
        qvtrace::chipIO.text(QV_TRACE_INFO, kClass, "::QVGetSensorParams(): No Registry entry found for the specified sensor.");
        return QV_FUNCTION_FAILED;
    }
    ReadCommonFields(root, subkey, chipType, params);
    CQVRegistryKey sensors(kSensorsKey, root);

    char16_t name[QV_MAX_SENSOR_NAME_CHARS + 1];
    if (sensors.QVQueryString(subkey.c_str(), u"Friendly Name", name, QV_MAX_SENSOR_NAME_CHARS + 1) != QV_OK) {
        qvtrace::chipIO.text(QV_TRACE_INFO, kClass, "::QVGetSensorParams(): No friendly name found for this sensor.");
        return QV_FUNCTION_FAILED;
    }
    std::copy(std::begin(name), std::end(name), params.friendlyName);
    if (params.controlRecordLength != 0) ReadControlRecord(root, subkey, params.controlRecord);
    return QV_OK;
}

QVStatus CQVQuorvanelDriverCommIO::QVStoreSensorParams(const QVSensorParams* params) {
    if (!IsCommRunning()) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "::QVStoreSensorParams(): Sensor not yet open!");
        return QV_COMM_ERROR;
    }
    if (!params) {
        QVDeleteSensorParams(m_szDeviceName);
        return QV_OK;
    }
    const std::u16string subkey = RecordSubkey(m_szDeviceName);
    if (subkey.empty()) return QV_FUNCTION_FAILED;
    // A name beginning with "\" is a device name standing in for an unnamed sensor.
    const std::u16string name(params->friendlyName,
                              plat::wideLength(params->friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    StoreFields(subkey, *params, !name.empty() && name[0] != u'\\');
    return QV_OK;
}

void CQVQuorvanelDriverCommIO::QVDeleteSensorParams(const std::u16string& deviceName) {
    const std::u16string subkey = RecordSubkey(deviceName);
    if (subkey.empty()) return;
    DeleteRecord(subkey, {});
}
