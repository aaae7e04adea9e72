// The conditioning stages on small fixture images with known results, and
// the stage images as an outside viewer reads them from another view of a
// real shared heap.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sensor/control_record.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "device/image/image_pipeline.h"
#include "device/image/stage_image.h"

namespace {

constexpr uint16_t kFixtureSide = 32;
constexpr std::size_t kFixturePixels = std::size_t(kFixtureSide) * kFixtureSide;
constexpr uint8_t kConditionedChip = 0x21;
constexpr uint8_t kPlainChip = 0x41;
constexpr uint32_t kStageHeapRoot = 16;

std::unique_ptr<QVImageItem> Fixture(uint16_t side = kFixtureSide) {
    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0, sizeof(QVImageItem));
    CQVImagePipeline::SetupItem(*item, {side, side, 250}, 0);
    return item;
}

// Pixel `i` of run `r` (runs are `rows` long, at row position r mod 16).
uint8_t& RunPixel(QVImageItem& item, std::size_t r, std::size_t i) { return item.pixels[r * item.rows + i]; }

QVControlRecord Record(bool normalise, bool averaging) {
    QVControlRecord record{};
    record.pipelineNormalise = normalise;
    record.pipelineAveraging = averaging;
    record.pipelineAveragingWeight = 25;
    record.pipelineSimilarityPercent = 80;
    record.pipelineSimilarityBits = 2;
    return record;
}

TEST(ImageStages, EqualiseLevelsTheRowPositions) {
    auto item = Fixture();
    // Row position j at grey 10 j; one bright pixel at position 0 moves its
    // mean to 250 / 64 = 3 and is clipped at white.
    for (std::size_t r = 0; r < kFixtureSide; ++r)
        for (std::size_t i = 0; i < kFixtureSide; ++i) RunPixel(*item, r, i) = uint8_t(10 * (r % 16));
    RunPixel(*item, 16, 5) = 250;
    CQVImagePipeline::Equalise(*item);

    EXPECT_EQ(item->rowMeans[0], 3);
    for (int j = 1; j < 16; ++j) EXPECT_EQ(item->rowMeans[j], 10 * j) << j;
    EXPECT_EQ(item->rowMeanOfMeans, 75);  // (3 + 1200) / 16
    EXPECT_EQ(RunPixel(*item, 16, 5), 255);
    EXPECT_EQ(RunPixel(*item, 0, 0), 72);
    for (std::size_t r = 1; r < kFixtureSide; ++r) {
        if (r == 16) continue;
        EXPECT_EQ(RunPixel(*item, r, 7), 75) << r;
    }

    // Fewer than 16 columns hold no full set of row positions.
    auto narrow = Fixture(8);
    for (std::size_t i = 0; i < 64; ++i) narrow->pixels[i] = uint8_t(i * 3);
    const std::vector<uint8_t> before(narrow->pixels, narrow->pixels + 64);
    CQVImagePipeline::Equalise(*narrow);
    CQVImagePipeline::Normalise(*narrow);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), narrow->pixels));
}

TEST(ImageStages, NormaliseStretchesLowContrastPositionsMore) {
    // Each row position about 128: half its pixels d below, half d above.
    // Its gain is 256 (1 + ((92 - d) + (92 - d)) / 64), in whole steps.
    struct Case {
        int d;
        int dark, light;  // results
    };
    const Case cases[] = {
        {100, 28, 228},  // wide: gain 1
        {60, 8, 248},    // gain 2
        {40, 48, 208},   // gain 2, not 256 + 4 x 104
        {20, 68, 188},   // gain 3
        {0, 128, 128},   // flat: nothing above the mean, gain 1
    };
    auto item = Fixture();
    const auto caseOf = [&](std::size_t r) { return cases[(r % 16) % std::size(cases)]; };
    for (std::size_t r = 0; r < kFixtureSide; ++r)
        for (std::size_t i = 0; i < kFixtureSide; ++i)
            RunPixel(*item, r, i) = uint8_t(128 + (i < kFixtureSide / 2 ? -caseOf(r).d : caseOf(r).d));
    CQVImagePipeline::Normalise(*item);
    for (std::size_t r = 0; r < kFixtureSide; ++r) {
        EXPECT_EQ(RunPixel(*item, r, 0), caseOf(r).dark) << "d " << caseOf(r).d;
        EXPECT_EQ(RunPixel(*item, r, kFixtureSide - 1), caseOf(r).light) << "d " << caseOf(r).d;
    }
}

TEST(ImageStages, SettingsAreKeptWithinTheirRanges) {
    struct Case {
        uint32_t weight, percent;
        uint16_t bits;
        uint32_t wantWeight, wantPercent, wantBits;
    };
    const Case cases[] = {
        {25, 80, 2, 25, 80, 2}, {100, 100, 8, 100, 100, 8}, {101, 101, 9, 100, 100, 8},
        {0xFFFFFFFF, 250, 0, 100, 100, 1}, {0, 0, 0xFFFF, 0, 0, 8},
    };
    for (const Case& c : cases) {
        QVControlRecord record = Record(true, true);
        record.pipelineAveragingWeight = c.weight;
        record.pipelineSimilarityPercent = c.percent;
        record.pipelineSimilarityBits = c.bits;
        const QVPipelineSettings s = QVPipelineSettings::From(record);
        EXPECT_EQ(s.averagingWeight, c.wantWeight) << c.weight;
        EXPECT_EQ(s.similarityPercent, c.wantPercent) << c.percent;
        EXPECT_EQ(s.similarityBits, c.wantBits) << c.bits;
    }

    // The steps themselves hold to the ranges given anything.
    auto current = Fixture();
    auto average = Fixture();
    std::memset(current->pixels, 200, kFixturePixels);
    std::memset(average->pixels, 40, kFixturePixels);
    CQVImagePipeline::Average(*current, *average, 250);
    EXPECT_EQ(average->pixels[0], 200);
    current->pixels[0] = 0xFF;  // differs from 0x7F in the top bit only
    average->pixels[0] = 0x7F;
    EXPECT_FALSE(CQVImagePipeline::IsSimilar(*current, *average, 0, 100));
    EXPECT_FALSE(CQVImagePipeline::IsSimilar(*current, *average, 9, 250));
    EXPECT_TRUE(CQVImagePipeline::IsSimilar(*current, *average, 9, 99));
}

class StageImageTest : public ::testing::Test {
protected:
    void Open(const std::string& name, uint32_t heapBytes) {
        const std::string mutex = name + "Mutex";
        const std::u16string wide(mutex.begin(), mutex.end());
        ASSERT_EQ(heap.QVCreateSharedMemory(name.c_str(), heapBytes, kStageHeapRoot, mutex.c_str(), false), QV_OK);
        queue = std::make_unique<CQVSharedMsgQueue>(wide, static_cast<uint8_t*>(heap.QVMemory()) + 8, &heap);
        ASSERT_EQ(viewHeap.QVCreateSharedMemory(name.c_str(), heapBytes, kStageHeapRoot, mutex.c_str(), false),
                  QV_OK);
        ASSERT_NE(viewHeap.QVMemory(), heap.QVMemory());
        viewQueue =
            std::make_unique<CQVSharedMsgQueue>(wide, static_cast<uint8_t*>(viewHeap.QVMemory()) + 8, &viewHeap);
    }
    // Every queued record, oldest first, copied out and given back.
    std::vector<std::unique_ptr<QVStageImage>> TakeAll() {
        std::vector<std::unique_ptr<QVStageImage>> out;
        while (QVSharedMsg* msg = viewQueue->QVGetMsg()) {
            auto copy = std::make_unique<QVStageImage>();
            std::memcpy(copy.get(), msg, sizeof(QVStageImage));
            viewQueue->QVFreeMsg(msg);
            out.push_back(std::move(copy));
        }
        return out;
    }
    void Frame(uint32_t number, uint8_t chipId, const QVControlRecord& record, int rotation,
               const std::function<uint8_t(std::size_t)>& pixel) {
        QVImageItem& raw = pipeline.buffer(QV_BUFFER_RAW);
        raw.frameNumber = number;
        for (std::size_t i = 0; i < kFixturePixels; ++i) raw.pixels[i] = pixel(i);
        pipeline.ProcessImage(rotation, chipId, record, number, &heap, queue.get());
    }
    static std::string Names(const std::vector<std::unique_ptr<QVStageImage>>& records) {
        std::string out;
        for (const auto& r : records) out += std::string(r->name) + "@" + std::to_string(r->slot) + " ";
        return out;
    }

    CQVSharedHeap heap, viewHeap;
    std::unique_ptr<CQVSharedMsgQueue> queue, viewQueue;
    CQVImagePipeline pipeline{{kFixtureSide, kFixtureSide, 250}};
};

// Every run alike, so equalise has nothing to level.
uint8_t Ramp(std::size_t i) { return uint8_t(128 + i % kFixtureSide); }

TEST_F(StageImageTest, AlikeFramesAreAveragedAndEachStageIsPosted) {
    Open("QVTestStageImagesAveraged", 524288);
    const QVControlRecord record = Record(false, true);
    Frame(1, kConditionedChip, record, 0, Ramp);
    auto first = TakeAll();
    // The first frame meets the buffers' grey fill: no averaging yet.
    EXPECT_EQ(Names(first), "Raw/AGC@1 Equalized@2 Output@3 ");

    // The same top two bits everywhere, 20 grey levels lighter: a quarter
    // of the new frame joins the previous output.
    Frame(2, kConditionedChip, record, 0, [](std::size_t i) { return uint8_t(Ramp(i) + 20); });
    auto second = TakeAll();
    ASSERT_EQ(Names(second), "Raw/AGC@1 Equalized@2 Averaged@3 Output@4 ");
    const QVImageItem& out = pipeline.buffer(QV_BUFFER_OUTPUT);
    for (std::size_t i : {0, 31, 500, 1023}) EXPECT_EQ(out.pixels[i], Ramp(i) + 5) << i;
    EXPECT_EQ(0, std::memcmp(second[3]->item.pixels, out.pixels, kFixturePixels));
    EXPECT_EQ(second[3]->frameNumber, 2u);
    EXPECT_EQ(second[2]->item.frameNumber, 2u);  // the work header over the average
    EXPECT_EQ(second[0]->item.pixels[0], 148);   // the raw stage as it came

    // A frame unlike the last starts the average again.
    Frame(3, kConditionedChip, record, 0, [](std::size_t) { return uint8_t(220); });
    EXPECT_EQ(Names(TakeAll()), "Raw/AGC@1 Equalized@2 Output@3 ");
    EXPECT_EQ(pipeline.buffer(QV_BUFFER_OUTPUT).pixels[7], 220);
}

TEST_F(StageImageTest, StageRecordsHoldTheItemAfterTheirStage) {
    Open("QVTestStageImagesStages", 524288);
    const auto banded = [](std::size_t i) { return uint8_t(60 + (i / kFixtureSide % 16) * 4 + (i % 3) * 40); };
    Frame(9, kConditionedChip, Record(true, true), 90, banded);
    const auto records = TakeAll();
    ASSERT_EQ(Names(records), "Raw/AGC@1 Equalized@2 Normalized@3 Output@4 ");

    auto expected = Fixture();
    for (std::size_t i = 0; i < kFixturePixels; ++i) expected->pixels[i] = banded(i);
    EXPECT_EQ(0, std::memcmp(records[0]->item.pixels, expected->pixels, kFixturePixels));
    CQVImagePipeline::Equalise(*expected);
    EXPECT_EQ(0, std::memcmp(records[1]->item.pixels, expected->pixels, kFixturePixels));
    EXPECT_EQ(records[1]->item.rowMeanOfMeans, expected->rowMeanOfMeans);
    CQVImagePipeline::Normalise(*expected);
    EXPECT_EQ(0, std::memcmp(records[2]->item.pixels, expected->pixels, kFixturePixels));
    CQVImagePipeline::Rotate(*expected, 90);
    EXPECT_EQ(0, std::memcmp(records[3]->item.pixels, expected->pixels, kFixturePixels));
    for (const auto& r : records) EXPECT_EQ(r->frameNumber, 9u);
}

TEST_F(StageImageTest, ChipsOfFamilyFourGetTheTurnedRawFrame) {
    Open("QVTestStageImagesPlain", 524288);
    const auto numbered = [](std::size_t i) { return uint8_t(i * 7 + i / 32); };
    for (uint32_t frame : {1u, 2u}) {  // alike frames: still no averaging
        Frame(frame, kPlainChip, Record(true, true), 90, numbered);
        const auto records = TakeAll();
        ASSERT_EQ(Names(records), "Raw/AGC@1 Output@2 ");
        auto expected = Fixture();
        for (std::size_t i = 0; i < kFixturePixels; ++i) expected->pixels[i] = numbered(i);
        CQVImagePipeline::Rotate(*expected, 90);
        EXPECT_EQ(0, std::memcmp(pipeline.buffer(QV_BUFFER_OUTPUT).pixels, expected->pixels, kFixturePixels));
        EXPECT_EQ(0, std::memcmp(records[1]->item.pixels, expected->pixels, kFixturePixels));
    }
}

TEST_F(StageImageTest, AFullHeapDropsTheRecordsNotTheFrame) {
    Open("QVTestStageImagesFull", 16384);  // smaller than one record
    Frame(1, kPlainChip, Record(true, true), 180, [](std::size_t i) { return uint8_t(i); });
    EXPECT_TRUE(TakeAll().empty());
    EXPECT_EQ(pipeline.buffer(QV_BUFFER_OUTPUT).pixels[0], uint8_t(kFixturePixels - 1));
    EXPECT_EQ(pipeline.stageSlot(), 2u);
}

TEST_F(StageImageTest, TheQueueKeepsOnlyTheNewestRecords) {
    Open("QVTestStageImagesBound", 1048576);
    for (uint32_t frame = 1; frame <= 10; ++frame)
        Frame(frame, kConditionedChip, Record(true, true), 0,
              [frame](std::size_t i) { return uint8_t(i + frame * 50); });
    const auto records = TakeAll();
    ASSERT_EQ(records.size(), kQVMaxQueuedStageImages);
    EXPECT_EQ(records.back()->frameNumber, 10u);
    EXPECT_STREQ(records.back()->name, "Output");
    EXPECT_EQ(records.front()->frameNumber, 8u);

    // Once the viewer has taken them all the queue fills up again.
    Frame(11, kPlainChip, Record(true, true), 0, Ramp);
    EXPECT_EQ(Names(TakeAll()), "Raw/AGC@1 Output@2 ");
}

TEST_F(StageImageTest, NamesAreCutToElevenCharacters) {
    Open("QVTestStageImagesName", 524288);
    auto item = Fixture();
    item->frameNumber = 77;
    pipeline.PostStageImage(&heap, queue.get(), kQVStageSlotContact, "Contact area image", *item);
    const auto records = TakeAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0]->name, kQVStageNameBytes), std::string("Contact are\0", kQVStageNameBytes));
    EXPECT_EQ(records[0]->slot, 0u);
    EXPECT_EQ(records[0]->frameNumber, 77u);
    EXPECT_EQ(pipeline.stageSlot(), kQVStageSlotContact);
    // Without a viewer's queue nothing is allocated.
    pipeline.PostStageImage(&heap, nullptr, 0, "Contact", *item);
    pipeline.PostStageImage(nullptr, queue.get(), 0, "Contact", *item);
    EXPECT_TRUE(TakeAll().empty());
}

}  // namespace
