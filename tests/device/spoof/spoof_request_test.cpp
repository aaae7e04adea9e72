// Spoof requests as the operations manager sends them, through the sensor
// manager, on the emulated Plessor with a finger streaming: the level and
// the frame decide whether the answer comes at once or after the foil frames.
#include "../manager/managed_sensor.h"
#include "device/foil/foil_check.h"
#include "device/input/sensor_input.h"

namespace {

struct SpoofRow {
    const char* name;
    emu::Material material;
    int16_t level;
    uint32_t frameAhead;  // past the newest authenticated frame
    bool atOnce;
    uintptr_t answer;
};

void PrintTo(const SpoofRow& row, std::ostream* out) { *out << row.name; }

class SpoofRequests : public managertest::ManagedSensor, public ::testing::WithParamInterface<SpoofRow> {
protected:
    // Verified, a finger placed, and images coming; the newest image's frame.
    uint32_t Streaming(emu::Material material) {
        Verified();
        board().board().SetMaterial(material);
        board().board().PlaceFinger();
        for (int i = 0; i < 400 && newestFrame == 0; ++i) {
            Cycles(1);
            for (const managertest::Posted& p : posted)
                if (p.number == SEN_SVC_NEW_IMAGE && p.authenticated) newestFrame = p.frame;
        }
        EXPECT_NE(newestFrame, 0u);
        posted.clear();
        return newestFrame;
    }

    std::vector<managertest::Posted> Answers() const {
        std::vector<managertest::Posted> out;
        for (const managertest::Posted& p : posted)
            if (p.number == SEN_OPS_SPOOF_DETECT_RESULT) out.push_back(p);
        return out;
    }

    uint32_t newestFrame = 0;
};

TEST_P(SpoofRequests, AnsweredAtOnceOrAfterTheFoilFrames) {
    const SpoofRow& row = GetParam();
    const uint32_t frame = Streaming(row.material);
    ASSERT_EQ(sensor.QVPostNewMsg(OPS_SEN_SPOOF_DETECT, row.level, frame + row.frameAhead, nullptr), QV_OK);
    Cycles(1);
    std::vector<uint16_t> modes{manager->QVGetInput()->QVGetInputMode()};
    if (row.atOnce) {
        ASSERT_EQ(Answers().size(), 1u);
    } else {
        EXPECT_TRUE(Answers().empty());
        for (int i = 0; i < 100 && Answers().empty(); ++i) {
            Cycles(1);
            if (const uint16_t mode = manager->QVGetInput()->QVGetInputMode(); mode != modes.back())
                modes.push_back(mode);
        }
        ASSERT_EQ(Answers().size(), 1u);
        // The foil frames came between.
        EXPECT_NE(std::find(modes.begin(), modes.end(), QV_INPUT_GET_FOIL_SPOOF_IMAGE2), modes.end());
        EXPECT_EQ(modes.back(), QV_INPUT_HISTOGRAM_MODE);
    }
    EXPECT_EQ(Answers()[0].parameter, row.answer);
    EXPECT_EQ(Answers()[0].status, kQVFoilAnswered);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoofRequests,
                         ::testing::Values(SpoofRow{"level0", emu::Material::Foil, 0, 0, true, 0},
                                           SpoofRow{"unauthenticated", emu::Material::Skin, 1, 1, true, 1},
                                           SpoofRow{"skin", emu::Material::Skin, 1, 0, false, 0},
                                           SpoofRow{"foil", emu::Material::Foil, 3, 0, false, 1}),
                         [](const ::testing::TestParamInfo<SpoofRow>& info) { return std::string(info.param.name); });

}  // namespace
