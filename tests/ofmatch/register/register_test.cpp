#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "posed_prints.h"

namespace {

using regtest::Geometry;
using regtest::Master;
using regtest::PosedField;

int32_t PoseX(const RegistrationResult& r) { return 4 * r.dxBlocks + (r.remainders & 255); }
int32_t PoseY(const RegistrationResult& r) { return 4 * r.dyBlocks + r.remainders / 256; }

TEST(RegisterOrientationFields, IdenticalFieldsRegisterAtTheZeroPoseWithFullOverlap) {
    for (const Geometry g : {Geometry{96, 250}, Geometry{128, 250}, Geometry{128, 500}}) {
        PosedField a(Master(), g, Pose{0, 0, 0});
        PosedField b(Master(), g, Pose{0, 0, 0});
        ASSERT_EQ(a.status(), 0);
        RegistrationResult result;
        RegistrationStats stats;
        ASSERT_EQ(RegisterOrientationFields(a.field(), b.field(), nullptr, &result, nullptr, &stats), 0);
        EXPECT_EQ(result.rotation, 0) << g.side << "@" << g.dpi;
        EXPECT_EQ(PoseX(result), 0);
        EXPECT_EQ(PoseY(result), 0);
        EXPECT_EQ(result.overlap, a.foreground());
        EXPECT_EQ(result.referenceArea, a.foreground());
        EXPECT_EQ(result.probeArea, b.foreground());
        EXPECT_GT(result.score, 0);
        EXPECT_EQ(stats.stagesRun, 2);
        // Tolerance 30 at step 6; then 9 at step 3, or 3 at step 3 for
        // 500-dpi fields, each with four sub-block offsets.
        EXPECT_EQ(stats.stage1Candidates, 11);
        EXPECT_EQ(stats.stage2Candidates, g.dpi == 500 ? 3 : 7);
        EXPECT_EQ(stats.transforms, 11 + 4 * stats.stage2Candidates);
        EXPECT_GT(stats.pointEvaluations, stats.positions);
    }
}

}  // namespace

namespace {

struct KnownPose {
    Geometry geometry;
    Pose pose;
    uint32_t finger = 3;
};

// Probes drawn at known poses are found within 3 turn units and 4 pixels,
// with the probe's centre area laid on the reference.
TEST(RegisterOrientationFields, RecoversKnownPoses) {
    const KnownPose cases[] = {
        {{96, 250}, {0, 0, 0}},     {{96, 250}, {6, 4, -4}},    {{96, 250}, {-15, -9, 6}},
        {{96, 250}, {20, 12, 8}},   {{96, 250}, {-25, -6, -14}}, {{96, 250}, {11, 20, 0}},
        {{128, 250}, {-20, 9, -12}}, {{128, 250}, {28, -16, 10}},
        {{96, 250}, {-9, 5, 10}, 5}, {{96, 250}, {18, -12, -7}, 6}, {{128, 250}, {-27, 14, 4}, 5},
        {{128, 500}, {13, -10, 16}, 5}, {{128, 500}, {-7, 24, -20}, 6},
        {{128, 500}, {0, 9, 0}},    {{128, 500}, {6, -4, 12}},  {{128, 500}, {-15, 20, -9}},
        {{128, 500}, {25, -14, -18}}, {{128, 500}, {-28, 6, 24}},
    };
    for (const KnownPose& k : cases) {
        const Geometry g = k.geometry;
        SCOPED_TRACE(testing::Message() << g.side << "@" << g.dpi << " finger " << k.finger << " pose " << k.pose.rotation << " " << k.pose.x
                                        << " " << k.pose.y);
        PosedField a(Master(k.finger), g, Pose{0, 0, 0});
        PosedField b(Master(k.finger), g, k.pose);
        ASSERT_EQ(a.status(), 0);
        ASSERT_EQ(b.status(), 0);
        RegistrationResult result;
        ASSERT_EQ(RegisterOrientationFields(a.field(), b.field(), nullptr, &result, nullptr), 0);
        EXPECT_LE(std::abs(result.rotation - k.pose.rotation), 3);
        EXPECT_LE(std::abs(PoseX(result) - k.pose.x), 4);
        EXPECT_LE(std::abs(PoseY(result) - k.pose.y), 4);
        EXPECT_GT(result.score, 0);
        EXPECT_GT(result.overlap, result.referenceArea / 3);
    }
}

}  // namespace

namespace {

// Registering B onto A and A onto B gives inverse poses, up to the
// rounding of block positions.
TEST(RegisterOrientationFields, BothDirectionsGiveInversePoses) {
    const KnownPose cases[] = {{{96, 250}, {15, 9, -6}}, {{128, 250}, {-21, -8, 12}}, {{128, 500}, {24, 14, 18}}};
    for (const KnownPose& k : cases) {
        SCOPED_TRACE(testing::Message() << k.geometry.side << "@" << k.geometry.dpi);
        PosedField a(Master(), k.geometry, Pose{0, 0, 0});
        PosedField b(Master(), k.geometry, k.pose);
        RegistrationResult ab, ba;
        ASSERT_EQ(RegisterOrientationFields(a.field(), b.field(), nullptr, &ab, nullptr), 0);
        ASSERT_EQ(RegisterOrientationFields(b.field(), a.field(), nullptr, &ba, nullptr), 0);
        const Pose inverse = PoseInverse(Pose{ba.rotation, static_cast<int16_t>(PoseX(ba)), static_cast<int16_t>(PoseY(ba))});
        EXPECT_LE(std::abs(ab.rotation - inverse.rotation), 3);
        EXPECT_LE(std::abs(PoseX(ab) - inverse.x), 4);
        EXPECT_LE(std::abs(PoseY(ab) - inverse.y), 4);
    }
}

// A caller's window that leaves out the true pose keeps the coarse search
// inside it, and the fine stage stays within its own box around the coarse
// pose; a window whose centre the fields cannot reach gives the centre pose
// with score 0.
TEST(RegisterOrientationFields, CallerWindowsBoundTheSearch) {
    const Geometry g{96, 250};
    PosedField a(Master(), g, Pose{0, 0, 0});
    PosedField b(Master(), g, Pose{24, 16, 0});
    struct Case {
        SearchWindow window;
        int32_t maxRotation, maxX, maxY;  // largest distance of the result from the window centre
    };
    const Case cases[] = {
        {{{0, 0, 0}, 6, 8, 8, 0, 1}, 6 + 9, 8 + 2 + 12, 8 + 2 + 12},
        {{{-12, -16, 0}, 6, 8, 8, 1, 1}, 6 + 9, 8 + 2 + 12, 8 + 2 + 12},
        {{{24, 16, 0}, 6, 8, 8, 1, 1}, 3, 4, 4},
    };
    for (const Case& k : cases) {
        RegistrationResult r;
        ASSERT_EQ(RegisterOrientationFields(a.field(), b.field(), &k.window, &r, nullptr), 0);
        EXPECT_LE(std::abs(r.rotation - k.window.centre.rotation), k.maxRotation) << k.window.centre.rotation;
        EXPECT_LE(std::abs(PoseX(r) - k.window.centre.x), k.maxX);
        EXPECT_LE(std::abs(PoseY(r) - k.window.centre.y), k.maxY);
    }
    // Far outside: 24 blocks wide fields, a centre 60 blocks away.
    const SearchWindow far{{10, 240, -8}, 30, 8, 8, 1, 1};
    RegistrationResult r;
    RegistrationStats stats;
    ASSERT_EQ(RegisterOrientationFields(a.field(), b.field(), &far, &r, nullptr, &stats), 0);
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.overlap, 0);
    EXPECT_EQ(r.rotation, 10);
    EXPECT_EQ(PoseX(r), 240);
    EXPECT_EQ(PoseY(r), -8);
    EXPECT_EQ(r.referenceArea, a.foreground());
    EXPECT_EQ(r.probeArea, b.foreground());
    EXPECT_EQ(stats.positions, 0);
}

// A different finger fits worse than the same finger, and a field that fits
// nowhere stops after the coarse stage.
TEST(RegisterOrientationFields, OtherFingersScoreBelowTheSameFinger) {
    const Geometry g{128, 250};
    PosedField a(Master(3), g, Pose{0, 0, 0});
    PosedField same(Master(3), g, Pose{12, 8, -8});
    PosedField other(Master(4), g, Pose{12, 8, -8});
    RegistrationResult genuine, impostor;
    ASSERT_EQ(RegisterOrientationFields(a.field(), same.field(), nullptr, &genuine, nullptr), 0);
    ASSERT_EQ(RegisterOrientationFields(a.field(), other.field(), nullptr, &impostor, nullptr), 0);
    EXPECT_GT(genuine.score, impostor.score + 300);

    // Neighbouring blocks at right angles: no placement fits.
    std::vector<uint8_t> cells(24 * 24);
    for (int i = 0; i < 24 * 24; ++i) cells[i] = (i / 24 + i % 24) % 2 ? 60 : 188;
    OrientationMap map{24, 24, cells.data(), 576};
    OrientationField line{};
    ASSERT_EQ(BuildOrientationField(&map, 0, &line), 0);
    RegistrationResult r;
    RegistrationStats stats;
    ASSERT_EQ(RegisterOrientationFields(a.field(), &line, nullptr, &r, nullptr, &stats), 0);
    EXPECT_EQ(stats.stagesRun, 1);
    EXPECT_LT(r.score, -149);
    EXPECT_EQ(r.probeArea, 24 * 24);
    FreeOrientationField(&line);
}

}  // namespace

namespace {

OrientationField FieldOf(const emu::Impression& print) {
    const emu::SensorGeometry g = print.geometry;
    MatcherImage image{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500,
                       const_cast<uint8_t*>(print.pixels.data())};
    OrientationMap map{0, 0, nullptr, 0};
    OrientationField field{};
    if (ExtractOrientationMap(&image, 1, &map) == 0) BuildOrientationField(&map, g.dpi == 500, &field);
    FreeOrientationMap(&map);
    return field;
}

// Two touches of one finger, with skin distortion, pressure and noise:
// where the true relative pose lies well inside the default window and both
// touches cover the sensor, it is found within 8 turn units and 6 pixels.
// The true rotation is read off a 10-pixel baseline at the centre, which the
// skin distortion alone can turn by a few units.
TEST(RegisterOrientationFields, FindsThePoseBetweenTwoTouches) {
    emu::FingerGenerator generator(42);
    int checked = 0;
    for (const emu::SensorGeometry g : {emu::SensorGeometry{96, 96, 250}, emu::SensorGeometry{128, 128, 500}})
        for (uint32_t finger = 0; finger < 6; ++finger) {
            const emu::Impression a = generator.impression(finger, 0, g);
            const emu::Impression b = generator.impression(finger, 1, g);
            // Where the probe's centre, and a point right of it, are seen
            // in the reference.
            const double c = g.width / 2.0;
            const emu::Point2 p = a.truth.toImage(b.truth.toMaster({c, c}));
            const emu::Point2 q = a.truth.toImage(b.truth.toMaster({c + 10, c}));
            const double rotation = std::atan2(q.y - p.y, q.x - p.x) * 512 / (2 * M_PI);
            const double x = p.x - c, y = p.y - c;
            if (std::abs(rotation) > 24 || std::abs(x) > g.width / 4.0 || std::abs(y) > g.width / 4.0 ||
                a.truth.contactFraction() < 0.9 || b.truth.contactFraction() < 0.9)
                continue;
            SCOPED_TRACE(testing::Message() << g.width << "@" << g.dpi << " finger " << finger);
            OrientationField fa = FieldOf(a), fb = FieldOf(b);
            RegistrationResult r;
            ASSERT_EQ(RegisterOrientationFields(&fa, &fb, nullptr, &r, nullptr), 0);
            EXPECT_LE(std::abs(r.rotation - rotation), 8);
            EXPECT_LE(std::abs(PoseX(r) - x), 6);
            EXPECT_LE(std::abs(PoseY(r) - y), 6);
            FreeOrientationField(&fa);
            FreeOrientationField(&fb);
            ++checked;
        }
    EXPECT_GE(checked, 4);
}

// The registration itself refines 250-dpi fields into a displacement field
// (touches of one finger differ by skin distortion, so some corrections are
// found); 500-dpi fields keep the rigid fine stage.
TEST(RegisterOrientationFields, RefinesFieldsAt250DpiAndKeeps500DpiRigid) {
    emu::FingerGenerator generator(42);
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{128, 128, 500}}) {
        int refined = 0;
        for (uint32_t finger = 0; finger < 6; ++finger) {
            OrientationField fa = FieldOf(generator.impression(finger, 0, g));
            OrientationField fb = FieldOf(generator.impression(finger, 1, g));
            DisplacementField d{};
            ASSERT_EQ(DisplacementFieldAlloc(&d, fb.columns, fb.rows, 2), 0);
            RegistrationResult r;
            ASSERT_EQ(RegisterOrientationFields(&fa, &fb, nullptr, &r, &d), 0);
            refined += DisplacementFieldInUse(&d);
            DisplacementFieldFree(&d);
            FreeOrientationField(&fa);
            FreeOrientationField(&fb);
        }
        if (g.dpi == 500)
            EXPECT_EQ(refined, 0);
        else
            EXPECT_GE(refined, 2);
    }
}

}  // namespace
