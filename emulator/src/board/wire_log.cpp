#include "emu/wire_log.h"

#include "emu/usb_board.h"
#include <utility>

#include "plat/clock.h"

namespace emu {

WireLog::WireLog(std::shared_ptr<plat::DeviceHandler> board) : board_(std::move(board)) {}

uint32_t WireLog::OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                              uint32_t outputCapacity, std::vector<uint8_t>& output) {
    const uint32_t result = board_->OnIoControl(code, input, data, outputCapacity, output);
    if (code != usbcode::kWrite || result != plat::deverr::kSuccess || input.size() != 4) return result;
    const uint32_t command = uint32_t(input[0]) | uint32_t(input[1]) << 8 | uint32_t(input[2]) << 16 |
                             uint32_t(input[3]) << 24;
    const uint32_t tick = plat::tickCount();
    std::lock_guard guard(lock_);
    if (command == kWriteRegisters) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            events_.push_back({tick, WireEvent::Kind::Pair, uint8_t(data[i] & 0x7F), data[i + 1]});
    } else if (command == kWritePower && data.size() == 1) {
        events_.push_back({tick, WireEvent::Kind::Power, 0, data[0]});
    }
    return result;
}

std::vector<WireEvent> WireLog::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

std::vector<WireEvent> WireLog::Take() {
    std::lock_guard guard(lock_);
    return std::exchange(events_, {});
}

}  // namespace emu
