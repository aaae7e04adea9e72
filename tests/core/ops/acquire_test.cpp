// The acquire-image transaction on the harness: begin, the frames it judges,
// the end reply with the exported frame, the spoof paths, the punt budget and
// when a new acquisition keeps the gain settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "access.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"
#include "core/registry/registry_key.h"
#include "harness.h"
#include "services/queues.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

constexpr uint32_t kVaskChip = 0xAD020100;

// The end reply taken apart; the record and its image are freed here, as
// the End call of the services manager does.
struct End {
    int16_t status = 0;
    bool hasRecord = false;
    QVImageDetail detail{};
    std::vector<uint8_t> exported;
};

struct Look {
    int16_t stability = 24;
    int16_t badBlocks = 25;
    uint16_t quality = 0;
    bool core = true;
};

class Acquire {
public:
    explicit Acquire(bool chip = true) {
        if (chip) {
            h.post(SEN_OPS_NEW_CHIP_TYPE, 0, kVaskChip);
            h.pump();
        }
    }
    ~Acquire() {
        for (const Posted& p : pending) freeEnd(p);
    }

    // Posts the begin request; returns what the services queue got.
    std::vector<Posted> begin() {
        h.post(API_OPS_BEGIN_ACQUIRE_IMAGE);
        h.pump();
        return h.services();
    }

    // Sends frame `n` (its pixels all `n`) as the sensor thread would.
    void frame(uint32_t n, const Look& f) {
        h.parts.segments[n] = SegmentValues{f.core ? 48 : 0, f.core ? 40 : 0, int16_t(f.core ? 1 : 0), f.badBlocks, 80};
        h.parts.vask->quality[n] = QVImageQuality{70, f.quality};
        QVImageItem* item = newImageItem(n, 96, 96, 250, f.stability, static_cast<uint8_t>(n));
        item->agcPuntCount = h.fakeSensor.puntCount;
        h.post(SVC_OPS_IMAGE_ITEM, 3, 0, item);
        h.pump();
        h.sensor();  // the fake sensor sees punt and spoof requests
    }

    // The end reply, once there is one.
    std::optional<End> end() {
        for (const Posted& p : h.services()) pending.push_back(p);
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [](const Posted& p) { return p.number == OPS_API_END_ACQUIRE_IMAGE; });
        if (found == pending.end()) return std::nullopt;
        End e;
        e.status = found->status;
        if (auto* reply = static_cast<QVAcquireImageReply*>(found->data)) {
            e.hasRecord = true;
            e.detail = reply->detail;
            if (reply->exportedItem) e.exported.assign(reply->exportedItem, reply->exportedItem + reply->exportedLength);
        }
        freeEnd(*found);
        pending.erase(found);
        return e;
    }

    uint16_t mode() { return Access::mode(h.mgr()); }

    OpsHarness h;
    std::vector<Posted> pending;

private:
    static void freeEnd(const Posted& p) {
        if (p.number != OPS_API_END_ACQUIRE_IMAGE || !p.data) return;
        auto* reply = static_cast<QVAcquireImageReply*>(p.data);
        std::free(reply->exportedItem);
        std::free(reply);
    }
};

// Imports an exported frame as a client of this installation would.
QVStatus importFrame(const std::vector<uint8_t>& exported, bool checkMark, QVImageItem* out) {
    CQVKrypto krypto;
    uint32_t keyId = kQVOpsManagerKeyId;
    if (krypto.QVSetKey(&keyId) != QV_OK) return QV_FUNCTION_FAILED;
    CQVImportExportImageItem importer(&krypto);
    return importer.QVImportImageItem(reinterpret_cast<uint8_t*>(out), exported.data(), checkMark);
}

TEST(AcquireBegin, AcknowledgesAsksForTheFingerAndStartsGainControl) {
    Acquire a;
    const auto posted = a.begin();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].number, OPS_API_BEGIN_ACQUIRE_IMAGE);
    EXPECT_EQ(posted[0].status, QV_OK);
    EXPECT_EQ(posted[1].number, OPS_API_PLACE_FINGER);
    EXPECT_EQ(posted[1].status, 4);
    EXPECT_EQ(a.mode(), QV_OPS_MODE_ACQUIRE_IMAGE);
    const auto sensor = a.h.sensor();
    EXPECT_TRUE(std::any_of(sensor.begin(), sensor.end(),
                            [](const Posted& p) { return p.number == OPS_SEN_BEGIN_AGC_TRANSACTION; }));
}

TEST(AcquireBegin, WithoutAMatcherTheFirstFrameEndsItWithoutARecord) {
    Acquire a(false);
    a.begin();
    a.frame(1, {24, 10, 90, true});
    const auto e = a.end();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, QV_FUNCTION_FAILED);
    EXPECT_FALSE(e->hasRecord);
    EXPECT_EQ(a.mode(), QV_OPS_MODE_IDLE);
}

// One frame after begin: how the transaction judges it.
struct JudgeRow {
    const char* name;
    Look frame;
    int16_t end;       // the end status, or -1 while it goes on
    int matcherCalls;  // quality asked of the matcher
    uint16_t frames;   // frame count afterwards, while it goes on
};

TEST(AcquireFrames, EachFrameIsJudgedByStabilityBadBlocksQualityAndCore) {
    const JudgeRow rows[] = {
        {"few bad blocks accept without a second rating", {24, 20, 0, true}, QV_OK, 1, 0},
        {"few bad blocks without a core end it, whatever the quality", {18, 15, 90, false}, QV_CORE_NOT_FOUND, 1, 0},
        {"the acquire quality with a core is enough", {20, 25, 55, true}, QV_OK, 2, 0},
        {"the acquire quality without a core is not", {20, 25, 55, false}, -1, 2, 1},
        {"the early-out quality without a core ends it", {20, 25, 65, false}, QV_CORE_NOT_FOUND, 2, 0},
        {"a very stable frame is rated whatever its bad blocks", {40, 60, 70, true}, QV_OK, 2, 0},
        {"many bad blocks at middling stability are not rated again", {22, 60, 90, true}, -1, 1, 1},
        {"below quality 50 a frame with a core is not accepted", {24, 25, 49, true}, -1, 2, 1},
        {"an unsteady frame is not looked at", {17, 10, 90, true}, -1, 0, 0},
    };
    for (const JudgeRow& r : rows) {
        SCOPED_TRACE(r.name);
        Acquire a;
        a.begin();
        a.frame(7, r.frame);
        EXPECT_EQ(a.h.parts.vask->calls, r.matcherCalls);
        const auto e = a.end();
        if (r.end < 0) {
            EXPECT_FALSE(e);
            EXPECT_EQ(a.mode(), QV_OPS_MODE_ACQUIRE_IMAGE);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status, r.end);
        EXPECT_EQ(a.mode(), QV_OPS_MODE_IDLE);
        ASSERT_TRUE(e->hasRecord);
        EXPECT_EQ(e->detail.size, sizeof(QVImageDetail));
        EXPECT_EQ(e->detail.quality, r.frame.quality);
        EXPECT_EQ(e->detail.coreClass, r.frame.core ? QV_CORE_OK : QV_NO_CORE);
        ASSERT_EQ(e->exported.size(), kQVImageExportSize);

        // The frame itself, and the mark of this installation only on success.
        auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
        ASSERT_EQ(importFrame(e->exported, false, item), QV_OK);
        EXPECT_EQ(item->frameNumber, 7u);
        EXPECT_EQ(item->pixels[0] & 0xFC, 7 & 0xFC);
        EXPECT_EQ(importFrame(e->exported, true, item) == QV_OK, r.end == QV_OK);
        std::free(item);
    }
}

TEST(AcquireFrames, UnsteadyFramesNeitherCountNorAreRated) {
    Acquire a;
    a.begin();
    for (uint32_t n = 1; n <= 5; ++n) a.frame(n, {17, 25, 40, true});
    EXPECT_EQ(a.h.parts.vask->calls, 0);
    for (uint32_t n = 6; n <= 7; ++n) a.frame(n, {24, 25, 40, true});
    // Two rated frames reach the punt limit; the unsteady ones did not count.
    const auto sensor = a.h.fakeSensor.received;
    EXPECT_EQ(std::count(sensor.begin(), sensor.end(), OPS_SEN_AGC_PUNT), 1);
}

// The punt budget of a transaction in which no frame is good enough.
struct PuntBudgetRow {
    int16_t controller;
    int ratedBeforePunt;
    int ratedAfterPunt;
};

class AcquireBudget : public ::testing::TestWithParam<PuntBudgetRow> {};

TEST_P(AcquireBudget, OnePuntThenBadImageWithTheLastFrame) {
    const PuntBudgetRow r = GetParam();
    Acquire a;
    a.h.post(SEN_OPS_GAIN_CONTROL_TYPE, r.controller);
    a.h.pump();
    a.begin();
    const Look poor{24, 25, 40, true};
    uint32_t n = 1;
    for (int i = 0; i < r.ratedBeforePunt; ++i) a.frame(n++, poor);
    ASSERT_EQ(a.h.fakeSensor.puntCount, 1);
    EXPECT_FALSE(a.end());

    // Frames from before the punt show the old count: they are skipped.
    a.h.fakeSensor.puntCount = 0;
    const int calls = a.h.parts.vask->calls;
    a.frame(n++, poor);
    a.frame(n++, poor);
    EXPECT_EQ(a.h.parts.vask->calls, calls);
    a.h.fakeSensor.puntCount = 1;

    for (int i = 0; i + 1 < r.ratedAfterPunt; ++i) a.frame(n++, poor);
    EXPECT_FALSE(a.end());
    a.frame(n, poor);
    const auto e = a.end();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, QV_BAD_IMAGE);
    ASSERT_TRUE(e->hasRecord);
    EXPECT_EQ(e->detail.quality, 40);
    auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
    ASSERT_EQ(importFrame(e->exported, false, item), QV_OK);
    EXPECT_EQ(item->frameNumber, n);
    std::free(item);
    EXPECT_EQ(a.h.fakeSensor.puntCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Controllers, AcquireBudget,
                         ::testing::Values(PuntBudgetRow{0, 2, 4}, PuntBudgetRow{2, 1, 3}));

// With the spoof check on, the accepted frame waits for the answer.
struct SpoofRow {
    const char* name;
    uintptr_t verdict;
    int16_t answerStatus;
    int16_t end;
    QVImageDetail detail;
};

TEST(AcquireSpoof, TheAnswerDecidesAndTheAcceptedFrameIsReturned) {
    const SpoofRow rows[] = {
        {"no spoof", 0, 0, QV_OK, {sizeof(QVImageDetail), 55, 0, QV_CORE_OK, 0, 7}},
        {"no answer in time", 1, QV_TIMEOUT, QV_BAD_IMAGE, {sizeof(QVImageDetail), 0, 0, 0, 0, 0}},
        {"spoof found", 1, 0, QV_BAD_IMAGE, {sizeof(QVImageDetail), 27, 0, QV_CORE_OK, 0, 7}},
    };
    for (const SpoofRow& r : rows) {
        SCOPED_TRACE(r.name);
        Acquire a;
        a.h.post(API_OPS_SET_SPOOF_LEVEL, 3);
        a.h.pump();
        a.begin();
        a.frame(9, {24, 25, 55, true});
        EXPECT_FALSE(a.end());
        EXPECT_EQ(a.mode(), QV_OPS_MODE_SPOOF_CHECK_WAIT);
        // A later, different frame arrives while the answer is awaited.
        a.frame(10, {24, 10, 90, true});
        a.h.fakeSensor.script.push_back({SensorStep::Kind::SpoofAnswer, uint32_t(r.verdict), r.answerStatus});
        ASSERT_TRUE(a.h.fakeSensor.play());
        a.h.pump();
        const auto e = a.end();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status, r.end);
        EXPECT_EQ(a.mode(), QV_OPS_MODE_IDLE);
        ASSERT_TRUE(e->hasRecord);
        EXPECT_EQ(e->detail.size, r.detail.size);
        EXPECT_EQ(e->detail.quality, r.detail.quality);
        EXPECT_EQ(e->detail.coreClass, r.detail.coreClass);
        EXPECT_EQ(e->detail.coreRow, r.detail.coreRow);
        auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
        ASSERT_EQ(importFrame(e->exported, false, item), QV_OK);
        EXPECT_EQ(item->frameNumber, 9u);
        EXPECT_EQ(item->pixels[100] & 0xFC, 9 & 0xFC);
        std::free(item);
    }
}

TEST(AcquireWhitening, OnlyWithRemoveBackgroundAndOnlyOutsideTheFinger) {
    CQVRegistryKey key{kQVOpsRegistryPath, HKEY_LOCAL_MACHINE};
    for (uint32_t remove : {0u, 1u}) {
        SCOPED_TRACE(remove);
        ASSERT_EQ(key.QVSetDWORD(static_cast<const char*>(nullptr), "OpsRemoveBackground", remove), QV_OK);
        Acquire a;
        a.begin();
        a.h.parts.segments[5] = SegmentValues{48, 40, 1, 10, 80, 0};  // a map without finger
        a.h.parts.vask->quality[5] = QVImageQuality{70, 80};
        a.h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(5, 96, 96, 250, 24, 0x40));
        a.h.pump();
        const auto e = a.end();
        ASSERT_TRUE(e);
        ASSERT_EQ(e->status, QV_OK);
        auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
        ASSERT_EQ(importFrame(e->exported, false, item), QV_OK);
        EXPECT_EQ(item->pixels[0] & 0xFC, remove ? 0xFC : 0x40);
        std::free(item);
    }
    key.QVDeleteValue("OpsRemoveBackground");
}

// Whether a second acquisition starts gain control again, by the tick its
// predecessor ended at and the time since.
struct GainRow {
    const char* name;
    uint32_t firstEnd;
    uint32_t after;
    bool beginsGain;
};

TEST(AcquireGain, ANewAcquisitionWithinHalfASecondKeepsTheGainSettings) {
    const GainRow rows[] = {
        {"just under half a second", 10000, 499, false},
        {"half a second", 10000, 500, true},
        {"soon after start of the tick count", 0x10, 0xF0, false},
        {"across the wrap, long enough", 0xFFFFFF00, 0x200, true},
        {"across the wrap, too soon", 0xFFFFFE00, 0x1F0, false},
    };
    for (const GainRow& r : rows) {
        SCOPED_TRACE(r.name);
        Acquire a;
        a.h.clock.advance(r.firstEnd);
        a.begin();
        a.frame(1, {24, 10, 80, true});
        ASSERT_TRUE(a.end());
        a.h.sensor();
        a.h.fakeSensor.received.clear();
        a.h.clock.advance(r.after);
        a.begin();
        a.h.sensor();
        const auto& got = a.h.fakeSensor.received;
        EXPECT_EQ(std::count(got.begin(), got.end(), OPS_SEN_BEGIN_AGC_TRANSACTION), r.beginsGain ? 1 : 0);
    }
}

TEST(AcquireGain, TheFirstAcquisitionAlwaysStartsGainControl) {
    Acquire a;
    a.h.clock.advance(100);
    a.begin();
    a.h.sensor();
    const auto& got = a.h.fakeSensor.received;
    EXPECT_EQ(std::count(got.begin(), got.end(), OPS_SEN_BEGIN_AGC_TRANSACTION), 1);
}

// A reply nobody waits for any more is flushed: a bad or coreless image
// rides with it as well as a good one (the leak shows under LSan).
TEST(AcquireReplyFlush, ADroppedReplyFreesItsImageWhateverItsStatus) {
    for (QVStatus status : {QV_OK, QV_BAD_IMAGE, QV_CORE_NOT_FOUND}) {
        CQVMsgQueue queue{kQVAPIResultMsgQueueMutex};
        auto* reply = static_cast<QVAcquireImageReply*>(std::calloc(1, sizeof(QVAcquireImageReply)));
        ASSERT_NE(reply, nullptr);
        reply->exportedItem = static_cast<uint8_t*>(std::malloc(kQVImageExportSize));
        reply->exportedLength = kQVImageExportSize;
        ASSERT_EQ(queue.QVPostNewMsg(OPS_API_END_ACQUIRE_IMAGE, status, 0, reply), QV_OK);
        QVThreadMsg* msg = queue.QVGetMsg();
        ASSERT_NE(msg, nullptr);
        svc::QVFreeResultMsg(msg);
    }
}

// The data collection sees each analysed frame once, as it came, under the
// transaction's own id; unsteady frames are never logged.
TEST(AcquireLog, EveryAnalysedFrameIsLoggedUnderTheTransactionsId) {
    Acquire a;
    a.begin();
    const RecordingPDC& pdc = *a.h.parts.pdc;
    EXPECT_EQ(pdc.newTids, 1u);
    a.frame(1, {10, 25, 0, true});   // unsteady
    a.frame(2, {24, 25, 40, true});  // rated, not good enough
    a.frame(3, {24, 40, 0, false});  // no core, too many bad blocks to rate
    a.frame(4, {24, 10, 30, true});  // accepted by its bad blocks
    ASSERT_TRUE(a.end());

    struct Expected {
        uint16_t frame;
        uint32_t sensorFrame;
        std::u16string result;
        uint16_t quality;
        QVPDCCore core;
    };
    const Expected expected[] = {
        {1, 2, u"GOOD_RFM_IMAGE", 40, {0, 7, QV_CORE_OK}},
        {2, 3, u"NO_CORE_IMAGE", 0, {-48, -48, QV_NO_CORE}},
        {2, 4, u"GOOD_RFM_IMAGE", 30, {0, 7, QV_CORE_OK}},
    };
    ASSERT_EQ(pdc.imageInfo.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const RecordingPDC::ImageInfo& logged = pdc.imageInfo[i];
        EXPECT_EQ(logged.tid, "000000000001");
        EXPECT_EQ(logged.view, 0);
        EXPECT_EQ(logged.frame, expected[i].frame);
        EXPECT_EQ(logged.sensorFrame, expected[i].sensorFrame);
        EXPECT_EQ(logged.operation, "ACQRIM");
        EXPECT_EQ(logged.result, expected[i].result);
        EXPECT_EQ(logged.quality.quality, expected[i].quality);
        EXPECT_EQ(logged.quality.content, 70);
        EXPECT_EQ(logged.core.x, expected[i].core.x);
        EXPECT_EQ(logged.core.y, expected[i].core.y);
        EXPECT_EQ(logged.core.coreClass, expected[i].core.coreClass);
        EXPECT_TRUE(logged.segmented);
        EXPECT_EQ(logged.pixels, std::vector<uint8_t>(96 * 96, uint8_t(expected[i].sensorFrame)));
    }

    // The next acquisition has an id of its own and counts its frames anew.
    a.begin();
    a.frame(5, {24, 10, 30, true});
    ASSERT_TRUE(a.end());
    ASSERT_EQ(pdc.imageInfo.size(), 4u);
    EXPECT_EQ(pdc.imageInfo[3].tid, "000000000002");
    EXPECT_EQ(pdc.imageInfo[3].frame, 0);
}

// With the background removed, the frame that ended the transaction is
// logged once as it came and once whitened, as the client gets it.
TEST(AcquireLog, AnAcceptedFrameIsAlsoLoggedWhitenedWhenTheBackgroundIsRemoved) {
    CQVRegistryKey key{kQVOpsRegistryPath, HKEY_LOCAL_MACHINE};
    ASSERT_EQ(key.QVSetDWORD(static_cast<const char*>(nullptr), "OpsRemoveBackground", 1), QV_OK);
    Acquire a;
    a.begin();
    a.h.parts.segments[6] = SegmentValues{48, 40, 1, 25, 80, 0};  // rated, not good enough
    a.h.parts.vask->quality[6] = QVImageQuality{70, 40};
    a.h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(6, 96, 96, 250, 24, 0x40));
    a.h.pump();
    a.h.parts.segments[7] = SegmentValues{48, 40, 1, 10, 80, 0};  // accepted
    a.h.parts.vask->quality[7] = QVImageQuality{70, 80};
    a.h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(7, 96, 96, 250, 24, 0x40));
    a.h.pump();
    key.QVDeleteValue("OpsRemoveBackground");
    ASSERT_TRUE(a.end());
    const auto& logged = a.h.parts.pdc->imageInfo;
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].sensorFrame, 6u);
    EXPECT_EQ(logged[0].pixels[0], 0x40);
    EXPECT_EQ(logged[1].sensorFrame, 7u);
    EXPECT_EQ(logged[1].pixels[0], 0x40);
    EXPECT_EQ(logged[2].sensorFrame, 7u);
    EXPECT_EQ(logged[2].pixels[0], 255);
}

}  // namespace
}  // namespace opstest
