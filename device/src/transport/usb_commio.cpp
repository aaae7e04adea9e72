// Opening, powering and closing a board on the maker's USB drivers.
#include "device/transport/usb_commio.h"

#include <cstdio>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "plat/clock.h"
#include "plat/devio.h"
#include "plat/text.h"
#include "plat/winver.h"
#include "device/link/firmware_image.h"
#include "usb_settings.h"

using namespace usb_settings;

namespace {

constexpr const char* kClass = "CQVQuorvanelDriverCommIO";

QVOSClass EmulatedOSClass() {
    const plat::WindowsVersion v = plat::emulatedWindowsVersion();
    bool supported = true;
    const QVOSClass osClass = QVOSClassOf(v.isNT ? 2 : 1, v.major, v.minor, &supported);
    if (!supported) qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "() Warning - Unsupported Windows OS!!!");
    return osClass;
}

uint16_t MakerVendorId() {
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    uint32_t value = 0;
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), kVendorIdValue, &value) == QV_OK &&
        value != 0 && value <= 0xFFFF)
        return uint16_t(value);
    return kDefaultMakerVendorId;
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) { return uint32_t(GetU16(p)) | uint32_t(GetU16(p + 2)) << 16; }

}  // namespace

QVOSClass QVOSClassOf(uint32_t platformId, uint32_t major, uint32_t minor, bool* supported) {
    if (supported) *supported = true;
    if (platformId == 1 && (major > 4 || (major == 4 && minor != 0))) return QV_OS_WIN9X;
    if (platformId == 2 && major == 4) return QV_OS_NT4;
    if (platformId == 2 && major > 4) return QV_OS_NT5;
    if (supported) *supported = false;
    return QV_OS_WIN9X;
}

CQVQuorvanelDriverCommIO::CQVQuorvanelDriverCommIO() : CQVQuorvanelDriverCommIO(EmulatedOSClass()) {}

CQVQuorvanelDriverCommIO::CQVQuorvanelDriverCommIO(QVOSClass osClass)
    : m_nOSClass(osClass), m_wMakerVendorId(MakerVendorId()) {}

CQVQuorvanelDriverCommIO::~CQVQuorvanelDriverCommIO() = default;

bool CQVQuorvanelDriverCommIO::IsMakerBoard() const { return m_wVendorId == m_wMakerVendorId; }

bool CQVQuorvanelDriverCommIO::IsFirmwareBoard() const {
    return IsMakerBoard() && m_wProductId == kFirmwareProductId;
}

void CQVQuorvanelDriverCommIO::QVCloseDevice() { m_hDevice.reset(); }

QVStatus CQVQuorvanelDriverCommIO::QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                                            QVSensorParams* params) {
    if (QVStatus refused = QVCheckOpenAllowed(); refused != QV_OK) return refused;

    std::u16string name(request.deviceName, plat::wideLength(request.deviceName, QV_MAX_SENSOR_NAME_CHARS));
    if (name.empty()) name = kDefaultDeviceName;
    uint32_t error = 0;
    m_hDevice = plat::DeviceHandle::Open(name, &error);
    if (!m_hDevice) return QV_DEVICE_NOT_FOUND;
    qvtrace::chipIO.text(QV_TRACE_INFO, kClass, "::QVOpenCommIOByDriverName(): Successfully opened our Device Driver.");
    plat::sleepMs(kAfterOpenMs);

    uint8_t id[4] = {};
    uint32_t got = 0;
    if (!m_hDevice->IoControl(IOCTL_QLUSB_GET_DORWICK_BOARD_ID, nullptr, 0, id, sizeof id, &got) ||
        got != sizeof id) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                    "::QVOpenCommIOByDriverName(): IOCTL_QLUSB_GET_DORWICK_BOARD_ID Failed!",
                    m_hDevice->LastError());
        m_hDevice.reset();
        plat::sleepMs(kAfterFailedInitMs);
        return QV_COMM_ERROR;
    }
    m_wVendorId = GetU16(id);
    m_wProductId = GetU16(id + 2);
    qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, "::QVOpenCommIOByDriverName(): Hardware VendorID / ProductID: ",
                uint32_t(m_wVendorId) << 16 | m_wProductId);

    uint8_t timing[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    if (m_hDevice->IoControl(IOCTL_QLUSB_GET_BOARD_TIMING, timing, sizeof timing, timing, sizeof timing, &got) &&
        got == sizeof timing) {
        m_wPowerUpDelay = GetU16(timing + 2);
        m_dwBoardWord = GetU32(timing + 4);
    } else {
        m_wPowerUpDelay = kDefaultPowerUpDelayMs;
        m_dwBoardWord = 0;
    }

    if (!alreadyOpen) {
        if (QVStatus init = QVInitializeBoard(); init != QV_OK) return init;
    }

    qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName() Comm is now running.");
    m_szDeviceName = name;

    if (params && !alreadyOpen) {
        params->controlRecordLength = QV_CONTROL_RECORD_BYTES;
        if (QVGetSensorParams(name, *params) != QV_OK && params->controlRecord.chipSetUp() == 0) {
            // A board that was never stored may come with a rotation for its kind.
            char valueName[40];
            std::snprintf(valueName, sizeof valueName, "Rotation_VID%04x_PID%04x", m_wVendorId, m_wProductId);
            CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
            uint32_t rotation = 0;
            if (sensors.QVQueryDWORD(static_cast<const char*>(nullptr), valueName, &rotation) == QV_OK)
                params->rotation = uint16_t(rotation);
        }
    }
    m_nCommState = QV_COMM_RUNNING;
    return QV_OK;
}

bool CQVQuorvanelDriverCommIO::QVPowerUpBoard() {
    const bool ok = QVEnableBoardPower(true) == QV_OK;
    qvtrace::chipIO.text(QV_TRACE_STATE, kClass,
          ok ? "::QVOpenCommIOByDriverName(): Successfully powered up the hardware."
             : "::QVOpenCommIOByDriverName(): Failed to power up the hardware board!");
    if (ok) plat::sleepMs(kAfterInitMs);
    return ok;
}

QVStatus CQVQuorvanelDriverCommIO::QVInitializeBoard() {
    bool ok = false;
    if (!IsMakerBoard()) {
        qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName(): Non-Quorvanel USB board detected.");
        ok = m_hDevice->IoControl(IOCTL_QLUSB_INIT_OTHER_BOARD, nullptr, 0, nullptr, 0, nullptr) &&
             QVPowerUpBoard();
    } else if (IsFirmwareBoard()) {
        // The image is sent only when it is exactly the recorded one.
        const auto image = qvlink::FirmwareImage();
        ok = qvlink::IsFirmwareImage(image) &&
             m_hDevice->IoControl(IOCTL_QLUSB_DOWNLOAD_FIRMWARE, image.data(), uint32_t(image.size()), nullptr, 0,
                                  nullptr);
        if (ok) {
            qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName(): Successfully programmed the 8051.");
            plat::sleepMs(kAfterInitMs);
        } else {
            qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                        "::QVOpenCommIOByDriverName(): Error: Failed to download HEX file to the 8051 core! "
                        "GetLastError - ",
                        m_hDevice->LastError());
        }
    } else {
        ok = QVPowerUpBoard();
    }
    if (ok) return QV_OK;
    qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                "::QVOpenCommIOByDriverName(): Error: Hardware initialization failed! GetLastError - ",
                m_hDevice->LastError());
    m_hDevice->IoControl(IOCTL_QLUSB_ABORT_INIT, nullptr, 0, nullptr, 0, nullptr);
    m_hDevice.reset();
    plat::sleepMs(kAfterFailedInitMs);
    return QV_COMM_ERROR;
}

namespace {

uint16_t PowerUpDelay(bool makerBoard, uint16_t productId, uint16_t boardDelay) {
    if (makerBoard) {
        switch (productId) {
        case 0xAFE4:
        case 0xAFE5:
        case 0xAFD1:
            return 35;
        case 0xAFE6:
            return 2;
        case 0x5500:
            return 8;
        default:
            break;
        }
    }
    return boardDelay;
}

}  // namespace

QVStatus CQVQuorvanelDriverCommIO::QVEnableBoardPower(bool on) {
    if (IsFirmwareBoard()) return QV_OK;
    if (!m_hDevice) return QV_COMM_ERROR;
    const uint8_t command[4] = {uint8_t(kCommandPower), 0, 0, 0};
    uint8_t data = on ? 1 : 0;
    if (!m_hDevice->IoControl(IOCTL_QLUSB_WRITE, command, sizeof command, &data, 1, nullptr)) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                    "::QLEnableUSBBoardPower: Failed to write our data to the hardware. DeviceIOControl Failed "
                    "with unexpected error! - ",
                    m_hDevice->LastError());
        // Closing must not try the power switch that just failed. During an
        // open the transport is not running yet and the open cleans up.
        QVCloseCommIO(false);
        return QV_COMM_ERROR;
    }
    if (on) plat::sleepMs(PowerUpDelay(IsMakerBoard(), m_wProductId, m_wPowerUpDelay));
    return QV_OK;
}

std::optional<uint8_t> CQVQuorvanelDriverCommIO::QVGetHWStatusRegister() {
    if (IsFirmwareBoard()) return uint8_t{0};
    uint8_t status = 0;
    uint32_t got = 0;
    if (m_hDevice && m_hDevice->IoControl(IOCTL_QLUSB_GET_STATUS, nullptr, 0, &status, 1, &got) && got == 1)
        return status;
    qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                "::QVGetHWStatusRegister(): Error: Failed to get the status register from the hardware! "
                "GetLastError - ",
                m_hDevice ? m_hDevice->LastError() : 0);
    return std::nullopt;
}
