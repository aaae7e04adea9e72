// The histogram controller in a closed loop: the input stream on an emulated
// board runs the sensor thread's cycle from the duty cycle through the touch,
// the contact image and the histograms to the first released image, with the
// controller made by the stream's factory. The chip starts from the
// weakest settings (a white image) or from the strongest (black): the idle
// stream's finger-off reset takes both to the controller's start.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>

#include "../input/emulated_sensor.h"
#include "device/gain/sgc.h"
#include "emu/analog_response.h"
#include "emu/image_source.h"

namespace gaintest {
namespace {

QVGainControlFactory SGCs(CQVSGC** made) {
    return [made](int, const QVGainControlSetup& setup) {
        auto sgc = std::make_unique<CQVSGC>(setup);
        *made = sgc.get();
        return sgc;
    };
}

struct LoopResult {
    int histograms = 0;  // histogram frames until the first released image
    int released = 0;    // stability of the first image posted with a stability
    int gain = -1, drive = -1;  // when the controller was first done
};

TEST(SGCClosedLoop, WhiteAndBlackStartsReachAReleasedImage) {
    struct Start {
        const char* name;
        uint8_t gain, drive, refHigh, refLow;
    } starts[] = {{"white", 0, 0, 31, 30}, {"black", 3, 3, 2, 1}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        CQVSGC* sgc = nullptr;
        inputtest::EmulatedSensorOf<CQVFingerprintChipHalvex> sensor({}, SGCs(&sgc));
        sensor.Verify();
        ASSERT_NE(sgc, nullptr);
        for (auto set : {&CQVBaseFingerprintChip::SetGain1, &CQVBaseFingerprintChip::SetGain2})
            ASSERT_EQ((sensor.chip.get()->*set)(start.gain), QV_OK);
        ASSERT_EQ(sensor.chip->SetDrive(start.drive), QV_OK);
        ASSERT_EQ(sensor.chip->SetRefHigh(start.refHigh), QV_OK);
        ASSERT_EQ(sensor.chip->SetRefLow(start.refLow), QV_OK);
        // Between the board's free-running level and a finger's, as the
        // calibration leaves it.
        ASSERT_EQ(sensor.chip->SetDetectThreshold(100), QV_OK);
        ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF), QV_OK);
        sensor.deadline = sensor.clock.tickCount();
        sensor.script.At(300, emu::ScriptAction::PlaceFinger);
        sensor.clock.Run(&sensor.script);

        LoopResult r;
        for (int cycle = 0; cycle < 2000 && r.released == 0; ++cycle) {
            if (sensor.Cycle() == kQVStepHistogram) ++r.histograms;
            if (sgc->stability() == 31 && r.gain < 0) {
                r.gain = sgc->state().gain;
                r.drive = sgc->state().drive;
            }
            for (const auto& msg : inputtest::Drain(sensor.servicesQueue))
                if (msg.number == SEN_SVC_NEW_IMAGE && msg.stability > 0 && r.released == 0) r.released = msg.stability;
        }
        std::printf("[ SGC loop ] %s start: first released image (stability %d) after %d histogram frames, "
                    "done at gain %d drive %d\n",
                    start.name, r.released, r.histograms, r.gain, r.drive);
        EXPECT_EQ(r.released, 48);
        EXPECT_GT(r.histograms, 2) << "the controller had to work for it";
        EXPECT_LT(r.histograms, 40);
    }
}

// On the Halvex board the finger decides where the controller settles: at
// the same coarse gain, a dry finger, which touches less, is held with a
// lower reference high (its weaker signal spread over the codes), a damp
// one, whose valleys fill, with a higher one; every condition reaches a
// released image.
struct Settled {
    int histograms = 0, released = 0;
    int gain = -1, drive = -1, refHigh = -1;  // when the controller was first done
};

Settled TouchOnHalvex(std::shared_ptr<emu::ImageSource> finger) {
    CQVSGC* sgc = nullptr;
    inputtest::EmulatedSensorOf<CQVFingerprintChipHalvex> sensor({}, SGCs(&sgc));
    sensor.board->SetImageSource(std::move(finger));
    sensor.Verify();
    EXPECT_NE(sgc, nullptr);
    if (!sgc) return {};
    EXPECT_EQ(sensor.chip->SetDetectThreshold(100), QV_OK);
    EXPECT_EQ(sensor.input->QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF), QV_OK);
    sensor.deadline = sensor.clock.tickCount();
    sensor.script.At(300, emu::ScriptAction::PlaceFinger);
    sensor.clock.Run(&sensor.script);
    Settled r;
    for (int cycle = 0; cycle < 3000 && r.released == 0; ++cycle) {
        if (sensor.Cycle() == kQVStepHistogram) ++r.histograms;
        if (sgc->stability() == 31 && r.gain < 0) {
            r.gain = sgc->state().gain;
            r.drive = sgc->state().drive;
            r.refHigh = sgc->state().refHigh;
        }
        for (const auto& msg : inputtest::Drain(sensor.servicesQueue))
            if (msg.number == SEN_SVC_NEW_IMAGE && msg.stability > 0 && r.released == 0) r.released = msg.stability;
    }
    return r;
}

TEST(SGCClosedLoop, OnTheHalvexBoardTheFingersConditionMovesWhereItSettles) {
    struct Case {
        const char* name;
        emu::FingerCondition condition;
    } cases[] = {{"damp", {0.8, 1.0}}, {"normal", {}}, {"dry", {-0.6, 1.0}}, {"light", {0.0, 0.5}}};
    for (uint32_t id : {1u, 5u, 6u}) {
        Settled at[std::size(cases)];
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            at[k] = TouchOnHalvex(
                emu::WithCondition(emu::MakeSyntheticFingerSource(id, 500), cases[k].condition));
            std::printf("[ SGC loop ] halvex %s finger %u: released %d after %d histogram frames, done at gain %d "
                        "drive %d ref high %d\n",
                        cases[k].name, id, at[k].released, at[k].histograms, at[k].gain, at[k].drive, at[k].refHigh);
            SCOPED_TRACE(std::string(cases[k].name) + " finger " + std::to_string(id));
            EXPECT_EQ(at[k].released, 48);
            EXPECT_LT(at[k].histograms, 40);
        }
        EXPECT_LE(at[1].refHigh, at[0].refHigh) << "damp against normal, finger " << id;
        EXPECT_LT(at[2].refHigh + 10, at[1].refHigh) << "dry against normal, finger " << id;
    }
}

}  // namespace
}  // namespace gaintest
