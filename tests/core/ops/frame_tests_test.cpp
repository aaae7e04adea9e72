// The thresholds from the registry and the frame tests the transactions share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "access.h"
#include "core/registry/registry_key.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

struct SettingRow {
    const char* name;
    uint32_t fallback;
};

constexpr SettingRow kSettings[] = {
    {"Ops100*FARPct", 100},
    {"OpsEarlyOutQuality", 65},
    {"OpsAcquireImageQuality", 50},
    {"OpsAGCStabilityToComputeRF", 18},
    {"OpsAGCStabilityToRunMatcher", 20},
    {"OpsAGCStabilityToReportDampness", 6},
    {"OpsEarlyOutBadBlockPct", 20},
    {"OpsBadBlockPctToRunMatcher", 30},
    {"OpsBadBlockPctToReportDampness", 10},
    {"OpsLowCoreBelowCenterPct", 50},
    {"OpsRemoveBackground", 0},
};

class OpsSettings : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SettingRow& row : kSettings) key.QVDeleteValue(row.name);
    }
    void TearDown() override { SetUp(); }
    CQVRegistryKey key{kQVOpsRegistryPath, HKEY_LOCAL_MACHINE};
};

TEST_F(OpsSettings, MissingValuesAreWrittenBackWithTheirDefaults) {
    OpsHarness h;
    for (const SettingRow& row : kSettings) {
        uint32_t stored = 0xDEADBEEF;
        EXPECT_EQ(key.QVQueryDWORD(static_cast<const char*>(nullptr), row.name, &stored), QV_OK) << row.name;
        EXPECT_EQ(stored, row.fallback) << row.name;
    }
    const QVOpsSettings& s = h.mgr().QVSettings();
    EXPECT_EQ(s.earlyOutQuality, 65);
    EXPECT_EQ(s.stabilityToComputeRF, 18);
    EXPECT_EQ(s.lowCoreBelowCenterPct, 50);
    EXPECT_EQ(s.removeBackground, 0u);
    EXPECT_EQ(Access::matchParams(h.mgr()).farLimit, 100);
}

TEST_F(OpsSettings, StoredValuesAreKeptAndHeldAsTheManagerHoldsThem) {
    struct Row {
        const char* name;
        uint32_t stored;
        uint32_t QVOpsSettings::*wide;
        uint16_t QVOpsSettings::*narrow;
        uint32_t held;
    } rows[] = {
        {"OpsEarlyOutQuality", 0x10041, nullptr, &QVOpsSettings::earlyOutQuality, 65},  // low 16 bits
        {"OpsBadBlockPctToRunMatcher", 45, nullptr, &QVOpsSettings::badBlockPctToRunMatcher, 45},
        {"OpsRemoveBackground", 0x10000, &QVOpsSettings::removeBackground, nullptr, 0x10000},  // all 32
        {"Ops100*FARPct", 250, nullptr, &QVOpsSettings::far100Pct, 250},
    };
    for (const Row& row : rows)
        ASSERT_EQ(key.QVSetDWORD(static_cast<const char*>(nullptr), row.name, row.stored), QV_OK);
    OpsHarness h;
    for (const Row& row : rows) {
        const QVOpsSettings& s = h.mgr().QVSettings();
        EXPECT_EQ(row.wide ? s.*row.wide : s.*row.narrow, row.held) << row.name;
        uint32_t stored = 0;
        ASSERT_EQ(key.QVQueryDWORD(static_cast<const char*>(nullptr), row.name, &stored), QV_OK);
        EXPECT_EQ(stored, row.stored) << row.name;
    }
    EXPECT_EQ(Access::matchParams(h.mgr()).farLimit, 250);
    EXPECT_EQ(h.mgr().QVEarlyOutQualityAchieved({0, 64}), 0);
    EXPECT_EQ(h.mgr().QVEarlyOutQualityAchieved({0, 65}), 1);
}

struct DetailRow {
    int32_t column;
    int32_t row;
    uint16_t width;
    uint16_t height;
    int32_t coreClass;
    int16_t columnOffset;
    int16_t rowOffset;
};

class ImageDetail : public ::testing::TestWithParam<DetailRow> {};

TEST_P(ImageDetail, ClassAndOffsetsFromTheCorePosition) {
    const DetailRow r = GetParam();
    OpsHarness h;
    QVImageDetail detail{0, 77, 0, 9, 9, 9};
    h.mgr().QVSetImageDetail(&detail, r.column, r.row, r.width, r.height);
    EXPECT_EQ(detail.size, 16u);
    EXPECT_EQ(detail.quality, 77);
    EXPECT_EQ(detail.coreClass, r.coreClass);
    EXPECT_EQ(detail.coreColumn, r.columnOffset);
    EXPECT_EQ(detail.coreRow, r.rowOffset);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageDetail,
                         ::testing::Values(
                             // 128 rows: 51, exactly 50 and 48 percent below the centre.
                             DetailRow{64, 96, 128, 128, QV_CORE_TOO_LOW, 0, -33},
                             DetailRow{64, 95, 128, 128, QV_CORE_TOO_LOW, 0, -32},
                             DetailRow{70, 94, 128, 128, QV_CORE_OK, 6, -31},
                             // 96 rows: 52, 50 and 47 percent.
                             DetailRow{48, 72, 96, 96, QV_CORE_TOO_LOW, 0, -25},
                             DetailRow{48, 71, 96, 96, QV_CORE_TOO_LOW, 0, -24},
                             DetailRow{30, 70, 96, 96, QV_CORE_OK, -18, -23},
                             // Above the centre: a negative percentage.
                             DetailRow{40, 10, 96, 96, QV_CORE_OK, -8, 37},
                             // Row or column 0 or less: no core.
                             DetailRow{0, 50, 128, 128, QV_NO_CORE, -64, -64},
                             DetailRow{50, 0, 96, 96, QV_NO_CORE, -48, -48},
                             DetailRow{-1, -1, 96, 96, QV_NO_CORE, -48, -48}));

struct ClassifyRow {
    uint16_t mode;
    SegmentValues segment;
    int32_t result;
    const char16_t* tag;
    uint16_t prompt;  // going in as 3
};

class ClassifyImage : public ::testing::TestWithParam<ClassifyRow> {};

TEST_P(ClassifyImage, TagAndResult) {
    const ClassifyRow r = GetParam();
    OpsHarness h;
    FakeSegmenter segmenter(r.segment, 24 * 24);
    uint16_t prompt = 3;
    char16_t tag[kQVImageTagChars];
    std::fill(std::begin(tag), std::end(tag), u'#');
    EXPECT_EQ(h.mgr().QVClassifyImage(r.mode, &segmenter, prompt, tag, kQVImageTagChars), r.result);
    EXPECT_EQ(std::u16string(tag), r.tag);
    EXPECT_EQ(prompt, r.prompt);
}

constexpr SegmentValues kCore31{40, 40, 1, 31, 80};
constexpr SegmentValues kCore30{40, 40, 1, 30, 80};

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyImage,
    ::testing::Values(ClassifyRow{QV_OPS_MODE_ACQUIRE_IMAGE, {40, 40, 0, 0, 80}, 0, u"NO_CORE_IMAGE", 10},
                      // A failed search may leave -1 as the position.
                      ClassifyRow{QV_OPS_MODE_VERIFY, {-1, -1, 1, 0, 80}, 0, u"NO_CORE_IMAGE", 10},
                      ClassifyRow{QV_OPS_MODE_IDLE, {0, 0, 0, 50, 80}, 0, u"NO_CORE_IMAGE", 10},
                      ClassifyRow{QV_OPS_MODE_ENROLL, kCore31, 0, u"BAD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_VERIFY, kCore31, 0, u"BAD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_IDENTIFY, kCore31, 0, u"BAD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_VALIDATE_ID, kCore31, 0, u"BAD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_ACQUIRE_IMAGE, kCore31, 0, u"BAD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_ACQUIRE_IMAGE, kCore30, 1, u"GOOD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_IDLE, kCore31, 1, u"GOOD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG, kCore31, 1, u"GOOD_RFM_IMAGE", 3},
                      ClassifyRow{QV_OPS_MODE_SPOOF_CHECK_WAIT, kCore31, 1, u"GOOD_RFM_IMAGE", 3}));

TEST(ClassifyImage, WithoutASegmenterThereIsNoCoreAndATagIsCutToItsBuffer) {
    OpsHarness h;
    uint16_t prompt = 0;
    char16_t tag[5] = {u'#', u'#', u'#', u'#', u'#'};
    char16_t guard = u'#';
    EXPECT_EQ(h.mgr().QVClassifyImage(QV_OPS_MODE_VERIFY, nullptr, prompt, tag, 4), 0);
    EXPECT_EQ(std::u16string(tag), u"NO_");
    EXPECT_EQ(tag[4], u'#');
    EXPECT_EQ(prompt, 10);
    EXPECT_EQ(h.mgr().QVClassifyImage(QV_OPS_MODE_VERIFY, nullptr, prompt, &guard, 0), 0);
    EXPECT_EQ(guard, u'#');
}

TEST(EarlyOutQuality, ReachedFromTheSettingOn) {
    OpsHarness h;
    EXPECT_EQ(h.mgr().QVEarlyOutQualityAchieved({100, 64}), 0);
    EXPECT_EQ(h.mgr().QVEarlyOutQualityAchieved({0, 65}), 1);
    EXPECT_EQ(h.mgr().QVEarlyOutQualityAchieved({0, 65535}), 1);
}

TEST(MoistPct, ReportedOnlyFromBothLimitsOn) {
    struct Row {
        int16_t stability;
        int16_t badBlocks;
        bool sent;
    } rows[] = {{5, 9, false}, {5, 10, false}, {6, 9, false}, {6, 10, true}, {40, 80, true}, {-3, 50, false}};
    for (const Row& r : rows) {
        OpsHarness h;
        h.mgr().QVSendMoistPct(r.stability, r.badBlocks, 99, 0x07, 0x3A);
        const auto sensor = h.sensor();
        SCOPED_TRACE(::testing::Message() << "stability " << r.stability << " bad " << r.badBlocks);
        ASSERT_EQ(sensor.size(), r.sent ? 1u : 0u);
        if (!r.sent) continue;
        EXPECT_EQ(sensor[0].number, OPS_SEN_MOIST_PCT);
        EXPECT_EQ(sensor[0].status, r.badBlocks);
        EXPECT_EQ(sensor[0].parameter, 0x3A07u);
        EXPECT_EQ(sensor[0].data, nullptr);
    }
}

TEST(MoistPct, OnlyTheLatestReportWaits) {
    OpsHarness h;
    h.mgr().QVSendMoistPct(20, 15, 0, 1, 2);
    h.mgr().QVSendMoistPct(20, 25, 0, 3, 4);
    const auto sensor = h.sensor();
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_EQ(sensor[0].status, 25);
    EXPECT_EQ(sensor[0].parameter, 4u * 256 + 3);
}

TEST(FrameGate, AnalysisAndMatcherFromStabilityAndBadBlocks) {
    struct Row {
        int16_t stability;
        int16_t badBlocks;
        bool analysed;
        bool matcher;
    } rows[] = {
        {17, 0, false, false}, {18, 0, true, false},  {19, 30, true, false}, {20, 30, true, true},
        {20, 31, true, false}, {31, 31, true, false}, {32, 60, true, true},  {40, 100, true, true},
    };
    OpsHarness h;
    for (const Row& r : rows) {
        std::unique_ptr<QVImageItem, decltype(&std::free)> item(newImageItem(1, 96, 96, 250, r.stability), &std::free);
        EXPECT_EQ(h.mgr().QVFrameAnalysed(*item), r.analysed) << r.stability << " " << r.badBlocks;
        EXPECT_EQ(h.mgr().QVMatcherMayRun(*item, r.badBlocks), r.matcher) << r.stability << " " << r.badBlocks;
    }
}

TEST(FrameGate, NoMatcherWhileAPuntIsAwaited) {
    OpsHarness h;
    std::unique_ptr<QVImageItem, decltype(&std::free)> item(newImageItem(1, 96, 96, 250, 40), &std::free);
    item->agcPuntCount = 3;
    h.mgr().QVRequestAGCPunt(*item);
    EXPECT_FALSE(h.mgr().QVMatcherMayRun(*item, 0));
    item->agcPuntCount = 4;
    EXPECT_TRUE(h.mgr().QVMatcherMayRun(*item, 0));
}

}  // namespace
}  // namespace opstest
