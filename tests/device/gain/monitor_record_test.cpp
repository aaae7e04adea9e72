// The monitor records of both controllers, as another view of the real
// shared monitor heap reads them off its queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agc_fixture.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "device/gain/monitor_record.h"
#include "device/gain/sgc.h"

namespace agctest {
namespace {

constexpr uint32_t kMonitorHeapBytes = 524288;
constexpr uint32_t kMonitorRoot = 16;

template <typename T>
T At(const uint8_t* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

class MonitorRecordTest : public AGCTest {
protected:
    void Open(const std::string& name) {
        const std::string mutex = name + "Mutex";
        mutexName.assign(mutex.begin(), mutex.end());
        ASSERT_EQ(heap.QVCreateSharedMemory(name.c_str(), kMonitorHeapBytes, kMonitorRoot, mutex.c_str(), false),
                  QV_OK);
        queue = std::make_unique<CQVSharedMsgQueue>(mutexName, heap.QVMemory(), &heap);
        // The viewer's own mapping of the same heap, at another address.
        ASSERT_EQ(viewHeap.QVCreateSharedMemory(name.c_str(), kMonitorHeapBytes, kMonitorRoot, mutex.c_str(), false),
                  QV_OK);
        ASSERT_TRUE(viewHeap.QVExisted());
        ASSERT_NE(viewHeap.QVMemory(), heap.QVMemory());
        viewQueue = std::make_unique<CQVSharedMsgQueue>(mutexName, viewHeap.QVMemory(), &viewHeap);
    }
    QVGainControlSetup MonitorSetup() { return {chip.get(), &block.record, nullptr, queue.get(), &heap}; }

    void FillItem(uint32_t frameNumber) {
        item->frameNumber = frameNumber;
        for (std::size_t i = 0; i < 96 * 96; ++i) item->pixels[i] = uint8_t(i * 7 + 3);
        for (int i = 0; i < 16; ++i) item->histogram[i] = uint16_t(100 + i);
    }
    // The next record as the viewer sees it, copied out, and given back.
    std::vector<uint8_t> Take() {
        auto* msg = viewQueue->QVGetMsg();
        if (!msg) return {};
        std::vector<uint8_t> bytes(kQVMonitorRecordBytes);
        std::memcpy(bytes.data(), msg, bytes.size());
        viewQueue->QVFreeMsg(msg);
        return bytes;
    }

    std::u16string mutexName;
    CQVSharedHeap heap, viewHeap;
    std::unique_ptr<CQVSharedMsgQueue> queue, viewQueue;
};

TEST_F(MonitorRecordTest, AnAGCFrameIsReadByteForByteFromAnotherView) {
    Open("QVTestAGCMonitorRecordHeap");
    CQVAGC agc(MonitorSetup(), QVAGCTuning{});
    agc.QVGainControlBeginTransaction();
    agc.QVGainControlSetMoistPct(33, 0x030F);
    FillItem(7);
    item->stabilityCode = agc.QVGainControlGetStability(item->histogram);
    uint8_t registers[32];
    std::memcpy(registers, block.record.shadow, sizeof registers);
    agc.QVGainControlRun(7, *item, false);

    const std::vector<uint8_t> r = Take();
    ASSERT_EQ(r.size(), kQVMonitorRecordBytes);
    const uint8_t* p = r.data();
    EXPECT_EQ(At<uint32_t>(p, 0), 16568u);
    EXPECT_EQ(At<uint32_t>(p, 4), 0xAC010A01u);
    EXPECT_EQ(At<uint32_t>(p, 8), 7u);
    EXPECT_EQ(At<uint16_t>(p, 12), 96);
    EXPECT_EQ(At<uint16_t>(p, 14), 96);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(At<uint16_t>(p, 16 + 2 * i), i < 8 ? 100 + i : 0) << "bin " << i;
    EXPECT_EQ(std::memcmp(p + 48, registers, 32), 0);
    EXPECT_EQ(std::memcmp(p + 80, item->pixels, 96 * 96), 0);
    for (std::size_t at = 80 + 96 * 96; at < 16540; ++at) ASSERT_EQ(p[at], 0) << "byte " << at;
    EXPECT_EQ(At<int16_t>(p, 16540), item->stabilityCode);
    EXPECT_EQ(At<uint16_t>(p, 16542), 33);
    EXPECT_EQ(At<double>(p, 16544), agc.refHighLoopGain() / 100.0);
    EXPECT_EQ(At<double>(p, 16552), agc.refLowLoopGain() / 100.0);
    EXPECT_EQ(At<double>(p, 16560), 0.0) << "the impedance measured before this frame";
    EXPECT_TRUE(Take().empty()) << "one record per frame";

    const double measured = agc.bulkImpedance();
    EXPECT_GT(measured, 0.0);
    FillItem(8);
    agc.QVGainControlRun(8, *item, false);
    const std::vector<uint8_t> next = Take();
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(At<double>(next.data(), 16560), measured);
}

TEST_F(MonitorRecordTest, AHistogramControllerFrameCarriesItsStateWithPinnedSettingsAsTheChipHasThem) {
    Open("QVTestSGCMonitorRecordHeap");
    chip->QVSaveValue(0x80 | 29, 0x41, true);  // 5-bit references
    block.record.fields[QV_FIELD_GAIN1].pinned = 1;
    block.record.fields[QV_FIELD_REF_HIGH].pinned = 1;
    chip->SetGain1(2);
    chip->SetGain2(0);
    chip->SetRefHigh(9);
    CQVSGC sgc(MonitorSetup());
    FillItem(3);
    sgc.QVGainControlRun(3, *item, true);

    const std::vector<uint8_t> r = Take();
    ASSERT_EQ(r.size(), kQVMonitorRecordBytes);
    const uint8_t* p = r.data();
    EXPECT_EQ(At<uint32_t>(p, 8), 3u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(At<uint16_t>(p, 16 + 2 * i), 100 + i) << "bin " << i;
    SGCState shown;
    std::memcpy(&shown, p + 16464, sizeof shown);
    const SGCState& state = sgc.state();
    EXPECT_EQ(shown.version, kQVSGCVersionId);
    EXPECT_EQ(shown.step, state.step);
    EXPECT_EQ(shown.gain, 2) << "pinned: the chip's gain";
    EXPECT_EQ(shown.refHigh, 9 * 4) << "pinned: the chip's 5-bit reference, in the state's steps";
    EXPECT_EQ(shown.refLow, state.refLow);
    EXPECT_EQ(shown.phase, state.phase);
    EXPECT_EQ(std::memcmp(shown.bins, state.bins, sizeof shown.bins), 0);
    for (std::size_t at = 16500; at < kQVMonitorRecordBytes; ++at) ASSERT_EQ(p[at], 0) << "byte " << at;
}

TEST_F(MonitorRecordTest, AFullHeapSkipsRecordsAndTheControllerRunsOn) {
    Open("QVTestFullMonitorRecordHeap");
    CQVAGC agc(MonitorSetup(), QVAGCTuning{});
    agc.QVGainControlBeginTransaction();
    FillItem(1);
    constexpr int kFrames = 40;  // more than the heap holds
    for (int n = 1; n <= kFrames; ++n) {
        item->frameNumber = uint32_t(n);
        agc.QVGainControlRun(uint32_t(n), *item, true);
    }
    EXPECT_EQ(agc.frameCount(), kFrames);
    int posted = 0;
    uint32_t lastFrame = 0;
    for (std::vector<uint8_t> r = Take(); !r.empty(); r = Take()) {
        const uint32_t frame = At<uint32_t>(r.data(), 8);
        EXPECT_EQ(frame, lastFrame + 1) << "records in frame order";
        lastFrame = frame;
        ++posted;
    }
    EXPECT_GT(posted, 20);
    EXPECT_LT(posted, kFrames);
    // Once the viewer took them, there is room again.
    agc.QVGainControlRun(kFrames + 1, *item, true);
    EXPECT_FALSE(Take().empty());
}

}  // namespace
}  // namespace agctest
