#include <gtest/gtest.h>

#include "matcher/score_table.h"

namespace {

constexpr QVMatcherKind kCombo = QVMatcherKind::Combo;
constexpr QVMatcherKind kVask = QVMatcherKind::Vask;
constexpr QVMatcherKind kM2 = QVMatcherKind::M2;

uint16_t farThreshold(QVMatcherKind kind, float far) { return QVScoreThreshold(QVFARToScore(QVGetScoreTable(kind), far)); }
uint16_t frrThreshold(QVMatcherKind kind, float frr) { return QVScoreThreshold(QVFRRToScore(QVGetScoreTable(kind), frr)); }

TEST(ScoreTable, RowCounts) {
    EXPECT_EQ(QVGetScoreTable(kCombo).count, 25u);
    EXPECT_EQ(QVGetScoreTable(kVask).count, 16u);
    EXPECT_EQ(QVGetScoreTable(kM2).count, 30u);
}

// The Vask rows hold the library's figure; its thresholds are that figure
// times 100 in single precision. Each of these Vask cases comes out one lower
// when the same sum is done in double precision.
TEST(ScoreTable, FarLimitsGiveThresholds) {
    const struct {
        QVMatcherKind kind;
        float far;
        uint16_t threshold;
    } cases[] = {
        {kCombo, 100, 142},  {kVask, 100, 60},   {kM2, 100, 156},                       // the default limit
        {kCombo, 0, 250},    {kVask, 0, 140},    {kM2, 0, 300},                         // early stop of the searches
        {kVask, 10, 70},     {kVask, 3, 90},     {kVask, 1000, 35},
        {kCombo, 39119, 10}, {kCombo, 60000, 10}, {kVask, 10000, 0}, {kM2, 5000, 10},  // at or beyond the first row
        {kCombo, 1, 195},    {kM2, 1, 225},
    };
    for (const auto& c : cases)
        EXPECT_EQ(farThreshold(c.kind, c.far), c.threshold) << int(c.kind) << " FAR " << c.far;
}

TEST(ScoreTable, SinglePrecisionCasesDifferInDouble) {
    // 1.4 * 100, the early-stop score of the Vask searches.
    const float figure = QVGetScoreTable(kVask).rows[15].score;
    EXPECT_EQ(static_cast<uint16_t>(figure * 100.0f), 140);
    EXPECT_EQ(static_cast<uint16_t>(double{figure} * 100.0), 139);
}

TEST(ScoreTable, FrrLimitsGiveThresholds) {
    const struct {
        QVMatcherKind kind;
        float frr;
        uint16_t threshold;
    } cases[] = {
        {kCombo, 1000, 10}, {kCombo, 30000, 250}, {kCombo, 5000, 71}, {kM2, 694, 10},
        {kM2, 1000, 113},   {kM2, 9000, 300},     {kVask, 0, 0},      {kVask, 10000, 140},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frrThreshold(c.kind, c.frr), c.threshold) << int(c.kind) << " FRR " << c.frr;
}

TEST(ScoreTable, ScoresGiveRates) {
    const struct {
        QVMatcherKind kind;
        float score;
        uint16_t far, frr;
    } cases[] = {
        {kCombo, 0, 39119, 1787},   {kCombo, 10, 39119, 1787},  {kCombo, 140, 107, 9773},
        {kCombo, 145, 91, 10310},   // FAR truncated from 91, FRR rounded up from 10309.5
        {kCombo, 250, 0, 27771},    {kCombo, 400, 0, 27771},    {kM2, 155, 106, 1852},
        {kM2, 5, 4540, 694},        {kVask, 0, 10000, 0},       {kVask, 60, 100, 390},
        {kVask, 140, 0, 10000},     {kVask, 200, 0, 10000},
    };
    for (const auto& c : cases) {
        uint16_t far = 1, frr = 1;
        QVScoreToFARFRR(QVGetScoreTable(c.kind), c.score, &far, &frr);
        EXPECT_EQ(far, c.far) << int(c.kind) << " score " << c.score;
        EXPECT_EQ(frr, c.frr) << int(c.kind) << " score " << c.score;
    }
}

TEST(ScoreTable, ThresholdsAreTruncatedIntoSixteenBits) {
    EXPECT_EQ(QVScoreThreshold(142.19f), 142);
    EXPECT_EQ(QVScoreThreshold(-3), 0);
    EXPECT_EQ(QVScoreThreshold(70000), 65535);
}

}  // namespace
