#pragma once
// The AGC on a Plessor chip that writes to a recording transport, with the
// control record's defaults and the built-in tuning.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "../chips/chip_fixture.h"
#include "device/gain/agc.h"

namespace agctest {

using Bins8 = std::array<uint16_t, 8>;

inline void SetBins(QVImageItem& item, const Bins8& bins) {
    for (int i = 0; i < 16; ++i) item.histogram[i] = i < 8 ? bins[std::size_t(i)] : 0;
}

// Both end bins at 30% and the modes on their targets: nothing to steer.
inline constexpr Bins8 kSettled = {30, 0, 0, 20, 20, 0, 0, 30};

class AGCTest : public chiptest::ChipPlessorTest {
protected:
    AGCTest() {
        Create();
        chip->QVSetDefaultControlRecord(&block.record);
        item = std::make_unique<QVImageItem>();
        item->columns = item->rows = 96;
    }

    std::unique_ptr<CQVAGC> Make(QVAGCTuning tuning = {}) {
        return std::make_unique<CQVAGC>(QVGainControlSetup{chip.get(), &block.record, nullptr, nullptr}, tuning);
    }

    // One frame as the stream runs it: the code first, then the frame.
    uint8_t Frame(CQVAGC& agc, const Bins8& bins, bool histogramMode = true) {
        SetBins(*item, bins);
        item->stabilityCode = agc.QVGainControlGetStability(item->histogram);
        agc.QVGainControlRun(++frame, *item, histogramMode);
        return uint8_t(item->stabilityCode);
    }

    QVFieldDescriptor& Field(uint8_t id) { return block.record.fields[id]; }

    std::unique_ptr<QVImageItem> item;
    uint32_t frame = 0;
};

}  // namespace agctest
