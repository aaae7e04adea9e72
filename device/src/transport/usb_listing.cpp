// Finding the boards the maker's USB drivers publish, and opening one by the
// friendly name stored for it.
#include <algorithm>
#include <string>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/transport/usb_commio.h"
#include "plat/devio.h"
#include "plat/text.h"
#include "usb_settings.h"

using namespace usb_settings;

namespace {

constexpr const char* kClass = "CQVQuorvanelDriverCommIO";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
constexpr std::u16string_view kUnnamedSensor = u"Default Sensor";

// Old systems: the boards are "\\.\QLUSB-0" onwards, with no gaps.
bool ProbeName(uint32_t index, std::u16string& name) {
    if (index >= kProbeIndexCount) return false;
    name = kProbeNamePrefix;
    name.push_back(index < 10 ? char16_t(u'0' + index) : char16_t(u'A' + index - 10));
    uint32_t error = 0;
    return plat::DeviceHandle::Open(name, &error) != nullptr;  // closed again at once
}

// The device instance a driver service keeps under `index`.
bool QueryInstance(const char16_t* service, uint32_t index, std::u16string& instance) {
    CQVRegistryKey services(kServicesKey, HKEY_LOCAL_MACHINE);
    const std::u16string subkey = std::u16string(service) + u"\\Enum";
    const std::u16string value = plat::toWide(std::to_string(index));
    char16_t text[QV_REG_MAX_STRING];
    if (services.QVQueryString(subkey.c_str(), value.c_str(), text, QV_REG_MAX_STRING) != QV_OK || !text[0])
        return false;
    instance = text;
    return true;
}

// Where the services' counters say the next device stands: the main service
// first, then the second and third, each numbered from its own 0.
bool FindInstance(QVDriverEnumState& state, std::u16string& instance) {
    const uint32_t n = state.calls;
    if (QueryInstance(kMainServices[0], n, instance)) {
        ++state.foundMain;
        return true;
    }
    if (n >= state.foundMain && QueryInstance(kMainServices[1], n - state.foundMain, instance)) {
        ++state.foundSecond;
        return true;
    }
    const uint32_t before = state.foundMain + state.foundSecond;
    if (n >= before && QueryInstance(kMainServices[2], n - before, instance)) {
        ++state.foundThird;
        return true;
    }
    // Older drivers publish one board at most, and only where the main
    // services publish none.
    if (n == 0)
        for (const char16_t* service : kFallbackServices)
            if (QueryInstance(service, 0, instance)) return true;
    return false;
}

// The device name a driver gives an instance: its "SymbolicName" with the
// "\??\" prefix made "\\.\".
bool SymbolicDeviceName(const std::u16string& instance, std::u16string& name) {
    CQVRegistryKey enumKey(kEnumKey, HKEY_LOCAL_MACHINE);
    const std::u16string subkey = instance + u"\\Device Parameters";
    char16_t text[QV_REG_MAX_STRING];
    if (enumKey.QVQueryString(subkey.c_str(), u"SymbolicName", text, QV_REG_MAX_STRING) != QV_OK) return false;
    const std::size_t length = plat::wideLength(text, QV_REG_MAX_STRING);
    if (length <= kDevicePrefix.size() || length > QV_MAX_SENSOR_NAME_CHARS) return false;
    name.assign(kDevicePrefix);
    name.append(text + kDevicePrefix.size(), length - kDevicePrefix.size());
    return true;
}

std::u16string FriendlyNameOf(const QVSensorParams& params) {
    return std::u16string(params.friendlyName, plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
}

}  // namespace

QVStatus CQVQuorvanelDriverCommIO::QVGetNextDriverName(QVDriverEnumState& state, std::u16string& deviceName) {
    if (m_nOSClass != QV_OS_NT5) return ProbeName(state.calls, deviceName) ? QV_OK : QV_FUNCTION_FAILED;
    for (std::u16string instance;; ++state.calls) {
        if (!FindInstance(state, instance)) {
            if (state.calls == 0)
                qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "::QVGetNextDriverName(): Failed to locate any Quorvanel drivers!!!");
            return QV_FUNCTION_FAILED;
        }
        if (!SymbolicDeviceName(instance, deviceName)) return QV_FUNCTION_FAILED;
        // A stale entry takes its place in the counters and is passed over.
        if (!plat::IsUnservedEndpoint(deviceName)) return QV_OK;
    }
}

QVStatus CQVQuorvanelDriverCommIO::QVEnumSensorsByFriendlyName(QVSensorNameList& names,
                                                               QVSensorNameList* deviceNames) {
    QVDriverEnumState state;
    uint32_t named = 0;
    for (std::u16string device; QVGetNextDriverName(state, device) == QV_OK; ++state.calls) {
        QVSensorParams record{};
        const bool stored = QVGetSensorParams(device, record) == QV_OK;
        std::u16string name = stored ? FriendlyNameOf(record) : std::u16string();
        if (name == kUnnamedSensor) name.clear();
        if (name.empty())
            qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVEnumSensorsByFriendlyName(): Found an unnamed default sensor.");
        else
            ++named;
        // A sensor without record is of use only to a caller who opens by device.
        if (!stored && !deviceNames) continue;
        names.push_back(std::move(name));
        if (deviceNames) deviceNames->push_back(device);
    }
    qvtrace::chipIO.dword(QV_TRACE_INFO, kClass, "::QVEnumSensorsByFriendlyName(): Number of friendly names returned: ",
                named);
    return QV_OK;
}

bool CQVQuorvanelDriverCommIO::IsDriverListed(const std::u16string& deviceName) {
    QVDriverEnumState state;
    for (std::u16string device; QVGetNextDriverName(state, device) == QV_OK; ++state.calls)
        if (device == deviceName) return true;
    return false;
}

QVStatus CQVQuorvanelDriverCommIO::QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) {
    std::u16string device;
    if (QVStatus found = QVFindFriendlyDevice(FriendlyNameOf(params), device); found != QV_OK) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass,
              "::QVOpenCommIOByFriendlyName(): Error: Unable to locate friendly name device!");
        return found;
    }
    QVOpenSensorRequest request{};
    std::copy(device.begin(), device.end(), request.deviceName);
    const QVStatus status = QVOpenCommIOByDriverName(request, alreadyOpen, &params);
    if (status == QV_DEVICE_NOT_FOUND) {
        // A board that is busy or briefly away keeps its record: only one the
        // drivers no longer publish at all loses it.
        CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
        if (sensors.QVGetDWORD(static_cast<const char16_t*>(nullptr), u"AutoDeviceInfoDelete", 1) != 0 &&
            !IsDriverListed(device))
            QVDeleteSensorParams(device);
    } else if (status != QV_OK) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass,
              "::QVOpenCommIOByFriendlyName(): Error: Failed to open the friendly name device!");
    }
    return status;
}
