#pragma once
// What a host does to a board, as the board sees it: every register pair
// written and every power switch, in order, each with the tick of the
// platform clock it arrived at. Sits in front of a board's USB front-end as
// its device handler, so the log shows the wire and nothing the host
// believes it sent.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plat/devio.h"

namespace emu {

struct WireEvent {
    enum class Kind : uint8_t { Pair, Power };
    uint32_t tick;
    Kind kind;
    uint8_t index;  // register index (register number & 0x7F); 0 for power
    uint8_t value;  // the value, or 1 power on / 0 power off
};

class WireLog final : public plat::DeviceHandler {
public:
    explicit WireLog(std::shared_ptr<plat::DeviceHandler> board);

    // Passes every call on; a write the board accepted is logged.
    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                         uint32_t outputCapacity, std::vector<uint8_t>& output) override;

    std::vector<WireEvent> events() const;
    // The events so far, leaving the log empty.
    std::vector<WireEvent> Take();

private:
    std::shared_ptr<plat::DeviceHandler> board_;
    mutable std::mutex lock_;
    std::vector<WireEvent> events_;
};

}  // namespace emu
