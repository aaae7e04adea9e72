#include <gtest/gtest.h>

#include <vector>

#include "ofmatch/register.h"

namespace {

// The measured rows come out of the table unchanged.
TEST(ScoreTable, KeepsTheMeasuredRows) {
    const std::vector<int> rows[3] = {
        {31, 31, 27, 21, 11, -1, -16},
        {26, 25, 25, 24, 22, 20, 17, 14, 11, 7, 2, -3, -8, -14, -20, -27, -33},
        {22, 22, 22, 21, 21, 20, 19, 17, 16, 14, 12, 10, 8, 5, 2, 0, -3, -7, -10, -14, -18, -22, -26, -30, -35, -39},
    };
    const int index[3] = {0, 10, 19};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < kScoreTableColumns; ++c) {
            const int expected = c < static_cast<int>(rows[k].size()) ? rows[k][c] : -52;
            EXPECT_EQ(ScoreTableBase(index[k], c), expected) << "row " << index[k] << " column " << c;
        }
}

// Every row decreases, holds real scores up to column 6 + row and the
// marker after it, and rougher rows are flatter at the top.
TEST(ScoreTable, EveryRowDecreasesToItsCutoff) {
    for (int r = 0; r < kScoreTableRows; ++r) {
        for (int c = 0; c < kScoreTableColumns; ++c) {
            EXPECT_EQ(ScoreTableBase(r, c) == -52, c >= 7 + r) << r << "," << c;
            if (c > 0) {
                EXPECT_LE(ScoreTableBase(r, c), ScoreTableBase(r, c - 1)) << r << "," << c;
            }
        }
        if (r > 0) {
            EXPECT_LE(ScoreTableBase(r, 0), ScoreTableBase(r - 1, 0));
        }
    }
}

// The row position stays on the table at both ends of the roughness range,
// where the formula alone would leave it.
TEST(ScoreTable, RowPositionIsClampedToTheTable) {
    struct Case {
        int32_t f, scale, position;
    };
    const Case cases[] = {
        {0, 150, 0},     {100, 167, 0},   {101, 135, 0},     {120, 135, 0},
        {200, 161, 93},  {250, 150, 126}, {399, 167, 19 * 15}, {400, 135, 19 * 15},
        {5000, 140, 19 * 15},
    };
    for (const Case& k : cases) EXPECT_EQ(ScoreTableRowPosition(k.f, k.scale), k.position) << k.f << " " << k.scale;
    // h = round((200 x 161 - 16100) / 161) = 100, position 93 = row 6, 3/15.
    EXPECT_EQ(ScoreTableRowScale(16, 1, 0), 157);
    EXPECT_EQ(ScoreTableRowScale(20, 1, 0), 162);
    EXPECT_EQ(ScoreTableRowScale(40, 2, 0), 155);
    EXPECT_EQ(ScoreTableRowScale(24, 2, 1), 143);
    EXPECT_EQ(ScoreTableRowScale(30, 1, 1), 147);
}

// Differences fold (i and 256 - i score alike), scores below -51 become the
// stage's no-match score, and a whole row gives its own scores and twice
// its top score as the bonus.
TEST(ScoreTable, EntriesFoldAndTakeTheStagesNoMatchScore) {
    struct Case {
        int32_t stage, is500dpi, noMatch;
    };
    for (const Case k : {Case{1, 0, -52}, Case{2, 0, -58}, Case{2, 1, -56}, Case{1, 1, -52}}) {
        ScoreTable t;
        BuildScoreTable(10 * 15, k.stage, k.is500dpi, &t);
        EXPECT_EQ(t.noMatch, k.noMatch);
        EXPECT_EQ(t.bonus, 52);
        for (int i = 0; i < 256; ++i) {
            const int d = i < 256 - i ? i : 256 - i;
            const int expected = d < 17 ? ScoreTableBase(10, d) : k.noMatch;
            EXPECT_EQ(t.scores[i], expected) << i;
        }
    }
    // Between rows: a third of the way from row 0 to row 1 (in the +128
    // domain, halves upward).
    ScoreTable t;
    BuildScoreTable(5, 1, 0, &t);
    for (int d = 0; d < 8; ++d) {
        const int a = ScoreTableBase(0, d) + 128, b = ScoreTableBase(1, d) + 128;
        const int blended = (a * 10 + b * 5 + 7) / 15 - 128;
        EXPECT_EQ(t.scores[d], blended < -51 ? -52 : blended) << d;
    }
    EXPECT_EQ(t.bonus, (2 * (ScoreTableBase(0, 0) * 10 + ScoreTableBase(1, 0) * 5) + 7) / 15);
}

}  // namespace
