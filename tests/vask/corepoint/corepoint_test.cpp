#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ofmatch/coreangles.h"
#include "ofmatch/orientation.h"
#include "patterns/patterns.h"
#include "vask/arrays.h"
#include "vask/corepoint.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A core angle field in the two-dimensional form the search takes.
class Field {
public:
    Field(int columns, int rows, int16_t fill = kCoreFieldBackground) : columns_(columns), rows_(rows) {
        table_ = Alloc2DArray(nullptr, columns, rows, kArrayInt16);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) at(r, c) = fill;
    }
    ~Field() { Free2DArray(table_); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    int16_t& at(int r, int c) { return static_cast<int16_t*>(table_[r])[c]; }
    int16_t** rows() { return reinterpret_cast<int16_t**>(table_); }
    int columns() const { return columns_; }
    int rowCount() const { return rows_; }

    // Converts map angles and marks the way the segmentation does, with the
    // outer ring set to background before the search reads it.
    void Take(const std::vector<int16_t>& marks, const std::vector<int16_t>& angles) {
        std::vector<int16_t> field(columns_ * rows_, kCoreFieldBackground);
        OrientationToCoreAngles(marks.data(), angles.data(), field.data(), static_cast<int16_t>(columns_),
                                static_cast<int16_t>(rows_));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < columns_; ++c) at(r, c) = field[r * columns_ + c];
    }

private:
    int columns_;
    int rows_;
    void** table_;
};

// The field of a direction function sampled at the block centres.
void FillFromDirections(Field& f, const std::function<double(double, double)>& direction) {
    const int n = f.columns() * f.rowCount();
    std::vector<int16_t> marks(n, kForegroundMark), angles(n);
    for (int r = 0; r < f.rowCount(); ++r)
        for (int c = 0; c < f.columns(); ++c)
            angles[r * f.columns() + c] = static_cast<int16_t>(patterns::MapAngleOf(direction(4 * c + 1.5, 4 * r + 1.5)));
    f.Take(marks, angles);
}

// The field of an image through the block orientation chain.
void FillFromImage(Field& f, const std::vector<uint8_t>& pixels, int side) {
    const int n = f.columns() * f.rowCount();
    std::vector<int16_t> coherence(n), angles(n);
    std::vector<uint16_t> energy(n);
    ASSERT_EQ(ComputeBlockOrientation(pixels.data(), side, side, 0, coherence.data(), angles.data(), energy.data()), 0);
    ASSERT_EQ(SmoothBlockOrientationDefault(coherence.data(), angles.data(), f.columns(), f.rowCount(), 0), 0);
    f.Take(coherence, angles);
}

struct Result {
    int32_t found, x, y, maxSum, maxContrast;
};

Result Search(Field& f) {
    Result r{0, -99, -99, 0, 0};
    r.found = FindCorePoint(f.rows(), &r.maxSum, &r.maxContrast, f.columns(), f.rowCount(), &r.x, &r.y);
    return r;
}

void ExpectCoreNear(const Result& r, patterns::Point core, const char* what, int side) {
    ASSERT_EQ(r.found, 1) << what << " " << side << " at " << core.x << "," << core.y;
    EXPECT_LE(std::abs(r.x - core.x), 4) << what << " " << side << " at " << core.x << "," << core.y << ": " << r.x;
    EXPECT_LE(std::abs(r.y - core.y), 4) << what << " " << side << " at " << core.x << "," << core.y << ": " << r.y;
}

TEST(FindCorePoint, BackgroundOnlyFindsNothingAndLeavesThePositionAlone) {
    Field f(32, 32);
    const Result r = Search(f);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.x, -99);
    EXPECT_EQ(r.y, -99);
    EXPECT_EQ(r.maxSum, 160);
    EXPECT_EQ(r.maxContrast, 80);
}

TEST(FindCorePoint, ArchHasNoCore) {
    Field f(32, 32);
    FillFromDirections(f, [](double x, double y) {
        const double slope = -0.6 * (x - 64) / 30 * std::exp(-(x - 64) * (x - 64) / 900.0) * (1 - y / 200);
        return std::atan(slope);
    });
    const Result r = Search(f);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.maxContrast, 80);
}

TEST(FindCorePoint, AnalyticFieldsAtBothGeometries) {
    for (int side : {96, 128}) {
        for (double dx : {-10.0, 0.0, 9.0})
            for (double dy : {-12.0, 0.0, 8.0}) {
                const patterns::Point core{side / 2.0 + dx, side / 2.0 + dy};
                Field loop(side / 4, side / 4), whorl(side / 4, side / 4);
                FillFromDirections(loop, patterns::Loop(core, 5).direction);
                ExpectCoreNear(Search(loop), core, "loop", side);
                FillFromDirections(whorl, patterns::Whorl(core, 5).direction);
                ExpectCoreNear(Search(whorl), core, "whorl", side);
            }
        // Zero-pole loops with the delta below the core, the loop leaning
        // up to 20 degrees either way.
        for (double lean : {-20.0, -10.0, 0.0, 10.0, 20.0}) {
            const patterns::Point core{side / 2.0, side / 2.0 - 6};
            const double a = lean * kPi / 180;
            const patterns::Point delta{core.x + 40 * std::sin(a), core.y + 40 * std::cos(a)};
            Field f(side / 4, side / 4);
            FillFromDirections(f, patterns::ZeroPole({core}, {delta}));
            ExpectCoreNear(Search(f), core, "zero-pole loop", side);
        }
    }
}

TEST(FindCorePoint, RenderedLoopsAndWhorlsThroughTheOrientationChain) {
    // 250-dpi ridge period; the ring of the field is background, as the
    // segmentation hands it over.
    for (int side : {96, 128})
        for (double dx : {-10.0, 0.0, 9.0})
            for (double dy : {-12.0, 0.0, 8.0}) {
                const patterns::Point core{side / 2.0 + dx, side / 2.0 + dy};
                Field loop(side / 4, side / 4), whorl(side / 4, side / 4);
                FillFromImage(loop, patterns::Render(patterns::Loop(core, 5), side, side, 90, 30, 5), side);
                ExpectCoreNear(Search(loop), core, "loop image", side);
                FillFromImage(whorl, patterns::Render(patterns::Whorl(core, 5), side, side, 90, 30, 6), side);
                ExpectCoreNear(Search(whorl), core, "whorl image", side);
            }
}

// Rows of the repeating jump pattern 600, 500, 300 | -300, -500, -600: one
// candidate every 6 columns, starting at column phase + 2.
void FillJumps(Field& f, int phase) {
    const int16_t pattern[6] = {600, 500, 300, -300, -500, -600};
    for (int r = 0; r < f.rowCount(); ++r)
        for (int c = 0; c < f.columns(); ++c) f.at(r, c) = pattern[((c - phase) % 6 + 6) % 6];
}

TEST(FindCoreCandidates, KeepsAtMostOneHundred) {
    Field f(36, 36);
    FillJumps(f, 0);  // jumps at columns 8, 14, 20, 26, 32 of rows 3..32: 150 of them
    CoreCandidates* table = AllocCoreCandidates();
    ASSERT_NE(table, nullptr);
    int32_t last = -1, maxSum = 160, maxContrast = 80;
    ASSERT_EQ(FindCoreCandidates(f.rows(), 36, 36, table, &last, 32, 32, 3, 3, &maxSum, &maxContrast), 1);
    EXPECT_EQ(last, kMaxCoreCandidates - 1);
    EXPECT_EQ(table->row[99], 3 + 99 / 5);
    EXPECT_EQ(table->column[99], 8 + 6 * (99 % 5));
    EXPECT_EQ(table->fourSum[0], 1600);
    EXPECT_EQ(table->patternScore[0], 10);
    EXPECT_EQ(table->jumpRows[0], 2);
    EXPECT_EQ(table->jumpColumnBelow[0], 8);
    EXPECT_EQ(maxSum, 1600);
    FreeCoreCandidates(table);
}

// A field inside a larger frame: the frame's border either repeats the
// jump pattern or is background. Every row is an allocation of its own, so
// that under the sanitizers a read past a row's end fails as well.
class FramedField {
public:
    static constexpr int kBorder = 6;
    FramedField(int columns, int rows, int phase, bool lastColumnBackground, bool poisonBorder) {
        const int16_t pattern[6] = {600, 500, 300, -300, -500, -600};
        for (int r = -kBorder; r < rows + kBorder; ++r) {
            storage_.emplace_back(columns + 2 * kBorder);
            for (int c = -kBorder; c < columns + kBorder; ++c) {
                const bool inside = r >= 0 && r < rows && c >= 0 && c < columns;
                const int16_t jump = pattern[((c - phase) % 6 + 6) % 6];
                storage_.back()[c + kBorder] = inside || poisonBorder ? jump : kCoreFieldBackground;
            }
            if (lastColumnBackground && r >= 0 && r < rows) storage_.back()[columns - 1 + kBorder] = kCoreFieldBackground;
        }
        for (auto& row : storage_) table_.push_back(row.data() + kBorder);
    }
    int16_t** rows() { return table_.data() + kBorder; }

private:
    std::vector<std::vector<int16_t>> storage_;
    std::vector<int16_t*> table_;
};

// Everything the stages record about the candidates of a field.
std::vector<int32_t> CandidateRecord(FramedField& f, int columns, int rows) {
    CoreCandidates* t = AllocCoreCandidates();
    int32_t last = -1, maxSum = 160, maxContrast = 80, x = -99, y = -99;
    std::vector<int32_t> out;
    if (FindCoreCandidates(f.rows(), columns, rows, t, &last, rows - 4, columns - 4, 3, 3, &maxSum, &maxContrast))
        out.push_back(SelectCoreCandidate(f.rows(), columns, rows, t, last, rows - 4, 3, &x, &y));
    for (int32_t v : {last, maxSum, maxContrast, x, y}) out.push_back(v);
    for (int32_t i = 0; i <= last; ++i)
        for (int32_t v : {int32_t{t->strong[i]}, int32_t{t->row[i]}, int32_t{t->column[i]}, t->centreSum[i],
                          t->fourSum[i], int32_t{t->patternScore[i]}, int32_t{t->jumpRows[i]},
                          int32_t{t->jumpColumnBelow[i]}, t->horizontalSum[i], int32_t{t->rejected[i]},
                          t->diffBelow[i], t->maxBelow[i], t->minBelow[i], int32_t{t->j[i]}, int32_t{t->n[i]},
                          int32_t{t->k[i]}, int32_t{t->t[i]}, int32_t{t->e[i]}})
            out.push_back(v);
    FreeCoreCandidates(t);
    return out;
}

TEST(FindCorePoint, CandidatesAtTheFieldEdgesReadOnlyInsideIt) {
    // Jumps at columns 3 and columns - 4 make the search look up to four
    // blocks past both edges. A read outside the field would meet the jumps
    // of the poisoned border, so everything the search records must be what
    // it records with a background border.
    for (int phase : {1, 0})
        for (bool lastColumnBackground : {true, false}) {
            FramedField poisoned(36, 36, phase, lastColumnBackground, true);
            FramedField clean(36, 36, phase, lastColumnBackground, false);
            const std::vector<int32_t> expected = CandidateRecord(clean, 36, 36);
            ASSERT_GT(expected.size(), 6u) << phase;
            EXPECT_EQ(CandidateRecord(poisoned, 36, 36), expected) << phase << " " << lastColumnBackground;
            Result r{0, -99, -99, 0, 0};
            r.found = FindCorePoint(poisoned.rows(), &r.maxSum, &r.maxContrast, 36, 36, &r.x, &r.y);
            EXPECT_GE(r.maxSum, 1600);
        }
}

// Candidates of a loop or whorl field around (64, 64) for the selection
// cases below. Both give a vertical run in rows 11..15 of column 15, the
// lowest three strong.
struct FieldCandidates {
    Field field{32, 32};
    CoreCandidates* table = AllocCoreCandidates();
    int32_t last = -1;
    explicit FieldCandidates(const patterns::Pattern& p) {
        FillFromDirections(field, p.direction);
        int32_t maxSum = 160, maxContrast = 80;
        FindCoreCandidates(field.rows(), 32, 32, table, &last, 28, 28, 3, 3, &maxSum, &maxContrast);
    }
    ~FieldCandidates() { FreeCoreCandidates(table); }
    // The two lowest strong candidates made weak and the lowest's u
    // lowered: the walk's first pass (row 13) then has two candidates
    // adjacent below it, and the run scan decides instead of the walk.
    void MakeRun() {
        table->strong[3] = table->strong[4] = 0;
        table->fourSum[4] = 2800;
    }
    Result Select() {
        Result r{0, -99, -99, 0, 0};
        r.found = SelectCoreCandidate(field.rows(), 32, 32, table, last, 28, 3, &r.x, &r.y);
        return r;
    }
};

const patterns::Pattern kLoop = patterns::Loop({64, 64}, 5);
const patterns::Pattern kWhorl = patterns::Whorl({64, 64}, 5);

TEST(SelectCoreCandidate, LoneStrongCandidate) {
    FieldCandidates lone(kLoop);
    ASSERT_EQ(lone.last, 4);
    for (int i = 0; i <= 4; ++i) {
        ASSERT_EQ(lone.table->row[i], 11 + i);
        ASSERT_EQ(lone.table->column[i], 15);
        ASSERT_EQ(lone.table->strong[i], i >= 2);
    }
    const Result a = lone.Select();
    EXPECT_EQ(a.found, 1);
    EXPECT_EQ(a.x, 62);
    EXPECT_EQ(a.y, 63);
    // Its regularity figures: changes taken against the previous measured
    // pair of the same row, means truncated.
    EXPECT_EQ(lone.table->rejected[4], 0);
    EXPECT_EQ(lone.table->j[4], 0);
    EXPECT_EQ(lone.table->n[4], 1);
    EXPECT_EQ(lone.table->k[4], 0);
    EXPECT_EQ(lone.table->t[4], 69);
    EXPECT_EQ(lone.table->e[4], 98);
}

TEST(SelectCoreCandidate, RunScanDecides) {
    // Whorl: the run's best is the lowest candidate (largest horizontal
    // sum); few steep blocks below it, so its row and its table neighbour's
    // are weighted by their sums: 4 x 68628 / 4702 + 2, the product formed
    // before the division.
    FieldCandidates whorl(kWhorl);
    whorl.MakeRun();
    const Result a = whorl.Select();
    EXPECT_EQ(a.found, 1);
    EXPECT_EQ(a.x, 62);
    EXPECT_EQ(a.y, 60);
    EXPECT_EQ(whorl.table->horizontalSum[4], 10969);

    // Loop: the run's best sits on the steep flanks below the core, so the
    // first strong candidate the walk tested (row 13) is refined towards
    // the crossing of the row below.
    FieldCandidates loop(kLoop);
    loop.MakeRun();
    const Result b = loop.Select();
    EXPECT_EQ(b.found, 1);
    EXPECT_EQ(b.x, 64);
    EXPECT_EQ(b.y, 58);
}

TEST(SelectCoreCandidate, Fallback) {
    // No strong candidate and no run: the lowest candidate with a clear
    // contrast below (row 14 once the lowest loses its contrast), refined
    // towards the crossing in the row below.
    FieldCandidates fallback(kLoop);
    for (int i = 0; i <= 4; ++i) {
        fallback.table->strong[i] = 0;
        fallback.table->minBelow[i] = 0;
    }
    fallback.table->diffBelow[4] = 0;
    const Result c = fallback.Select();
    EXPECT_EQ(c.found, 1);
    EXPECT_EQ(c.x, 64);  // the crossing of row 15: 720 against -495
    EXPECT_EQ(c.y, 62);  // 4 x 14 + 6: a weak jump gives no weight to the rows

    // Nothing with contrast either: no core, the position set to -1.
    FieldCandidates none(kLoop);
    for (int i = 0; i <= 4; ++i) {
        none.table->strong[i] = 0;
        none.table->minBelow[i] = 0;
        none.table->diffBelow[i] = 576;
    }
    const Result d = none.Select();
    EXPECT_EQ(d.found, 0);
    EXPECT_EQ(d.x, -1);
    EXPECT_EQ(d.y, -1);
}

}  // namespace
