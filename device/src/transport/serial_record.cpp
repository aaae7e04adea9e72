// The records of serial sensors: subkey "COMn" of the Sensors key, under
// HKLM, or HKCU where the machine hive has none or refuses it; and the
// listing of the ports that have one.
#include <algorithm>
#include <cstring>
#include <string>

#include "commio_trace.h"
#include "core/registry_key.h"
#include "device/transport/serial_commio.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "serial_settings.h"

using namespace commio_trace;
using namespace serial_settings;

namespace {

constexpr std::u16string_view kUnnamedSensor = u"Default Sensor";

QVRootKey RecordRoot(const std::u16string& subkey, uint32_t* chipType) {
    uint32_t value = 0;
    for (QVRootKey root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        CQVRegistryKey sensors(kSensorsKey, root);
        if (sensors.QVQueryDWORD(subkey.c_str(), u"Chip Rev", &value) == QV_OK) {
            if (chipType) *chipType = value;
            return root;
        }
    }
    return QV_NO_ROOT_KEY;
}

template <typename Field>
void QueryInto(CQVRegistryKey& sensors, const std::u16string& subkey, const char16_t* name, Field& field) {
    uint32_t value = 0;
    if (sensors.QVQueryDWORD(subkey.c_str(), name, &value) == QV_OK) field = Field(value);
}

// The directory always ends in "\"; one that leaves no room for it (and
// its NUL) in the record counts as missing.
void QueryDirectory(CQVRegistryKey& sensors, const std::u16string& subkey, char (&dir)[QV_MAX_PDC_DIR_BYTES]) {
    char16_t wide[QV_REG_MAX_STRING];
    if (sensors.QVQueryString(subkey.c_str(), u"PDCFileDir", wide, QV_REG_MAX_STRING) != QV_OK) return;
    char narrow[QV_MAX_PDC_DIR_BYTES];
    const plat::TextResult r = plat::wideToNarrow(narrow, sizeof narrow, wide);
    if (r.truncated) return;
    const bool slash = r.length > 0 && narrow[r.length - 1] == '\\';
    if (!slash && r.length + 2 > sizeof narrow) return;
    std::memcpy(dir, narrow, r.length);
    std::size_t end = r.length;
    if (!slash) dir[end++] = '\\';
    std::fill(dir + end, dir + QV_MAX_PDC_DIR_BYTES, '\0');
}

// Only a record of exactly the control record's size is taken.
void QueryControlRecord(QVRootKey root, const std::u16string& subkey, QVControlRecord& record) {
    plat::RegKey key;
    const plat::Hive hive = root == HKEY_LOCAL_MACHINE ? plat::Hive::LocalMachine : plat::Hive::CurrentUser;
    if (plat::RegKey::open(hive, std::u16string(kSensorsKey) + u"\\" + subkey, plat::RegAccess::Read, key) !=
        plat::RegResult::Ok)
        return;
    plat::RegValue value;
    if (key.queryValue(u"Control Record", value) != plat::RegResult::Ok || value.type != plat::RegType::Binary ||
        value.data.size() != sizeof record.bytes)
        return;
    std::copy(value.data.begin(), value.data.end(), record.bytes);
}

std::u16string PortName(uint32_t n) { return u"COM" + plat::toWide(std::to_string(n)); }

// A name that begins with "COM" is a port name standing in for an unnamed sensor.
bool IsStoredName(const std::u16string& name) { return !name.empty() && name.compare(0, 3, u"COM") != 0; }

}  // namespace

QVStatus CQVOSDriverCommIO::QVGetSensorParams(const std::u16string& portName, QVSensorParams& params) {
    uint32_t chipType = 0;
    const QVRootKey root = portName.empty() ? QV_NO_ROOT_KEY : RecordRoot(portName, &chipType);
    if (root == QV_NO_ROOT_KEY) return QV_FUNCTION_FAILED;
    CQVRegistryKey sensors(kSensorsKey, root);
    params.chipType = chipType;
    QueryInto(sensors, portName, u"Rotation", params.rotation);
    QueryInto(sensors, portName, u"Enable AGC Monitor", params.enableAGCMonitor);
    QueryInto(sensors, portName, u"Enable Working Images", params.enableWorkingImages);
    QueryDirectory(sensors, portName, params.pdcFileDir);
    QueryInto(sensors, portName, u"PDCLevel", params.pdcLevel);
    QueryInto(sensors, portName, u"PDCConfirm", params.pdcConfirm);

    uint32_t override = 0;
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"PDCLevelOverride", &override) == QV_OK &&
        override > 2)
        params.pdcLevel = 0;

    char16_t name[QV_MAX_SENSOR_NAME_CHARS + 1];
    if (sensors.QVQueryString(portName.c_str(), u"Friendly Name", name, QV_MAX_SENSOR_NAME_CHARS + 1) == QV_OK)
        std::copy(std::begin(name), std::end(name), params.friendlyName);
    if (params.controlRecordLength != 0) QueryControlRecord(root, portName, params.controlRecord);
    return QV_OK;
}

QVStatus CQVOSDriverCommIO::QVStoreSensorParams(const QVSensorParams* params) {
    if (!IsCommRunning()) {
        Trace(kChipIO, kWarning, kClass, "::QVStoreSensorParams(): Can't store params for an unopened sensor!");
        return QV_FUNCTION_FAILED;
    }
    if (!params) {
        QVDeleteSensorParams(m_szDeviceName);
        return QV_OK;
    }
    const char16_t* sub = m_szDeviceName.c_str();
    CQVRegistryKey machine(kSensorsKey, HKEY_LOCAL_MACHINE);
    CQVRegistryKey user(kSensorsKey, HKEY_CURRENT_USER);
    CQVRegistryKey* sensors = &machine;
    if (machine.QVSetDWORD(sub, u"Chip Rev", params->chipType) != QV_OK) {
        sensors = &user;
        sensors->QVSetDWORD(sub, u"Chip Rev", params->chipType);
    }
    sensors->QVSetDWORD(sub, u"Rotation", params->rotation);
    const std::size_t dirLength = strnlen(params->pdcFileDir, QV_MAX_PDC_DIR_BYTES - 1);
    if (dirLength > 0) {
        sensors->QVSetDWORD(sub, u"PDCLevel", params->pdcLevel);
        sensors->QVSetDWORD(sub, u"PDCConfirm", params->pdcConfirm);
        const std::u16string dir = plat::toWide(std::string_view(params->pdcFileDir, dirLength));
        sensors->QVSetString(sub, u"PDCFileDir", dir.c_str());
    }
    const std::u16string name(params->friendlyName,
                              plat::wideLength(params->friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    if (IsStoredName(name)) sensors->QVSetString(sub, u"Friendly Name", name.c_str());
    if (params->controlRecordLength == QV_CONTROL_RECORD_BYTES)
        sensors->QVSetBinary(sub, u"Control Record", QV_CONTROL_RECORD_BYTES, params->controlRecord.bytes);
    sensors->QVSetDWORD(sub, kBaudRateValue, m_dwBaudRate);
    return QV_OK;
}

void CQVOSDriverCommIO::QVDeleteSensorParams(const std::u16string& portName) {
    if (portName.empty()) return;
    QVRootKey root = RecordRoot(portName, nullptr);
    if (root == QV_NO_ROOT_KEY) root = HKEY_LOCAL_MACHINE;
    const std::u16string path = std::u16string(kSensorsKey) + u"\\" + portName;
    CQVRegistryKey record(path.c_str(), root);
    // Everything a store writes goes, so that no half record stays behind.
    for (const char16_t* value : {u"Chip Rev", u"Rotation", u"Friendly Name", u"Control Record",
                                  u"Enable AGC Monitor", kBaudRateValue, u"PDCFileDir", u"PDCLevel", u"PDCConfirm"})
        record.QVDeleteValue(value);
    CQVRegistryKey sensors(kSensorsKey, root);
    sensors.QVDeleteKey(portName.c_str());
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
            Trace(kChipIO, kState, kClass,
                  "::QVEnumSensorsByFriendlyName(): Found an unnamed default sensor.");
            names.emplace_back();
        } else {
            names.push_back(name);
            ++named;
        }
        if (deviceNames) deviceNames->push_back(port);
    }
    TraceNumber(kChipIO, kInfo, kClass,
                "::QVEnumSensorsByFriendlyName(): Number of friendly names returned: ", named);
    return QV_OK;
}
