// The access rules, the chip families and the default parameters: the
// sensor context's tables.
#include <cstring>

#include "core/registry/registry_key.h"
#include "core/sensor/sensor_context.h"
#include "plat/text.h"

namespace {

constexpr char kExclusivelyOwned[] =
    "CQVSensorContext::QVValidateSensorAccess() Can't open sensor - it's exclusively owned";
constexpr char kAlreadyOpen[] =
    "CQVSensorContext::QVValidateSensorAccess() Can't open sensor exclusively - it's already open.";

constexpr char16_t kSensorsKey[] = u"Software\\Quorvanel\\Norvik\\Sensors";
constexpr char kDefaultProgramFiles[] = "C:\\Temp\\PDC";
constexpr char kPDCSuffix[] = "\\Quorvanel\\Norvik\\PDC\\";

}  // namespace

QVSensorAccess QVCheckSensorAccess(uint32_t requested, int32_t blockMode) {
    if (blockMode < 0 || blockMode > 3) return {QV_FUNCTION_FAILED, blockMode, nullptr};
    switch (requested) {
    case QV_ACCESS_SHARED:
        if (blockMode == QV_ACCESS_EXCLUSIVE) return {QV_SENSOR_ACCESS_DENIED, blockMode, kExclusivelyOwned};
        return {QV_OK, QV_ACCESS_SHARED, nullptr};
    case QV_ACCESS_EXCLUSIVE:
        if (blockMode == QV_ACCESS_SHARED || blockMode == QV_ACCESS_EXCLUSIVE)
            return {QV_SENSOR_ACCESS_DENIED, blockMode, kAlreadyOpen};
        return {QV_OK, QV_ACCESS_EXCLUSIVE, nullptr};
    case QV_ACCESS_UNRESTRICTED:
        return {QV_OK, blockMode == 0 ? int32_t{QV_ACCESS_UNRESTRICTED} : blockMode, nullptr};
    default:
        return {QV_FUNCTION_FAILED, blockMode, nullptr};
    }
}

std::optional<QVChipFamily> QVChipFamilyOf(uint32_t chipType) {
    switch (chipType & 0xFFFFFF00u) {
    case 0xAC010A00u:
    case 0xAC010B00u:
        return QVChipFamily::PlessorA0;
    case 0xAD010A00u:
    case 0xAD010B00u:
        return QVChipFamily::Halvex;
    case 0xAF010B00u:
        return QVChipFamily::CorvaneB2;
    case 0xAF020C00u:
        return QVChipFamily::DellmarCx;
    default:
        return std::nullopt;
    }
}

void CQVSensorContext::QVSetDefaultSensorParams(QVSensorParams& params) {
    params.chipType = 0xAC010A01u;
    params.rotation = 180;
    params.enableAGCMonitor = 0;
    params.enableWorkingImages = 0;
    params.pdcConfirm = 0;

    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    uint32_t level = 1;
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"PDCLevelOverride", &level) != QV_OK) level = 1;
    else if (level > 2) level = 0;
    params.pdcLevel = static_cast<uint16_t>(level);

    // A program directory that leaves no room for the suffix and the NUL
    // counts as missing.
    char base[QV_REG_MAX_STRING] = {};
    CQVRegistryKey software(u"Software", HKEY_LOCAL_MACHINE);
    if (software.QVQueryString("Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", base, sizeof base) != QV_OK ||
        std::strlen(base) + sizeof kPDCSuffix > sizeof params.pdcFileDir)
        std::strcpy(base, kDefaultProgramFiles);
    std::memset(params.pdcFileDir, 0, sizeof params.pdcFileDir);
    std::strcpy(params.pdcFileDir, base);
    std::strcat(params.pdcFileDir, kPDCSuffix);
}
