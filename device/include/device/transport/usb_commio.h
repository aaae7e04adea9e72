#pragma once
// The transport for sensor boards on the maker's USB drivers, reached by
// device name and device-I/O control codes (plat/devio.h).
//
// Finds the boards the drivers publish (by probing names on old systems, by
// the driver services' registry entries on NT 5 and later), opens one,
// identifies it, downloads the firmware into the board that needs it,
// powers it, reads and writes the chip's byte stream, and keeps each
// sensor's record under "Software\Quorvanel\Norvik\Sensors" (HKLM, HKCU
// when the machine hive has none or refuses the write).
#include <cstdint>
#include <memory>
#include <string>

#include "device/transport/commio.h"

namespace plat {
class DeviceHandle;
}

// Control codes of the maker's driver (device type 0x22; method = code & 3).
inline constexpr uint32_t IOCTL_QLUSB_GET_STATUS = 0x222088;
inline constexpr uint32_t IOCTL_QLUSB_READ = 0x22208E;
inline constexpr uint32_t IOCTL_QLUSB_WRITE = 0x222091;
inline constexpr uint32_t IOCTL_QLUSB_DOWNLOAD_FIRMWARE = 0x222094;
inline constexpr uint32_t IOCTL_QLUSB_GET_DORWICK_BOARD_ID = 0x222098;
inline constexpr uint32_t IOCTL_QLUSB_ABORT_INIT = 0x22209C;
inline constexpr uint32_t IOCTL_QLUSB_INIT_OTHER_BOARD = 0x2220A0;
inline constexpr uint32_t IOCTL_QLUSB_GET_BOARD_TIMING = 0x2220A4;

// How the listing finds boards: 1 and 2 probe "\\.\QLUSB-0" to "\\.\QLUSB-Z"
// (1 by 8-bit name), 3 reads the driver services' registry entries.
enum QVOSClass : uint8_t { QV_OS_WIN9X = 1, QV_OS_NT4 = 2, QV_OS_NT5 = 3 };

// The OS class of a Windows version (platform 1 Win9x, 2 NT); an unknown
// version gives class 1 and `supported` false.
QVOSClass QVOSClassOf(uint32_t platformId, uint32_t major, uint32_t minor, bool* supported);

// Where a listing stands: calls so far (the caller raises it after every
// call) and the devices found under each of the three main driver services.
struct QVDriverEnumState {
    uint32_t calls = 0;
    uint32_t foundMain = 0;
    uint32_t foundSecond = 0;
    uint32_t foundThird = 0;
};

class CQVQuorvanelDriverCommIO : public CQVBaseCommIO {
public:
    // The OS class comes from the emulated Windows version.
    CQVQuorvanelDriverCommIO();
    explicit CQVQuorvanelDriverCommIO(QVOSClass osClass);
    // Does not close: the sensor context closes the transport first.
    ~CQVQuorvanelDriverCommIO() override;

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override;
    // Beyond the shared rule: when the device no longer opens (-103) and is
    // gone from the listing too, its record is deleted unless
    // "AutoDeviceInfoDelete" is 0.
    QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) override;
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) override;
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override;
    QVStatus QVReadInputData(QVReadRequest& request) override;
    QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) override;
    uint32_t GetReadTimeout(uint32_t byteCount) const override;
    uint32_t GetLinkSpeed(const CQVTransportChip& chip) const override;
    uint32_t GetBoardInfo() const override { return m_dwBoardWord; }
    QVStatus QVEnableBoardPower(bool on) override;
    std::optional<uint8_t> QVGetHWStatusRegister() override;

    // The next device the drivers publish: 0 with its name, -127 at the end.
    virtual QVStatus QVGetNextDriverName(QVDriverEnumState& state, std::u16string& deviceName);
    // Reads the record of `deviceName` into `params` (the control record only
    // when its length there is not 0): 0, or -127 without a record or without
    // a friendly name, keeping what was read before the name.
    QVStatus QVGetSensorParams(const std::u16string& deviceName, QVSensorParams& params);
    void QVDeleteSensorParams(const std::u16string& deviceName);

    QVOSClass osClass() const { return m_nOSClass; }
    uint16_t vendorId() const { return m_wVendorId; }
    uint16_t productId() const { return m_wProductId; }
    uint16_t powerUpDelayMs() const { return m_wPowerUpDelay; }

protected:
    const char* QVClassName() const override { return "CQVQuorvanelDriverCommIO"; }
    void QVCloseDevice() override;
    // For a derived transport that answers for a board it does not open.
    void SetBoardIdentity(uint16_t vendorId, uint16_t productId, uint16_t powerUpDelayMs, uint32_t boardWord) {
        m_wVendorId = vendorId;
        m_wProductId = productId;
        m_wPowerUpDelay = powerUpDelayMs;
        m_dwBoardWord = boardWord;
    }
    uint16_t makerVendorId() const { return m_wMakerVendorId; }

private:
    bool IsMakerBoard() const;
    bool IsFirmwareBoard() const;
    QVStatus QVInitializeBoard();
    bool QVPowerUpBoard();
    // Traces `text` (when given) with the system error, closes with the
    // sensor powered off, -123.
    QVStatus QVDeviceError(const char* text);
    QVStatus QVCheckHardware(const char* operation);
    bool IsDriverListed(const std::u16string& deviceName);

    QVOSClass m_nOSClass;
    uint16_t m_wMakerVendorId;
    uint16_t m_wVendorId = 0;
    uint16_t m_wProductId = 0;
    uint16_t m_wPowerUpDelay = 0;
    uint32_t m_dwBoardWord = 0;
    std::unique_ptr<plat::DeviceHandle> m_hDevice;
};
