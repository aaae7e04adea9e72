#pragma once
// The USB front-end of a board: the device-I/O control codes the maker's USB
// driver answers, over the board core. Identity and timing are set per
// board; faults are injected on demand.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

#include "device/link/maker_usb.h"
#include "emu/board.h"
#include "plat/devio.h"

namespace emu {

// Control codes of the driver (device type 0x22; the low two bits are the method).
namespace usbcode {
inline constexpr uint32_t kGetStatus = 0x222088;         // buffered: 1 status byte, bit 0 fault
inline constexpr uint32_t kRead = 0x22208E;              // out-direct: stream bytes
inline constexpr uint32_t kWrite = 0x222091;             // in-direct: u32 command word, data
inline constexpr uint32_t kDownloadFirmware = 0x222094;  // buffered: the firmware image
inline constexpr uint32_t kGetBoardId = 0x222098;        // buffered: u16 vendor, u16 product
inline constexpr uint32_t kAbortInit = 0x22209C;
inline constexpr uint32_t kInitOtherBoard = 0x2220A0;
inline constexpr uint32_t kGetBoardTiming = 0x2220A4;    // buffered: u16 size 8, u16 delay, u32 word
}  // namespace usbcode

// Command words of a write.
inline constexpr uint32_t kWriteRegisters = 2;
inline constexpr uint32_t kWritePower = 4;

// The maker's vendor id that the boards of this emulator report by default:
// the same setting the USB transport reads.
uint16_t MakerVendorId();
using qvlink::kFirmwareProductId;

struct UsbIdentity {
    uint16_t vendorId = MakerVendorId();
    uint16_t productId = 0xAFE4;
    uint16_t powerUpDelayMs = 35;
    uint32_t boardWord = 0;
};

class UsbBoard final : public plat::DeviceHandler {
public:
    UsbBoard(std::shared_ptr<Board> board, UsbIdentity identity);

    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                         uint32_t outputCapacity, std::vector<uint8_t>& output) override;

    // Every later call of `code` fails with `error` (0 clears the fault).
    void FailCode(uint32_t code, uint32_t error);
    void ClearFaults();
    void SetFaultBit(bool on);

    // The board leaves the bus and comes back: unplugging is a power loss
    // (stream, registers and firmware gone, the other vendor's
    // initialisation forgotten); plugging powers the core from its reset
    // state, except on the firmware board, which waits for its firmware.
    void Unplugged();
    void PluggedIn();

    // Receives one line for each thing the host makes the board do (firmware,
    // initialisation; with `everyBlock` also every power switch, which the
    // stack's duty cycle makes many times a second, and every block queued).
    // Called on the board's lock: keep it short.
    using EventSink = std::function<void(const std::string&)>;
    void SetEventSink(EventSink sink, bool everyBlock);

    const UsbIdentity& identity() const { return identity_; }
    Board& board() { return *board_; }
    bool firmwareLoaded() const;
    // Codes served, in order (failed ones included).
    std::vector<uint32_t> callLog() const;

private:
    uint32_t Serve(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                   uint32_t outputCapacity, std::vector<uint8_t>& output);
    uint32_t Write(std::span<const uint8_t> input, std::span<const uint8_t> data);
    bool ready() const;
    void Report(const std::string& line);

    std::shared_ptr<Board> board_;
    const UsbIdentity identity_;
    const bool makerBoard_;  // a board of the maker's vendor id (as set when it was made)
    mutable std::mutex lock_;
    std::map<uint32_t, uint32_t> faults_;
    bool faultBit_ = false;
    bool firmwareLoaded_ = false;
    bool otherBoardInitialised_ = false;
    std::vector<uint32_t> log_;
    EventSink sink_;
    bool everyBlock_ = false;
};

}  // namespace emu
