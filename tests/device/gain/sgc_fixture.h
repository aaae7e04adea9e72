#pragma once
// The histogram controller on a Plessor chip that writes to a recording
// transport, under a manual clock.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "../chips/chip_fixture.h"
#include "device/gain/sgc.h"
#include "plat/clock.h"

namespace gaintest {

using Bins = std::initializer_list<std::pair<int, int>>;  // {bin, count}

inline std::unique_ptr<QVImageItem> Item(Bins bins) {
    auto item = std::make_unique<QVImageItem>();
    for (auto [bin, count] : bins) item->histogram[bin] = uint16_t(count);
    return item;
}

class SGCTest : public chiptest::ChipPlessorTest {
protected:
    SGCTest() {
        Create();
        chip->QVSetDefaultControlRecord(&block.record);
        SetChipId(0x41);
        io.clear();
    }

    // The id register reads back from the chip only.
    void SetChipId(uint8_t id) { chip->QVSaveValue(0x80 | 29, id, true); }

    std::unique_ptr<CQVSGC> Make() {
        return std::make_unique<CQVSGC>(QVGainControlSetup{chip.get(), &block.record, nullptr, nullptr});
    }

    plat::ManualClock clock{1000};
    plat::ScopedClock useClock{clock};
};

}  // namespace gaintest
