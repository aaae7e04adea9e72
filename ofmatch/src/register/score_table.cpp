#include <array>
#include <cstddef>

#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "tuning.h"

namespace {

using Row = std::array<int8_t, kScoreTableColumns>;
using Table = std::array<Row, kScoreTableRows>;

// The three measured rows; every row decreases and ends in the marker after
// its cutoff, which lies at column 7 + row in all three.
constexpr int8_t kRow0[] = {31, 31, 27, 21, 11, -1, -16};
constexpr int8_t kRow10[] = {26, 25, 25, 24, 22, 20, 17, 14, 11, 7, 2, -3, -8, -14, -20, -27, -33};
constexpr int8_t kRow19[] = {22, 22, 22, 21, 21, 20, 19, 17, 16, 14, 12, 10, 8, 5, 2, 0, -3,
                             -7, -10, -14, -18, -22, -26, -30, -35, -39};

// A measured row continued past its cutoff along its last slope, so that a
// neighbouring row with a later cutoff has a value to interpolate toward.
template <std::size_t N>
constexpr int32_t Extended(const int8_t (&row)[N], int32_t column) {
    if (column < static_cast<int32_t>(N)) return row[column];
    const int32_t slope = row[N - 1] - row[N - 2];
    return row[N - 1] + slope * (column - static_cast<int32_t>(N - 1));
}

// The rows between the measured ones are not known; they are made as the
// smoothest fill that keeps what all three measured rows share: the cutoff
// at column 7 + row, and each column a linear blend (in the +128 domain of
// the interpolation below, halves upward) of the measured rows around it.
// The measured rows come out unchanged (their blend weight is whole), and
// every row decreases because it blends two decreasing rows. Values that
// would reach the marker are held one above it, so the marker only ever
// stands past the cutoff.
template <std::size_t N, std::size_t M>
constexpr Row Blend(const int8_t (&low)[N], const int8_t (&high)[M], int32_t weight, int32_t span, int32_t row) {
    Row out{};
    for (int32_t c = 0; c < kScoreTableColumns; ++c) {
        if (c >= 7 + row) {
            out[c] = kScoreTableMarker;
            continue;
        }
        const int32_t v =
            RoundDivHalfUp((Extended(low, c) + 128) * (span - weight) + (Extended(high, c) + 128) * weight, span) - 128;
        out[c] = static_cast<int8_t>(v < kScoreTableMarker + 1 ? kScoreTableMarker + 1 : v);
    }
    return out;
}

constexpr Table MakeTable() {
    Table t{};
    for (int32_t r = 0; r <= 10; ++r) t[r] = Blend(kRow0, kRow10, r, 10, r);
    for (int32_t r = 11; r < kScoreTableRows; ++r) t[r] = Blend(kRow10, kRow19, r - 10, 9, r);
    return t;
}

constexpr Table kTable = MakeTable();

const int16_t* RowScaleCurve(int32_t stage, int32_t is500dpi) {
    if (stage == 1) return is500dpi ? ofm::kRowScaleCoarse500 : ofm::kRowScaleCoarse;
    return is500dpi ? ofm::kRowScaleFine500 : ofm::kRowScaleFine;
}

}  // namespace

int8_t ScoreTableBase(int32_t row, int32_t column) {
    if (row < 0 || row >= kScoreTableRows || column < 0 || column >= kScoreTableColumns) return kScoreTableMarker;
    return kTable[row][column];
}

int32_t ScoreTableRowScale(int32_t sizeFigure, int32_t stage, int32_t is500dpi) {
    return InterpolateCurve(sizeFigure, RowScaleCurve(stage, is500dpi), 3);
}

// The position formula gives negative rows for fields just rougher than
// the smooth limit and row 20 just below the rough limit; both ends are
// clamped to the table, which agrees with the two end rules.
int32_t ScoreTableRowPosition(int32_t f, int32_t scale) {
    constexpr int32_t kLast = (kScoreTableRows - 1) * 15;
    if (f <= ofm::kSmoothRoughness) return 0;
    if (f >= ofm::kRoughRoughness) return kLast;
    const int32_t h = RoundDivHalfUp(f * scale - 16100, 161);
    const int32_t position = h - 7;
    return position < 0 ? 0 : position > kLast ? kLast : position;
}

void BuildScoreTable(int32_t rowPosition, int32_t stage, int32_t is500dpi, ScoreTable* table) {
    const int32_t e = rowPosition / 15;
    const int32_t w = rowPosition % 15;
    const int32_t next = e + 1 < kScoreTableRows ? e + 1 : kScoreTableRows - 1;
    table->noMatch = stage == 1 ? ofm::kNoMatchCoarse : is500dpi ? ofm::kNoMatchFine500 : ofm::kNoMatchFine;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t d = i < 256 - i ? i : 256 - i;
        int32_t score = kScoreTableMarker;
        if (d < kScoreTableColumns)
            score = RoundDivHalfUp((kTable[e][d] + 128) * (15 - w) + (kTable[next][d] + 128) * w, 15) - 128;
        table->scores[i] = static_cast<int8_t>(score < kScoreTableMarker + 1 ? table->noMatch : score);
    }
    table->bonus = static_cast<int16_t>(RoundDivHalfUp(2 * (kTable[e][0] * (15 - w) + kTable[next][0] * w), 15));
}
