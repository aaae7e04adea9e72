// The harness's sensor script behaves as the sensor side does, so that the
// transaction suites can rely on it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

namespace opstest {
namespace {

TEST(OpsHarnessSensor, SpoofAnswersWaitForTheQuestionAndPuntsRaiseLaterItems) {
    OpsHarness h;
    h.fakeSensor.script = {{SensorStep::Kind::SpoofAnswer, 1}, {SensorStep::Kind::Item, 1}, {SensorStep::Kind::Item, 2}};
    ASSERT_TRUE(h.fakeSensor.play());  // item 1: the answer is not asked for yet
    h.fakeSensor.serve({{OPS_SEN_AGC_PUNT, 0, 0, nullptr}, {OPS_SEN_SPOOF_DETECT, 1, 7, nullptr}});
    ASSERT_TRUE(h.fakeSensor.play());  // the answer
    ASSERT_TRUE(h.fakeSensor.play());  // item 2, which replaces item 1 in the queue
    EXPECT_FALSE(h.fakeSensor.play());

    std::vector<Posted> queued;
    while (QVThreadMsg* msg = h.control.QVGetMsg()) {
        queued.push_back({msg->number, msg->status, msg->parameter, msg->data});
        CQVMsgQueue::QVFreeMsg(msg);
    }
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].number, SEN_OPS_SPOOF_DETECT_RESULT);
    EXPECT_EQ(queued[0].parameter, 1u);
    EXPECT_EQ(queued[1].number, SVC_OPS_IMAGE_ITEM);
    auto* item = static_cast<QVImageItem*>(queued[1].data);
    EXPECT_EQ(item->frameNumber, 2u);
    EXPECT_EQ(item->agcPuntCount, 1);
    std::free(item);
}

TEST(OpsHarnessParts, SegmentsAndQualitiesComeFromTheTablesByFrame) {
    OpsHarness h;
    h.parts.segments[5] = {40, 50, 0, 12, 80, 1};
    h.parts.vask->quality[5] = {70, 65};
    QVImageItem* known = newImageItem(5);
    QVImageItem* unknown = newImageItem(6);

    auto segmenter = h.parts.QVCreateSegmenter(*known);
    ASSERT_NE(segmenter, nullptr);
    EXPECT_EQ(segmenter->CoreX(), 40);
    EXPECT_EQ(segmenter->BackgroundPercent(), 12);
    EXPECT_EQ(segmenter->ForegroundMap()[96 * 96 / 16 - 1], 1);
    EXPECT_EQ(h.parts.QVCreateSegmenter(*unknown), nullptr);

    QVImageQuality quality{};
    EXPECT_EQ(h.parts.vask->GetImageQuality(known, segmenter.get(), &quality), QV_OK);
    EXPECT_EQ(quality.quality, 65);
    EXPECT_EQ(h.parts.vask->GetImageQuality(unknown, nullptr, &quality), QV_BAD_IMAGE);
    std::free(known);
    std::free(unknown);
}

}  // namespace
}  // namespace opstest
