#pragma once
// The transport between the stack and one sensor board.
//
// Every open sensor of a client owns exactly one transport object. The
// sensor context creates, opens, lists, stores, powers and closes it; the
// sensor thread watches `IsCommRunning` and reopens it; the input stream
// reads through it; the chip writes its registers through it and starts the
// frame authentication with it. One process uses a transport from its
// sensor thread, and from its services thread only while the sensor thread
// leaves the sensor alone (open, store, close): the object does not lock.
//
// What every implementation keeps:
// - opens are refused while running (states 1 and 3) and while a failure
//   awaits a reset (state 2), with -123;
// - reads work in states 1 and 3, writes only in state 1; a set hardware
//   fault bit refuses both with -123 and leaves the device open;
// - a read runs until `received` reaches `wanted` or its deadline passes;
//   the deadline restarts once, when the first bytes arrive; a time-out is
//   no failure (0), the caller checks `received`;
// - a device error during a read or write closes the transport with the
//   sensor powered off and returns -123;
// - listing appends one entry per reachable sensor to each list, in the
//   order the sensors are reached: the first sensor found is the first
//   entry, so a walk from the front meets them in listing order.
//
// All time goes through the platform clock.
#include <cstdint>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/sensor/sensor_devices.h"
#include "core/sensor/sensor_params.h"
#include "core/status.h"
#include "device/link/frame_auth.h"

enum QVCommState : uint8_t {
    QV_COMM_CLOSED = 0,
    QV_COMM_RUNNING = 1,
    QV_COMM_FAILED = 2,  // awaiting a reset before the next open
    QV_COMM_POWER_DISABLED = 3,
};

// What `QVReadInputData` works on.
struct QVReadRequest {
    uint16_t capacity;   // size of the buffer
    uint16_t received;   // bytes already in the buffer; the transport adds what it reads
    uint16_t wanted;     // bytes to read
    uint16_t timeoutMs;  // 0 lets the transport choose
    uint16_t frameTimeMs;
    uint16_t blockType;  // the input stream's; transports ignore it
    uint8_t* buffer;
};

// The side of a chip object its transport uses: the chip type of the
// sensor's block, register writes through the chip (which keeps its register
// image), and that image for the frame authentication.
class CQVTransportChip {
public:
    virtual ~CQVTransportChip() = default;
    virtual uint32_t QVGetChipType() const = 0;
    virtual QVStatus QVSetValue(uint8_t registerNumber, uint8_t value) = 0;
    // Register indexes 0-63 as the chip last wrote or read them.
    virtual std::span<const uint8_t, 64> QVGetRegisterImage() const = 0;
};

class CQVBaseCommIO : public IQVCommIO {
public:
    ~CQVBaseCommIO() override = default;
    CQVBaseCommIO(const CQVBaseCommIO&) = delete;
    CQVBaseCommIO& operator=(const CQVBaseCommIO&) = delete;

    // `alreadyOpen`: another client has this sensor open, so the board is not
    // initialised again and no parameters are read. With `params` and the
    // flag clear, the sensor's stored record is read into them.
    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override = 0;
    // Lists the sensors; none: -123; none with the parameters' friendly
    // name: -127; else opens the first match by its device name.
    QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) override;
    // Always 0. With `powerOff` the board is switched off before closing.
    QVStatus QVCloseCommIO(bool powerOff) override;
    // Opens the remembered device again, without parameters; -127 when none.
    virtual QVStatus ReopenCommIO();
    QVStatus QVChangeHWSensorPowerState(bool disable) override;
    // Appends each reachable sensor's friendly name and, when asked for, its
    // device name. Returns 0.
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) override = 0;
    // Only while running. Null deletes the stored record.
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override = 0;
    virtual QVStatus QVReadInputData(QVReadRequest& request) = 0;
    virtual QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) = 0;
    // Milliseconds to allow for reading `byteCount` bytes; 0 bytes: 0.
    virtual uint32_t GetReadTimeout(uint32_t byteCount) const = 0;
    virtual QVStatus StartFrameAuthentication(CQVTransportChip& chip);
    virtual uint32_t GetLinkSpeed(const CQVTransportChip& chip) const = 0;
    // State 0 or 2 becomes 0 (1); any other state is left (0).
    virtual int QVResetCommState();
    // Closes a running transport with the sensor powered off, then state 2.
    virtual void MarkCommFailed();
    virtual uint32_t GetBoardInfo() const = 0;
    virtual bool IsCommRunning() const;
    virtual QVStatus QVEnableBoardPower(bool on) = 0;
    // Writes the seed into the chip's seed registers and seeds this
    // transport's frame authentication with it.
    virtual void WriteAuthenticationSeed(uint32_t seed, CQVTransportChip& chip);
    // The board's status byte (bit 0: hardware fault); empty when the board
    // could not be asked, which is a device error. Boards without one answer 0.
    virtual std::optional<uint8_t> QVGetHWStatusRegister() { return uint8_t{0}; }

    void MarkTransactionEnd() { m_dwTransactionEnd = 1; }

    QVCommState commState() const { return m_nCommState; }
    const std::u16string& deviceName() const { return m_szDeviceName; }
    qvlink::CQVFrameAuthentication& frameAuthentication() { return m_FrameAuth; }

protected:
    CQVBaseCommIO() = default;

    // The class name that begins every trace line of the transport.
    virtual const char* QVClassName() const = 0;
    // Releases the device itself; the state is the caller's business.
    virtual void QVCloseDevice() = 0;

    // The open refusals every transport shares: 0 when an open may go on.
    QVStatus QVCheckOpenAllowed() const;
    // The device of the first listed sensor called `friendlyName`: 0, -123
    // when no sensor is listed at all, -127 when none has that name.
    QVStatus QVFindFriendlyDevice(const std::u16string& friendlyName, std::u16string& deviceName);

    QVCommState m_nCommState = QV_COMM_CLOSED;
    uint32_t m_dwTransactionEnd = 0;
    std::u16string m_szDeviceName;  // remembered by every successful open

private:
    qvlink::CQVFrameAuthentication m_FrameAuth;
};

// The first of the five seed registers of a chip type (revision byte
// ignored), or 0 for a type that takes no seed.
uint8_t QVSeedRegisterBase(uint32_t chipType);
// The five register values of a seed, most significant piece first.
std::array<uint8_t, 5> QVSliceSeed(uint32_t seed);
