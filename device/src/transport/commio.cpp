#include "device/transport/commio.h"

#include <algorithm>

#include "core/etrace.h"
#include "plat/clock.h"
#include "plat/secure_file.h"
#include "plat/text.h"


QVStatus CQVBaseCommIO::QVCheckOpenAllowed() const {
    if (m_nCommState == QV_COMM_RUNNING || m_nCommState == QV_COMM_POWER_DISABLED) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, QVClassName(), "::QVOpenCommIOByDriverName() already open");
        return QV_COMM_ERROR;
    }
    if (m_nCommState == QV_COMM_FAILED) {
        qvtrace::chipIO.text(QV_TRACE_INFO, QVClassName(),
              "::QVOpenCommIOByDriverName() Previous open failed. Cannot open port - awaiting restart.");
        return QV_COMM_ERROR;
    }
    return QV_OK;
}

QVStatus CQVBaseCommIO::QVFindFriendlyDevice(const std::u16string& friendlyName, std::u16string& deviceName) {
    QVSensorNameList names, devices;
    QVEnumSensorsByFriendlyName(names, &devices);
    if (names.empty()) return QV_COMM_ERROR;
    // An unnamed sensor is never found by name, not even by an empty one.
    for (std::size_t i = 0; i < names.size() && i < devices.size(); ++i) {
        if (names[i].empty() || names[i] != friendlyName) continue;
        if (devices[i].size() > QV_MAX_SENSOR_NAME_CHARS) break;
        deviceName = devices[i];
        return QV_OK;
    }
    return QV_FUNCTION_FAILED;
}

QVStatus CQVBaseCommIO::QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) {
    std::u16string device;
    const std::u16string wanted(params.friendlyName, plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    if (QVStatus found = QVFindFriendlyDevice(wanted, device); found != QV_OK) return found;
    QVOpenSensorRequest request{};
    std::copy(device.begin(), device.end(), request.deviceName);
    return QVOpenCommIOByDriverName(request, alreadyOpen, &params);
}

QVStatus CQVBaseCommIO::QVCloseCommIO(bool powerOff) {
    if (!IsCommRunning()) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, QVClassName(), "::QVCloseCommIO(): HW comm already closed.");
        return QV_OK;
    }
    // A failed power-off closes the transport by itself.
    if (powerOff) QVEnableBoardPower(false);
    if (IsCommRunning()) QVCloseDevice();
    m_nCommState = QV_COMM_CLOSED;
    return QV_OK;
}

QVStatus CQVBaseCommIO::ReopenCommIO() {
    if (m_szDeviceName.empty()) return QV_FUNCTION_FAILED;
    QVOpenSensorRequest request{};
    std::copy_n(m_szDeviceName.begin(), std::min<std::size_t>(m_szDeviceName.size(), QV_MAX_SENSOR_NAME_CHARS),
                request.deviceName);
    return QVOpenCommIOByDriverName(request, false, nullptr);
}

QVStatus CQVBaseCommIO::QVChangeHWSensorPowerState(bool disable) {
    if (!IsCommRunning()) {
        qvtrace::sensor.text(QV_TRACE_WARNING, "", "QVChangeHWSensorPowerState: Can't change power state. Comm not running!");
        return QV_COMM_ERROR;
    }
    const QVStatus status = QVEnableBoardPower(!disable);
    if (status != QV_OK) return status;
    m_nCommState = disable ? QV_COMM_POWER_DISABLED : QV_COMM_RUNNING;
    qvtrace::chipIO.text(QV_TRACE_API_RESULT, "",
          disable ? "QVChangeHWSensorPowerState: Sensor Power DISABLED."
                  : "QVChangeHWSensorPowerState: Sensor Power ENABLED.");
    return QV_OK;
}

QVStatus CQVBaseCommIO::StartFrameAuthentication(CQVTransportChip& chip) {
    // The seed has to be unpredictable to whoever would forge frames; the
    // tick count is not, so it comes from the kernel's random source, and
    // only when that fails from the tick count.
    uint32_t seed = 0;
    if (!plat::randomBytes(reinterpret_cast<uint8_t*>(&seed), sizeof seed)) seed = plat::tickCount();
    WriteAuthenticationSeed(seed, chip);
    return QV_OK;
}

int CQVBaseCommIO::QVResetCommState() {
    if (m_nCommState == QV_COMM_FAILED || m_nCommState == QV_COMM_CLOSED) {
        m_nCommState = QV_COMM_CLOSED;
        qvtrace::chipIO.text(QV_TRACE_STATE, QVClassName(), "::QVResetCommState(): resetting the comm state to closed (idle).");
        return 1;
    }
    qvtrace::chipIO.text(QV_TRACE_WARNING, QVClassName(), "::QVResetCommState(): Invalid state!");
    return 0;
}

void CQVBaseCommIO::MarkCommFailed() {
    if (IsCommRunning()) QVCloseCommIO(true);
    m_nCommState = QV_COMM_FAILED;
}

bool CQVBaseCommIO::IsCommRunning() const {
    return m_nCommState == QV_COMM_RUNNING || m_nCommState == QV_COMM_POWER_DISABLED;
}

uint8_t QVSeedRegisterBase(uint32_t chipType) {
    switch (chipType & 0xFFFFFF00u) {
    case 0xAC010A00u:
    case 0xAC010B00u:
    case 0xAD010A00u:
    case 0xAD010B00u:
        return 155;
    case 0xAF010B00u:
    case 0xAF020C00u:
        return 130;
    default:
        return 0;
    }
}

std::array<uint8_t, 5> QVSliceSeed(uint32_t seed) {
    return {uint8_t(seed >> 28 & 0x0F), uint8_t(seed >> 21 & 0x7F), uint8_t(seed >> 14 & 0x7F),
            uint8_t(seed >> 7 & 0x7F), uint8_t(seed & 0x7F)};
}

void CQVBaseCommIO::WriteAuthenticationSeed(uint32_t seed, CQVTransportChip& chip) {
    const uint32_t chipType = chip.QVGetChipType();
    const uint8_t base = QVSeedRegisterBase(chipType);
    if (base == 0) return;
    // The seed pieces are not traced: whoever reads the trace could forge frames.
    const auto pieces = QVSliceSeed(seed);
    for (uint8_t i = 0; i < pieces.size(); ++i) chip.QVSetValue(uint8_t(base + i), pieces[i]);
    m_FrameAuth.SeedFrameAuthentication(seed, chipType, chip.QVGetRegisterImage());
}
