// The records of serial sensors: subkey "COMn" of the Sensors key, under
// HKLM, or HKCU where the machine hive has none or refuses it; and the
// listing of the ports that have one.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/transport/serial_commio.h"
#include "record_fields.h"
#include "plat/text.h"
#include "serial_settings.h"

using namespace serial_settings;
using namespace record_fields;

namespace {

constexpr std::u16string_view kUnnamedSensor = u"Default Sensor";

std::u16string PortName(uint32_t n) { return u"COM" + plat::toWide(std::to_string(n)); }

// A name that begins with "COM" is a port name standing in for an unnamed sensor.
bool IsStoredName(const std::u16string& name) { return !name.empty() && name.compare(0, 3, u"COM") != 0; }

}  // namespace

QVStatus CQVOSDriverCommIO::QVGetSensorParams(const std::u16string& portName, QVSensorParams& params) {
    uint32_t chipType = 0;
    const QVRootKey root = portName.empty() ? QV_NO_ROOT_KEY : RecordRoot(portName, &chipType);
    if (root == QV_NO_ROOT_KEY) return QV_FUNCTION_FAILED;
    ReadCommonFields(root, portName, chipType, params);
    CQVRegistryKey sensors(kSensorsKey, root);

    char16_t name[QV_MAX_SENSOR_NAME_CHARS + 1];
    if (sensors.QVQueryString(portName.c_str(), u"Friendly Name", name, QV_MAX_SENSOR_NAME_CHARS + 1) == QV_OK)
        std::copy(std::begin(name), std::end(name), params.friendlyName);
    if (params.controlRecordLength != 0) ReadControlRecord(root, portName, params.controlRecord);
    return QV_OK;
}

QVStatus CQVOSDriverCommIO::QVStoreSensorParams(const QVSensorParams* params) {
    if (!IsCommRunning()) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "::QVStoreSensorParams(): Can't store params for an unopened sensor!");
        return QV_FUNCTION_FAILED;
    }
    if (!params) {
        QVDeleteSensorParams(m_szDeviceName);
        return QV_OK;
    }
    const std::u16string name(params->friendlyName,
                              plat::wideLength(params->friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    const QVRootKey root = StoreFields(m_szDeviceName, *params, IsStoredName(name));
    CQVRegistryKey(kSensorsKey, root).QVSetDWORD(m_szDeviceName.c_str(), kBaudRateValue, m_dwBaudRate);
    return QV_OK;
}

void CQVOSDriverCommIO::QVDeleteSensorParams(const std::u16string& portName) {
    if (portName.empty()) return;
    // Everything a store writes goes, so that no half record stays behind.
    DeleteRecord(portName, {kBaudRateValue});
}

QVStatus CQVOSDriverCommIO::QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) {
    uint32_t named = 0;
    for (uint32_t n = kFirstPort; n <= kLastPort; ++n) {
        const std::u16string port = PortName(n);
        QVSensorParams params{};
        if (QVGetSensorParams(port, params) != QV_OK) continue;
        const std::u16string name(params.friendlyName,
                                  plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
        if (name.empty() || name == kUnnamedSensor) {
            qvtrace::chipIO.text(QV_TRACE_STATE, kClass,
                  "::QVEnumSensorsByFriendlyName(): Found an unnamed default sensor.");
            names.emplace_back();
        } else {
            names.push_back(name);
            ++named;
        }
        if (deviceNames) deviceNames->push_back(port);
    }
    qvtrace::chipIO.dword(QV_TRACE_INFO, kClass,
                "::QVEnumSensorsByFriendlyName(): Number of friendly names returned: ", named);
    return QV_OK;
}
