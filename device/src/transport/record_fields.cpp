#include "record_fields.h"

#include <algorithm>
#include <cstring>

#include "plat/registry.h"
#include "plat/text.h"
#include "usb_settings.h"

namespace record_fields {

using usb_settings::kSensorsKey;

namespace {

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

}  // namespace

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

void ReadCommonFields(QVRootKey root, const std::u16string& subkey, uint32_t chipType, QVSensorParams& params) {
    CQVRegistryKey sensors(kSensorsKey, root);
    params.chipType = chipType;
    QueryInto(sensors, subkey, u"Rotation", params.rotation);
    QueryInto(sensors, subkey, u"Enable AGC Monitor", params.enableAGCMonitor);
    QueryInto(sensors, subkey, u"Enable Working Images", params.enableWorkingImages);
    QueryDirectory(sensors, subkey, params.pdcFileDir);
    QueryInto(sensors, subkey, u"PDCLevel", params.pdcLevel);
    QueryInto(sensors, subkey, u"PDCConfirm", params.pdcConfirm);

    uint32_t override = 0;
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"PDCLevelOverride", &override) == QV_OK &&
        override > 2)
        params.pdcLevel = 0;
}

void ReadControlRecord(QVRootKey root, const std::u16string& subkey, QVControlRecord& record) {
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

QVRootKey StoreFields(const std::u16string& subkey, const QVSensorParams& params, bool storeName) {
    const char16_t* sub = subkey.c_str();
    QVRootKey root = HKEY_LOCAL_MACHINE;
    CQVRegistryKey machine(kSensorsKey, HKEY_LOCAL_MACHINE);
    CQVRegistryKey user(kSensorsKey, HKEY_CURRENT_USER);
    CQVRegistryKey* sensors = &machine;
    if (machine.QVSetDWORD(sub, u"Chip Rev", params.chipType) != QV_OK) {
        root = HKEY_CURRENT_USER;
        sensors = &user;
        sensors->QVSetDWORD(sub, u"Chip Rev", params.chipType);
    }
    sensors->QVSetDWORD(sub, u"Rotation", params.rotation);
    const std::size_t dirLength = strnlen(params.pdcFileDir, QV_MAX_PDC_DIR_BYTES - 1);
    if (dirLength > 0) {
        sensors->QVSetDWORD(sub, u"PDCLevel", params.pdcLevel);
        sensors->QVSetDWORD(sub, u"PDCConfirm", params.pdcConfirm);
        const std::u16string dir = plat::toWide(std::string_view(params.pdcFileDir, dirLength));
        sensors->QVSetString(sub, u"PDCFileDir", dir.c_str());
    }
    if (storeName) {
        const std::u16string name(params.friendlyName, plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
        sensors->QVSetString(sub, u"Friendly Name", name.c_str());
    }
    if (params.controlRecordLength == QV_CONTROL_RECORD_BYTES)
        sensors->QVSetBinary(sub, u"Control Record", QV_CONTROL_RECORD_BYTES, params.controlRecord.bytes);
    return root;
}

void DeleteRecord(const std::u16string& subkey, std::initializer_list<const char16_t*> extraValues) {
    QVRootKey root = RecordRoot(subkey, nullptr);
    if (root == QV_NO_ROOT_KEY) root = HKEY_LOCAL_MACHINE;
    const std::u16string path = std::u16string(kSensorsKey) + u"\\" + subkey;
    CQVRegistryKey record(path.c_str(), root);
    for (const char16_t* value : {u"Chip Rev", u"Rotation", u"Friendly Name", u"Control Record",
                                  u"Enable AGC Monitor", u"PDCFileDir", u"PDCLevel", u"PDCConfirm"})
        record.QVDeleteValue(value);
    for (const char16_t* value : extraValues) record.QVDeleteValue(value);
    CQVRegistryKey sensors(kSensorsKey, root);
    sensors.QVDeleteKey(subkey.c_str());
}

}  // namespace record_fields
