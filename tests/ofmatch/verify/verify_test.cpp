#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "emu/fingergen.h"
#include "ofmatchtest/shared_prints.h"
#include "ofmatch/calibrate.h"
#include "ofmatch/verify.h"

namespace {

constexpr uint64_t kSeed = 7;

// An impression with its map and landmarks, as enrolment stores them.
struct View {
    emu::Impression print;
    MatcherImage image{};
    OrientationMap map{0, 0, nullptr, 0};
    LandmarkBlock block{};
    View(uint32_t finger, uint32_t index, emu::SensorGeometry g)
        : print(ofmatchtest::SharedImpression(kSeed, finger, index, g)) {
        image = MatcherImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                             print.pixels.data()};
        EXPECT_EQ(ExtractOrientationMap(&image, 1, &map), 0);
        EXPECT_EQ(ExtractLandmarks(&image, &map, &block), 0);
    }
    ~View() { FreeOrientationMap(&map); }
};

struct Scores {
    ShortArray calibrated{};
    ShortArray raw{};
    Scores() {
        EXPECT_EQ(ShortArrayAlloc(&calibrated, 5), 0);
        EXPECT_EQ(ShortArrayAlloc(&raw, 5), 0);
    }
    ~Scores() {
        ShortArrayFree(&calibrated);
        ShortArrayFree(&raw);
    }
};

RegistrationResult ResultOf(const Pose& p) {
    RegistrationResult r{};
    const int32_t bx = p.x >= 0 ? p.x / 4 : -((3 - p.x) / 4);
    const int32_t by = p.y >= 0 ? p.y / 4 : -((3 - p.y) / 4);
    r.rotation = p.rotation;
    r.dxBlocks = static_cast<int16_t>(bx);
    r.dyBlocks = static_cast<int16_t>(by);
    r.remainders = static_cast<int16_t>((p.x - 4 * bx) + 256 * (p.y - 4 * by));
    return r;
}

// The pose of the probe in the reference's frame from the generator's
// ground truth (offsets from the image centres, rotation in turn units).
Pose TruePose(const emu::Impression& reference, const emu::Impression& probe) {
    const emu::SensorGeometry g = probe.geometry;
    const emu::Point2 c{g.width / 2.0, g.height / 2.0};
    const emu::Point2 a = reference.truth.toImage(probe.truth.toMaster(c));
    const emu::Point2 b = reference.truth.toImage(probe.truth.toMaster(emu::Point2{c.x + 20, c.y}));
    const double turn = std::atan2(b.y - a.y, b.x - a.x) * 256 / std::numbers::pi;
    return Pose{static_cast<int16_t>(std::lround(turn)), static_cast<int16_t>(std::lround(a.x - c.x)),
                static_cast<int16_t>(std::lround(a.y - c.y))};
}

int32_t Tones(const LandmarkRecord& record, uint8_t tone) {
    uint8_t pixels[400];
    DecodePatch(record.patch, pixels);
    int32_t n = 0;
    for (uint8_t p : pixels) n += p == tone;
    return n;
}

// A probe that is the enrolled image itself, registered with the zero pose,
// shows every landmark at the highest correlation (255 x 255); a
// displacement field with zero corrections changes nothing.
TEST(VerifyLandmarks, EnrolledImageFindsItsLandmarksAtTheMaximum) {
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500},
                                        emu::SensorGeometry{96, 96, 250}}) {
        int32_t landmarks = 0, atMaximum = 0;
        for (uint32_t finger = 0; finger < 8; ++finger) {
            View view(finger, 0, g);
            DisplacementField zero;
            ASSERT_EQ(DisplacementFieldAlloc(&zero, view.map.columns, view.map.rows, 2), 0);
            zero.rigid = 0;
            const RegistrationResult identity = ResultOf(Pose{0, 0, 0});
            Scores rigid, moved;
            ASSERT_EQ(VerifyLandmarks(&view.image, &view.block, &view.map, &identity, nullptr, &rigid.calibrated,
                                      &rigid.raw), 0);
            ASSERT_EQ(VerifyLandmarks(&view.image, &view.block, &view.map, &identity, &zero, &moved.calibrated,
                                      &moved.raw), 0);
            DisplacementFieldFree(&zero);
            ASSERT_EQ(rigid.raw.count, view.block.count);
            ASSERT_EQ(moved.raw.count, rigid.raw.count);
            ASSERT_EQ(moved.calibrated.count, rigid.calibrated.count);
            int32_t c = 0;
            for (int32_t i = 0; i < view.block.count; ++i) {
                const LandmarkRecord& r = view.block.records[i];
                EXPECT_EQ(moved.raw.items[i], rigid.raw.items[i]);
                if (Tones(r, 0) <= 20 || Tones(r, 255) <= 20) {
                    EXPECT_EQ(rigid.raw.items[i], 0);
                    continue;
                }
                ++landmarks;
                if (rigid.raw.items[i] == 0) continue;  // too near the foreground's edge to look for
                EXPECT_EQ(rigid.raw.items[i], 6502) << finger << "/" << i;
                atMaximum += rigid.raw.items[i] == 6502;
                ASSERT_LT(c, rigid.calibrated.count);
                EXPECT_EQ(rigid.calibrated.items[c], CalibrateLandmarkScore(g.dpi == 500, 65025, r.quality) - 7);
                EXPECT_EQ(moved.calibrated.items[c], rigid.calibrated.items[c]);
                ++c;
            }
        }
        EXPECT_GE(atMaximum * 10, landmarks * 7) << g.width << "/" << g.dpi;
        EXPECT_GT(landmarks, 0);
    }
}

// Another impression of the same finger under its true pose shows the
// landmarks far better than under a pose 12 pixels off.
TEST(VerifyLandmarks, TruePoseBeatsAWrongOne) {
    int32_t foundInAll = 0, lookedInAll = 0;
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500}}) {
        int64_t truth = 0, wrong = 0;
        int32_t found = 0, looked = 0;
        for (uint32_t finger = 0; finger < 8; ++finger) {
            View reference(finger, 0, g);
            View probe(finger, 1, g);
            const Pose pose = TruePose(reference.print, probe.print);
            const RegistrationResult right = ResultOf(pose);
            const RegistrationResult off = ResultOf(Pose{pose.rotation, static_cast<int16_t>(pose.x + 12), pose.y});
            Scores a, b;
            ASSERT_EQ(VerifyLandmarks(&probe.image, &reference.block, &probe.map, &right, nullptr, &a.calibrated,
                                      &a.raw), 0);
            ASSERT_EQ(VerifyLandmarks(&probe.image, &reference.block, &probe.map, &off, nullptr, &b.calibrated,
                                      &b.raw), 0);
            for (int32_t i = 0; i < a.raw.count; ++i) {
                if (a.raw.items[i] == 0) continue;
                ++looked;
                found += a.raw.items[i] >= 4500;
                truth += a.raw.items[i];
                wrong += b.raw.items[i];
            }
        }
        EXPECT_GT(looked, 4);
        EXPECT_GT(truth, wrong + looked * 500);
        foundInAll += found;
        lookedInAll += looked;
    }
    // At least half of the landmarks are found clearly; counted over both
    // geometries, as one of them alone sees only a handful.
    EXPECT_GE(foundInAll * 2, lookedInAll);
}

TEST(VerifyLandmarks, LandmarksOffTheProbeAddNothing) {
    View view(3, 0, emu::SensorGeometry{128, 128, 250});
    ASSERT_GT(view.block.count, 0);
    const RegistrationResult far = ResultOf(Pose{0, 400, 0});
    Scores s;
    ASSERT_EQ(VerifyLandmarks(&view.image, &view.block, &view.map, &far, nullptr, &s.calibrated, &s.raw), 0);
    EXPECT_EQ(s.calibrated.count, 0);
    ASSERT_EQ(s.raw.count, view.block.count);
    for (int32_t i = 0; i < s.raw.count; ++i) EXPECT_EQ(s.raw.items[i], 0);
}

TEST(VerifyLandmarks, UnreadableBlocksAreRefused) {
    View view(3, 0, emu::SensorGeometry{128, 128, 250});
    ASSERT_GT(view.block.count, 0);
    ASSERT_EQ(LandmarkBlockValid(&view.block), 1);
    using Mutation = void (*)(LandmarkBlock*);
    const Mutation mutations[] = {
        [](LandmarkBlock* b) { b->count = 6; b->usedSize = 6 * 66 + 10; },
        [](LandmarkBlock* b) { b->count = 65535; },
        [](LandmarkBlock* b) { b->usedSize += 1; },
        [](LandmarkBlock* b) { b->patchSize = 28; },
        [](LandmarkBlock* b) { b->capacity = 6; },
        [](LandmarkBlock* b) { b->records[0].patch[0] = 243; },   // a digit of 3
        [](LandmarkBlock* b) { b->records[0].patch[61] = 27; },   // the last byte holds three digits
    };
    const RegistrationResult identity = ResultOf(Pose{0, 0, 0});
    for (const Mutation m : mutations) {
        LandmarkBlock bad = view.block;
        m(&bad);
        Scores s;
        EXPECT_EQ(VerifyLandmarks(&view.image, &bad, &view.map, &identity, nullptr, &s.calibrated, &s.raw), -1);
        EXPECT_EQ(s.raw.count, 0);
        EXPECT_EQ(s.calibrated.count, 0);
    }
}

// Predictions go through the inverse pose; a displacement field in use
// corrects the pose with the correction of the cell the rigid prediction
// falls in, a rigid field or one whose cell is off the maps leaves it.
TEST(PredictLandmark, PoseAndLocalCorrections) {
    DisplacementField field;
    ASSERT_EQ(DisplacementFieldAlloc(&field, 32, 32, 2), 0);
    ASSERT_EQ(field.columns, 36);
    ASSERT_EQ(field.rows, 36);
    // Cell of probe offset (8, 0) px: (8 + 2)/4 + 18 = 20, row 18.
    field.x.cells[18 * 36 + 20] = 3;
    field.rotation.cells[18 * 36 + 20] = 0;
    struct Case { Pose pose; int32_t rigid; int32_t x, y, px, py; };
    const Case cases[] = {
        {{0, 0, 0}, 1, 72, 64, 72, 64},
        {{0, 5, -3}, 1, 72, 64, 67, 67},       // probe = reference - translation
        {{128, 0, 0}, 1, 74, 64, 64, 54},      // a quarter turn: reference (10, 0) is probe (0, -10)
        {{0, 0, 0}, 0, 72, 64, 69, 64},        // in use: the correction of cell (20, 18) moves it 3 px
        {{0, 0, 0}, 0, 60, 64, 60, 64},        // a cell without correction
        {{0, -200, 0}, 0, 72, 64, 272, 64},    // off the maps: rigid
    };
    for (const Case& c : cases) {
        field.rigid = c.rigid;
        int32_t px = 0, py = 0;
        PredictLandmark(c.pose, &field, 128, 128, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.px) << c.x << "," << c.y << " rigid " << c.rigid;
        EXPECT_EQ(py, c.py) << c.x << "," << c.y << " rigid " << c.rigid;
    }
    SetRigid(Pose{1, 2, 3}, &field);
    EXPECT_EQ(field.rigid, 1);
    EXPECT_EQ(field.x.cells[18 * 36 + 20], 0);
    EXPECT_EQ(field.pose.y, 3);
    DisplacementFieldFree(&field);
}

}  // namespace
