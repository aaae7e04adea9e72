// The stream as the sensor thread steps it, in virtual time, against the
// emulated Plessor board: idle polls, a touch, a lift, stalled streams, a
// held sensor and the periodic parameter store.
#include <optional>

#include "core/registry/registry_key.h"
#include "emulated_sensor.h"
#include "plat/clock.h"

namespace {

using inputtest::Drain;
using inputtest::EmulatedSensor;
using inputtest::Settling;

// Between the board's free-running level (90) and a finger's (120), as the
// calibration leaves it.
constexpr uint8_t kCalibratedThreshold = 100;

void Idle(EmulatedSensor& sensor) {
    sensor.Verify();
    ASSERT_EQ(sensor.chip->SetDetectThreshold(kCalibratedThreshold), QV_OK);
    ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF), QV_OK);
    sensor.deadline = sensor.clock.tickCount();
    sensor.log->Take();
}

std::vector<uint32_t> PowerOnTicks(const std::vector<emu::WireEvent>& log, uint32_t from, uint32_t to) {
    std::vector<uint32_t> ticks;
    for (const auto& e : log)
        if (e.kind == emu::WireEvent::Kind::Power && e.value == 1 && e.tick >= from && e.tick < to)
            ticks.push_back(e.tick);
    return ticks;
}

TEST(SensorInputDutyCycle, TouchAndLiftInVirtualTime) {
    EmulatedSensor sensor({}, Settling(3));
    Idle(sensor);
    const uint32_t t0 = sensor.clock.tickCount();
    sensor.script.At(1000, emu::ScriptAction::PlaceFinger).At(3000, emu::ScriptAction::LiftFinger);
    sensor.clock.Run(&sensor.script);

    struct Change {
        uint32_t at;
        uint16_t mode;
    };
    std::vector<Change> modes{{0, QV_INPUT_DUTY_CYCLE_MODE_OFF}};
    uint32_t lastImage = 0, streamingFrom = 0, streamingTo = 0;
    int images = 0;
    while (sensor.clock.tickCount() - t0 < 6000) {
        const uint64_t cycleBegan = plat::orderStamp();
        const int result = sensor.Cycle();
        const uint32_t now = sensor.clock.tickCount() - t0;
        if (result == kQVStepImage) lastImage = now;
        if (sensor.input->QVGetInputMode() != modes.back().mode) modes.push_back({now, sensor.input->QVGetInputMode()});
        if (sensor.block().streaming && !streamingFrom) streamingFrom = now;
        if (!sensor.block().streaming && streamingFrom && !streamingTo) streamingTo = now;
        for (const auto& msg : Drain(sensor.servicesQueue)) {
            EXPECT_EQ(msg.number, SEN_SVC_NEW_IMAGE);
            EXPECT_EQ(msg.stability, 20);  // authenticated frames keep their code
            // Each frame is triggered while the one before it is finished, so
            // it was taken before the cycle that reads and posts it began.
            EXPECT_GT(msg.parameter, 0u);
            EXPECT_LT(msg.parameter, cycleBegan);
            ++images;
        }
    }

    std::vector<uint16_t> road;
    for (const Change& c : modes) road.push_back(c.mode);
    EXPECT_EQ(road, (std::vector<uint16_t>{9, 2, 3, 4, 2, 9}));

    // Idle: a slow poll every 100 ms; the first detect brings the next poll
    // 40 ms after it began (or as soon as the poll, with the board's 35 ms of
    // power-up, is done), the second one the contact image.
    const auto log = sensor.log->events();
    const auto idle = PowerOnTicks(log, t0 + 100, t0 + 1000);
    ASSERT_GE(idle.size(), 8u);
    for (std::size_t i = 1; i < idle.size(); ++i) {
        EXPECT_GE(idle[i] - idle[i - 1], 100u);
        EXPECT_LE(idle[i] - idle[i - 1], 110u);
    }
    ASSERT_GE(modes.size(), 2u);
    const auto touch = PowerOnTicks(log, t0 + 1000, t0 + modes[1].at + 1);
    ASSERT_EQ(touch.size(), 3u);  // two polls, then the power-up for the stream
    EXPECT_GE(touch[1] - touch[0], 40u);
    EXPECT_LT(touch[1] - touch[0], 80u);

    EXPECT_GT(images, 20);
    EXPECT_GT(streamingFrom, 1000u);
    EXPECT_LT(streamingFrom, 1300u);
    EXPECT_GT(streamingTo, 3000u);
    EXPECT_LT(streamingTo, 3400u);
    // Back to the duty cycle once the last image is the entering time old.
    ASSERT_EQ(modes.size(), 6u);
    EXPECT_GE(modes[5].at - lastImage, 1500u);
    EXPECT_LE(modes[5].at - lastImage, 1700u);
}

TEST(SensorInputDutyCycle, SlowPollsGoOnAcrossTheTickWrap) {
    const uint32_t start = 0xFFFFFFFFu - 400;
    EmulatedSensor sensor({}, {}, start);
    Idle(sensor);
    while (sensor.clock.tickCount() - start < 1200) sensor.Cycle();
    std::vector<uint32_t> polls;
    for (const auto& e : sensor.log->events())
        if (e.kind == emu::WireEvent::Kind::Power && e.value == 1) polls.push_back(e.tick - start);
    ASSERT_GE(polls.size(), 10u);
    EXPECT_GT(polls.back(), 1000u);
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i] - polls[i - 1], 100u);
        EXPECT_LE(polls[i] - polls[i - 1], 110u);
    }
}

TEST(SensorInputDutyCycle, AFingerThatNeverLiftsStallsAtThe901stImage) {
    EmulatedSensor sensor({}, Settling(1));
    Idle(sensor);
    sensor.board->PlaceFinger();
    int result = 0;
    for (int i = 0; i < 200 && result != kQVStepImage; ++i) result = sensor.Cycle();
    ASSERT_EQ(result, kQVStepImage);

    uint32_t images = 1;
    while ((result = sensor.input->QVProcessNextInput(sensor.deadline)) == kQVStepImage) ++images;
    EXPECT_EQ(result, QV_INPUT_STALLED);
    EXPECT_EQ(images, kQVMaxConsecutiveImages);
    EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), kQVStepImage);
    EXPECT_EQ(sensor.input->consecutiveImages(), 1u);
    Drain(sensor.servicesQueue);
}

TEST(SensorInputDutyCycle, HistogramsThatNeverSettleStallAtThe6001st) {
    EmulatedSensor sensor;  // no gain controller: the histograms never settle
    Idle(sensor);
    sensor.board->PlaceFinger();
    int result = 0;
    for (int i = 0; i < 200 && result != kQVStepHistogram; ++i) result = sensor.Cycle();
    ASSERT_EQ(result, kQVStepHistogram);

    uint32_t histograms = 1;
    while ((result = sensor.input->QVProcessNextInput(sensor.deadline)) == kQVStepHistogram) ++histograms;
    EXPECT_EQ(result, QV_INPUT_STALLED);
    EXPECT_EQ(histograms, kQVMaxConsecutiveHistograms);
    EXPECT_EQ(sensor.input->consecutiveHistograms(), 0u);
}

TEST(SensorInputDutyCycle, AHeldSensorNeverEntersOrPollsTheDutyCycle) {
    EmulatedSensor sensor;
    sensor.Verify();
    ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_GET_IMAGE_MODE), QV_OK);
    sensor.block().holdWord = 1;
    sensor.log->Take();
    for (int i = 0; i < 400; ++i) sensor.Cycle();
    EXPECT_EQ(sensor.input->QVGetInputMode(), QV_INPUT_GET_IMAGE_MODE);
    EXPECT_TRUE(sensor.log->Take().empty());

    sensor.block().holdWord = 0;
    for (int i = 0; i < 40; ++i) sensor.Cycle();
    EXPECT_EQ(sensor.input->QVGetInputMode(), QV_INPUT_DUTY_CYCLE_MODE_OFF);
    const auto log = sensor.log->Take();
    EXPECT_FALSE(PowerOnTicks(log, 0, UINT32_MAX).empty());
}

std::optional<uint32_t> StoredRotation() {
    CQVRegistryKey sensors("Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    uint32_t value = 0;
    if (sensors.QVQueryDWORD("SnsrQLUSB-0", "Rotation", &value) != QV_OK) return std::nullopt;
    return value;
}

TEST(SensorInputDutyCycle, ChangedParametersAreStoredEveryFiveMinutes) {
    EmulatedSensor sensor;
    sensor.Verify();
    // Held, so that only the store's clock runs.
    sensor.block().holdWord = 1;
    sensor.block().params.rotation = 90;
    sensor.block().params.controlRecord.parametersChanged = 1;
    ASSERT_EQ(StoredRotation(), std::nullopt);

    sensor.clock.advance(299000);
    sensor.Cycle();
    EXPECT_EQ(StoredRotation(), std::nullopt);
    sensor.clock.advance(2000);
    sensor.Cycle();
    EXPECT_EQ(StoredRotation(), 90u);
    EXPECT_EQ(sensor.block().params.controlRecordLength, QV_CONTROL_RECORD_BYTES);

    // Unchanged parameters are left as stored.
    sensor.block().params.rotation = 180;
    sensor.block().params.controlRecord.parametersChanged = 0;
    sensor.clock.advance(301000);
    sensor.Cycle();
    EXPECT_EQ(StoredRotation(), 90u);
}

TEST(SensorInputDutyCycle, APollThatMeetsAnotherChipLetsGoOfTheSensor) {
    EmulatedSensor sensor;
    Idle(sensor);
    sensor.script.At(250, emu::ScriptAction::ChipSwap, 0x4100);
    sensor.clock.Run(&sensor.script);
    for (int i = 0; i < 200 && sensor.input->QVIsAttached(); ++i) sensor.Cycle();
    EXPECT_FALSE(sensor.input->QVIsAttached());
    const auto posted = Drain(sensor.sensorQueue);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, SEN_SVC_INVALID_CHIP_TYPE);

    sensor.log->Take();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(sensor.Cycle(), kQVStepNothingReceived);
    EXPECT_TRUE(sensor.log->Take().empty());
}

}  // namespace
