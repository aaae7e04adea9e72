#include <gtest/gtest.h>

#include <cstdlib>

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
    }
}

}  // namespace
