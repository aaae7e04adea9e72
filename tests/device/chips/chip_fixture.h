#pragma once
// A Plessor chip on a sensor block of the test's own, writing to a
// transport that records every write as register pairs.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "recording_commio.h"

namespace chiptest {

struct SensorBlock {
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAC010A01;
    QVControlRecord record{};
};

// The saved-set root lies in the heap's root area, as the block's does in
// the context heap.
class ChipPlessorTest : public ::testing::Test {
protected:
    ChipPlessorTest() {
        EXPECT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(View(), &heap);
    }

    QVChipBlockView View() {
        return {&block.hold, &block.registerBlockCount, &block.chipType, &block.record,
                static_cast<QVSharedListRoot*>(heap.QVMemory())};
    }

    // A set-up chip, its creation writes cleared from the record.
    void Create() {
        ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
        io.clear();
    }

    CQVSharedHeap heap;
    SensorBlock block;
    RecordingCommIO io;
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
};

}  // namespace chiptest
