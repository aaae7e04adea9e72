#include "emu/usb_board.h"

#include "device/link/firmware_image.h"
#include "plat/registry.h"

namespace emu {

using namespace plat::deverr;

UsbBoard::UsbBoard(std::shared_ptr<Board> board, UsbIdentity identity)
    : board_(std::move(board)), identity_(identity), makerBoard_(identity.vendorId == MakerVendorId()) {
    // The firmware board's core is dead until its firmware arrives.
    if (makerBoard_ && identity_.productId == kFirmwareProductId) board_->SetPower(false);
}

void UsbBoard::FailCode(uint32_t code, uint32_t error) {
    std::lock_guard guard(lock_);
    if (error == kSuccess) faults_.erase(code);
    else faults_[code] = error;
}

void UsbBoard::ClearFaults() {
    std::lock_guard guard(lock_);
    faults_.clear();
    faultBit_ = false;
}

void UsbBoard::SetFaultBit(bool on) {
    std::lock_guard guard(lock_);
    faultBit_ = on;
}

void UsbBoard::Unplugged() {
    std::lock_guard guard(lock_);
    firmwareLoaded_ = false;
    otherBoardInitialised_ = false;
    board_->SetPower(false);
}

void UsbBoard::PluggedIn() {
    std::lock_guard guard(lock_);
    if (!makerBoard_ || identity_.productId != kFirmwareProductId) board_->SetPower(true);
}

void UsbBoard::SetEventSink(EventSink sink, bool everyBlock) {
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
    everyBlock_ = everyBlock;
}

void UsbBoard::Report(const std::string& line) {
    if (sink_) sink_(line);
}

bool UsbBoard::firmwareLoaded() const {
    std::lock_guard guard(lock_);
    return firmwareLoaded_;
}

std::vector<uint32_t> UsbBoard::callLog() const {
    std::lock_guard guard(lock_);
    return log_;
}

bool UsbBoard::ready() const {
    if (!makerBoard_) return otherBoardInitialised_;
    return identity_.productId != kFirmwareProductId || firmwareLoaded_;
}

uint32_t UsbBoard::OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                               uint32_t outputCapacity, std::vector<uint8_t>& output) {
    std::lock_guard guard(lock_);
    if (log_.size() < 4096) log_.push_back(code);
    if (auto f = faults_.find(code); f != faults_.end()) return f->second;
    return Serve(code, input, data, outputCapacity, output);
}

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

uint32_t UsbBoard::Serve(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                         uint32_t outputCapacity, std::vector<uint8_t>& output) {
    switch (code) {
    case usbcode::kGetStatus:
        output.push_back(faultBit_ ? 0x01 : 0x00);
        return kSuccess;
    case usbcode::kRead: {
        if (!ready()) return kNotReady;
        output.resize(outputCapacity);
        output.resize(board_->Read(output));
        return kSuccess;
    }
    case usbcode::kWrite:
        return Write(input, data);
    case usbcode::kDownloadFirmware:
        if (!makerBoard_ || identity_.productId != kFirmwareProductId)
            return kInvalidFunction;
        if (!qvlink::IsFirmwareImage(input)) {
            Report("firmware image refused (" + std::to_string(input.size()) + " bytes, wrong size or CRC)");
            return kCrc;
        }
        // Every download restarts the core from its reset state.
        board_->SetPower(false);
        board_->SetPower(true);
        firmwareLoaded_ = true;
        Report("firmware downloaded, core running");
        return kSuccess;
    case usbcode::kGetBoardId:
        PutU16(output, identity_.vendorId);
        PutU16(output, identity_.productId);
        return kSuccess;
    case usbcode::kAbortInit:
        Report("host aborted its initialisation");
        return kSuccess;
    case usbcode::kInitOtherBoard:
        if (makerBoard_) return kInvalidFunction;
        otherBoardInitialised_ = true;
        Report("initialised as another vendor's board");
        return kSuccess;
    case usbcode::kGetBoardTiming: {
        // The caller may hand in its record with the size field set.
        if (!input.empty() && (input.size() != 8 || (input[0] | input[1] << 8) != 8)) return kInvalidParameter;
        PutU16(output, 8);
        PutU16(output, identity_.powerUpDelayMs);
        PutU16(output, uint16_t(identity_.boardWord));
        PutU16(output, uint16_t(identity_.boardWord >> 16));
        return kSuccess;
    }
    default:
        return kInvalidFunction;
    }
}

uint32_t UsbBoard::Write(std::span<const uint8_t> input, std::span<const uint8_t> data) {
    if (input.size() != 4) return kInvalidParameter;
    const uint32_t command = uint32_t(input[0]) | uint32_t(input[1]) << 8 | uint32_t(input[2]) << 16 |
                             uint32_t(input[3]) << 24;
    if (!ready()) return kNotReady;
    if (command == kWriteRegisters) {
        if (data.size() % 2) return kInvalidParameter;
        if (!everyBlock_ || !sink_) {
            board_->Write(data);
            return kSuccess;
        }
        const BoardStats before = board_->stats();
        board_->Write(data);
        const BoardStats after = board_->stats();
        if (after.registerBlocks != before.registerBlocks) Report("register set queued");
        if (after.imageFrames != before.imageFrames) Report("image frame " + std::to_string(after.imageFrames) + " queued");
        if (after.histogramFrames != before.histogramFrames)
            Report("histogram frame " + std::to_string(after.histogramFrames) + " queued");
        if (after.masterResets != before.masterResets) Report("master reset");
        return kSuccess;
    }
    if (command == kWritePower) {
        if (data.size() != 1 || data[0] > 1) return kInvalidParameter;
        // The firmware board powers itself; the driver's switch does nothing there.
        if (identity_.productId != kFirmwareProductId || !makerBoard_) {
            if (everyBlock_ && board_->powered() != (data[0] == 1)) Report(data[0] ? "powered on" : "powered off");
            board_->SetPower(data[0] == 1);
        }
        return kSuccess;
    }
    return kInvalidParameter;
}

}  // namespace emu

namespace emu {

uint16_t MakerVendorId() {
    plat::RegKey key;
    plat::RegValue value;
    if (plat::RegKey::open(plat::Hive::LocalMachine, qvlink::kMakerVendorIdKey, plat::RegAccess::Read, key) ==
            plat::RegResult::Ok &&
        key.queryValue(qvlink::kMakerVendorIdValue, value) == plat::RegResult::Ok &&
        value.type == plat::RegType::Dword && value.data.size() == 4) {
        const uint32_t id = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
                            uint32_t(value.data[3]) << 24;
        if (id != 0 && id <= 0xFFFF) return uint16_t(id);
    }
    return qvlink::kDefaultMakerVendorId;
}

}  // namespace emu
