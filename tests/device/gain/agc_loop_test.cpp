// The AGC in a closed loop: the input stream on an emulated board
// runs the sensor thread's cycle from the touch through the contact image,
// the histograms and the images, with the controller made by the stream's
// factory; every transaction starts from the chip's reset settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../input/emulated_sensor.h"
#include "device/gain/agc.h"
#include "emu/analog_response.h"
#include "emu/image_source.h"

namespace agcloop {
namespace {

QVGainControlFactory AGCs(CQVAGC** made) {
    return [made](int, const QVGainControlSetup& setup) {
        auto agc = std::make_unique<CQVAGC>(setup, QVAGCTuning{});
        *made = agc.get();
        return agc;
    };
}

struct Settling {
    int framesToStable = -1;  // AGC frames until the first code of 20 or more
    int finalCode = 0;        // without the frame-limit bit
    double impedance = 0;
    std::string codes;  // frame by frame
    int punt = -1;      // what a punt then did, and the frequency after it
    int frequency = 0;
    std::vector<int> perFrame;  // the codes again
};

template <class Chip = CQVFingerprintChipPlessorA0>
Settling Touch(std::shared_ptr<emu::ImageSource> finger, int frames) {
    CQVAGC* agc = nullptr;
    inputtest::EmulatedSensorOf<Chip> sensor({}, AGCs(&agc));
    sensor.board->SetImageSource(std::move(finger));
    sensor.Verify();
    EXPECT_NE(agc, nullptr);
    if (!agc) return {};
    // Between the board's free-running level and a finger's, as the
    // calibration leaves it.
    EXPECT_EQ(sensor.chip->SetDetectThreshold(100), QV_OK);
    EXPECT_EQ(sensor.input->QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF), QV_OK);
    sensor.deadline = sensor.clock.tickCount();
    sensor.script.At(300, emu::ScriptAction::PlaceFinger);
    sensor.clock.Run(&sensor.script);

    Settling s;
    const QVControlRecord& record = sensor.block().params.controlRecord;
    int seen = 0;
    for (int cycle = 0; cycle < 3000 && seen < frames; ++cycle) {
        sensor.Cycle();
        inputtest::Drain(sensor.servicesQueue);
        if (agc->frameCount() == 0 || agc->frameCount() == seen) continue;
        seen = agc->frameCount();
        s.finalCode = record.agcStability & ~kQVAGCFrameLimitBit;
        s.codes += " " + std::to_string(s.finalCode) + "/" + std::to_string(sensor.chip->GetOffset(false));
        if (s.framesToStable < 0 && s.finalCode >= 20) s.framesToStable = seen;
        s.perFrame.push_back(s.finalCode);
    }
    s.impedance = agc->bulkImpedance();
    s.punt = agc->QVGainControlCheckFrequency();
    s.frequency = sensor.chip->GetFrequency(false);
    return s;
}

TEST(AGCClosedLoop, ANormalFingerIsStableWithinTenFramesFromTheResetSettings) {
    for (uint32_t id : {1u, 2u, 4u, 5u, 6u, 8u}) {
        const Settling s = Touch(emu::MakeSyntheticFingerSource(id, 250), 12);
        std::printf("[ AGC loop ] finger %u: stability 20 at frame %d, code %d after 12 frames, impedance %.2f:%s\n",
                    id, s.framesToStable, s.finalCode, s.impedance, s.codes.c_str());
        EXPECT_GE(s.framesToStable, 1) << "finger " << id;
        EXPECT_LE(s.framesToStable, 10) << "finger " << id;
        EXPECT_GE(s.finalCode, 20) << "finger " << id;
    }
}

TEST(AGCClosedLoop, DampDryAndLightFingersSettleAndAPuntMovesTheFrequencyByTheImpedance) {
    // After a punt at the 20th frame the frequency is within these: a damp
    // finger (a low bulk impedance) may lower it and never raises it, a dry
    // one (a high impedance) the other way round.
    struct Case {
        const char* name;
        emu::FingerCondition condition;
        int lowestFrequency, highestFrequency;
    } cases[] = {
        {"normal", {}, 3, 3},
        {"damp", {0.8, 1.0}, 2, 3},
        {"dry", {-0.8, 1.0}, 3, 4},
        {"light", {0.0, 0.5}, 3, 3},
    };
    for (uint32_t id : {5u, 6u}) {
        for (const Case& c : cases) {
            const Settling s = Touch(emu::WithCondition(emu::MakeSyntheticFingerSource(id, 250), c.condition), 20);
            std::printf(
                "[ AGC loop ] %s finger %u: stability 20 at frame %d, code %d after 20 frames, impedance "
                "%.2f, punt %d to frequency %d:%s\n",
                c.name, id, s.framesToStable, s.finalCode, s.impedance, s.punt, s.frequency, s.codes.c_str());
            EXPECT_GE(s.framesToStable, 1) << c.name << " finger " << id;
            EXPECT_GE(s.frequency, c.lowestFrequency) << c.name << " finger " << id;
            EXPECT_LE(s.frequency, c.highestFrequency) << c.name << " finger " << id;
        }
    }
}

// Once the AGC holds a finger it keeps holding it: every condition on every
// chip the AGC runs is stable within 20 frames and through the last 10 of a
// 30-frame touch, with the offset moving the way the chip's table and the
// persistence rules say (a rail or a limit cycle shows here).
template <class Chip>
void HeldToTheEnd(const char* family) {
    struct Case {
        const char* name;
        emu::FingerCondition condition;
    } cases[] = {
        {"normal", {}}, {"damp", {0.8, 1.0}}, {"dry", {-0.6, 1.0}}, {"light", {0.0, 0.5}}, {"very dry", {-1.0, 1.0}}};
    constexpr int kFrames = 30, kHeld = 10;
    for (uint32_t id : {1u, 5u, 6u, 8u}) {
        for (const Case& c : cases) {
            const Settling s =
                Touch<Chip>(emu::WithCondition(emu::MakeSyntheticFingerSource(id, 250), c.condition), kFrames);
            std::printf("[ AGC hold ] %s %s finger %u, impedance %.2f: stable at frame %d (code/offset):%s\n", family,
                        c.name, id, s.impedance, s.framesToStable, s.codes.c_str());
            SCOPED_TRACE(std::string(family) + " " + c.name + " finger " + std::to_string(id));
            EXPECT_GE(s.framesToStable, 1);
            EXPECT_LE(s.framesToStable, 20);
            ASSERT_EQ(s.perFrame.size(), std::size_t(kFrames));
            EXPECT_GE(*std::min_element(s.perFrame.end() - kHeld, s.perFrame.end()), 20) << "in the last frames";
        }
    }
}

TEST(AGCClosedLoop, PlessorHoldsEveryConditionToTheEndOfTheTouch) {
    HeldToTheEnd<CQVFingerprintChipPlessorA0>("plessor");
}
TEST(AGCClosedLoop, CorvaneHoldsEveryConditionToTheEndOfTheTouch) {
    HeldToTheEnd<CQVFingerprintChipCorvaneB2>("corvane");
}
TEST(AGCClosedLoop, DellmarHoldsEveryConditionToTheEndOfTheTouch) {
    HeldToTheEnd<CQVFingerprintChipDellmarCx>("dellmar");
}

}  // namespace
}  // namespace agcloop
