// The trip-point search and the calibration rules on the emulated Plessor,
// its detect comparator set threshold by threshold through the board's
// trip-point knobs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../input/emulated_sensor.h"
#include "device/calibration/auto_cal.h"
#include "emu/trip_profile.h"
#include "testsupport/sandbox.h"

namespace {

constexpr uint8_t kResistor7 = 7;
constexpr uint8_t kResistor6 = 6;
constexpr uint64_t kMostRegisterSets = 26;

struct CalCase {
    const char* name;
    emu::TripProfile profile;
    bool requested;
    uint8_t savedThreshold;
    uint8_t savedResistor;
    QVStatus status;
    uint8_t threshold;  // after the run
    uint8_t resistor;
};

emu::TripProfile UpTo(int level7, int level6 = -1) {
    return emu::TripProfile{}.FreeRunsUpTo(kResistor7, level7).FreeRunsUpTo(kResistor6, level6);
}

class AutoCalTest : public ::testing::Test {
protected:
    void SetUp() override { sensor.Verify(); }
    void Save(uint8_t threshold, uint8_t resistor) {
        ASSERT_EQ(sensor.chip->SetDetectThreshold(threshold), QV_OK);
        ASSERT_EQ(sensor.chip->QVSetDetectRefResistBits(resistor), QV_OK);
    }
    inputtest::EmulatedSensor sensor;
};

TEST_F(AutoCalTest, SearchTable) {
    const CalCase cases[] = {
        {"trips up to 80: backs off to 83", UpTo(80), true, 60, kResistor7, QV_OK, 83, kResistor7},
        {"quiet at 2 with resistor 7: searches with 6", UpTo(1, 50), true, 60, kResistor7, QV_OK, 53, kResistor6},
        {"trips up to 2 only", UpTo(2), true, 60, kResistor7, QV_OK, 5, kResistor7},
        {"never free-runs", emu::TripProfile::Never(), true, 60, kResistor7, QV_FUNCTION_FAILED, 60, kResistor7},
        {"always free-runs", emu::TripProfile::Always(), true, 60, kResistor7, QV_FUNCTION_FAILED, 60, kResistor7},
        {"back-off would leave the range", UpTo(125), true, 60, kResistor7, QV_FUNCTION_FAILED, 60, kResistor7},
        {"chatters above the trip point", UpTo(80).ChattersAt(kResistor7, {83, 84, 85}), true, 60, kResistor7,
         QV_FUNCTION_FAILED, 60, kResistor7},
        {"chatters at the first step only", UpTo(80).ChattersAt(kResistor7, {83}), true, 60, kResistor7, QV_OK, 84,
         kResistor7},
        // Scheduled runs keep only results near the old calibration.
        {"scheduled, 3 away", UpTo(80), false, 80, kResistor7, QV_OK, 83, kResistor7},
        {"scheduled, 10 away", UpTo(80), false, 73, kResistor7, QV_OK, 83, kResistor7},
        {"scheduled, 11 away", UpTo(80), false, 72, kResistor7, QV_FUNCTION_FAILED, 72, kResistor7},
        {"scheduled, 11 away below", UpTo(80), false, 94, kResistor7, QV_FUNCTION_FAILED, 94, kResistor7},
        {"requested, 11 away", UpTo(80), true, 72, kResistor7, QV_OK, 83, kResistor7},
        {"scheduled, resistor changed", UpTo(1, 50), false, 53, kResistor7, QV_FUNCTION_FAILED, 53, kResistor7},
        {"scheduled, resistor 6 kept", UpTo(1, 50), false, 50, kResistor6, QV_OK, 53, kResistor6},
    };
    for (const CalCase& c : cases) {
        SCOPED_TRACE(c.name);
        sensor.board->SetTripProfile(c.profile);
        Save(c.savedThreshold, c.savedResistor);
        const uint8_t frequency = sensor.chip->GetFrequency(false);
        const uint8_t drive = sensor.chip->GetDrive(false);

        const uint64_t blocksBefore = sensor.board->stats().registerBlocks;
        CQVAutoCal cal(*sensor.chip, *sensor.input, c.requested);
        EXPECT_EQ(cal.ProcessAutoCalibrate(), c.status);
        // At most 15 rounds of search and 3 of back-off, with the sets
        // around them: a search that runs off the threshold range takes more.
        EXPECT_LE(sensor.board->stats().registerBlocks - blocksBefore, kMostRegisterSets);
        EXPECT_EQ(sensor.chip->GetDetectThreshold(), c.threshold);
        EXPECT_EQ(sensor.chip->GetDetectRefResist(), c.resistor);
        EXPECT_EQ(sensor.chip->GetFrequency(false), frequency);
        EXPECT_EQ(sensor.chip->GetDrive(false), drive);
        // The board holds what the chip says it wrote.
        EXPECT_EQ(sensor.board->ReadBack(sensor.board->family().thresholdIndex), c.threshold);
        EXPECT_EQ(cal.elapsed() & 0xFF, c.threshold);
        if (c.status == QV_OK) {
            // A chip reset puts the calibration back.
            Save(5, 0);
            ASSERT_EQ(sensor.chip->QVRestoreDetectSettings(), QV_OK);
            EXPECT_EQ(sensor.chip->GetDetectThreshold(), c.threshold);
            EXPECT_EQ(sensor.chip->GetDetectRefResist(), c.resistor);
        }
    }
}

TEST_F(AutoCalTest, TheElapsedValueIsTheRunsVirtualTimeAndThreshold) {
    sensor.board->SetTripProfile(UpTo(87));
    Save(88, kResistor7);
    const uint32_t before = plat::tickCount();
    CQVAutoCal cal(*sensor.chip, *sensor.input, false);
    ASSERT_EQ(cal.ProcessAutoCalibrate(), QV_OK);
    const uint32_t took = plat::tickCount() - before;
    EXPECT_GT(took, 0u);
    EXPECT_EQ(cal.elapsed(), (took << 16) | 90u);

    struct Row {
        uint32_t start, end;
        uint8_t threshold;
        uint32_t elapsed;
    };
    const Row rows[] = {
        {1000, 1300, 0x5A, 0x012C005A},
        {0xFFFFFF00u, 0x2C, 0x5A, 0x012C005A},  // across the tick counter's wrap
        {7, 7, 0x7F, 0x0000007F},
    };
    for (const Row& r : rows) EXPECT_EQ(CQVAutoCal::Elapsed(r.start, r.end, r.threshold), r.elapsed) << r.start;
}

}  // namespace

namespace {

// The input stream's calibration step takes the rule from the sensor
// context's request flag and, whatever the stream was doing, ends in the duty
// cycle with the sensor powered down: the next finger is found by its polls.
TEST_F(AutoCalTest, TheStepFollowsTheContextsRequestFlagAndEntersTheDutyCycle) {
    struct Step {
        uint16_t mode;  // before the step
        uint32_t requestFlag;
        QVStatus status;
        uint8_t threshold;
    };
    const Step steps[] = {
        {QV_INPUT_FLUSH_MODE, 0, QV_FUNCTION_FAILED, 60},
        {QV_INPUT_FLUSH_MODE, 1, QV_OK, 83},
        {QV_INPUT_HISTOGRAM_MODE, 1, QV_OK, 83},
        {QV_INPUT_GET_IMAGE_MODE, 0, QV_FUNCTION_FAILED, 60},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "mode " << s.mode << ", request " << s.requestFlag);
        ASSERT_EQ(sensor.input->QVSetInputMode(s.mode), QV_OK);
        sensor.board->SetTripProfile(UpTo(80));
        Save(60, kResistor7);
        sensor.block().calibrationRequest = s.requestFlag;
        EXPECT_EQ(sensor.input->QVCalibrate(), s.status);
        EXPECT_EQ(sensor.chip->GetDetectThreshold(), s.threshold);
        EXPECT_EQ(sensor.input->QVGetInputMode(), QV_INPUT_DUTY_CYCLE_MODE_OFF);
        EXPECT_FALSE(sensor.board->powered());
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The NUL-terminated lines of the log, unscrambled, without their time stamps.
std::vector<std::string> CalLogLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> lines;
    CQVKrypto krypto;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        krypto.QVScrambleText(bytes.data() + start);
        const std::string line(bytes.data() + start);
        EXPECT_EQ(line.find_first_not_of("0123456789"), 12u) << line;
        lines.push_back(line.substr(13));
        start = i + 1;
    }
    EXPECT_EQ(start, bytes.size()) << "every line ends with its NUL";
    return lines;
}

TEST_F(AutoCalTest, TheLogTellsWhyASearchEnded) {
    struct LogCase {
        const char* name;
        emu::TripProfile profile;
        bool requested;
        std::vector<std::string> lines;  // after "AUTOCAL: STARTING...", before the result
    };
    const std::string search = "CQVAutoCal::FindDetectTriggerPoint: ";
    const LogCase cases[] = {
        {"normal", UpTo(80), true, {search + "Found trip point -  0x50"}},
        {"resistor 6", UpTo(1, 50), true, {search + "Setting ref resistor to 6.", search + "Found trip point -  0x32"}},
        {"never", emu::TripProfile::Never(), true,
         {search + "Setting ref resistor to 6.", search + "Sensor won't free run!!!"}},
        {"always", emu::TripProfile::Always(), true, {search + "Sensor won't free run!!!"}},
        {"chatters", UpTo(80).ChattersAt(kResistor7, {83, 84, 85}), true,
         {search + "Found trip point -  0x50", search + "During backoff, Sensor won't stop free running!!!"}},
        {"drifted", UpTo(80), false,
         {search + "Found trip point -  0x50",
          "AUTOCAL: New Cap value > 10 from org value, or Res value changed! Restoring orig values..."}},
    };
    int run = 0;
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::path(testsupport::sandboxDir()) / ("autocal-" + std::to_string(++run));
        fs::create_directories(dir);
        sensor.board->SetTripProfile(c.profile);
        Save(60, kResistor7);
        CQVAutoCal cal(*sensor.chip, *sensor.input, c.requested, 1, (dir.string() + "/").c_str());
        const QVStatus status = cal.ProcessAutoCalibrate();
        std::vector<std::string> want{"AUTOCAL: STARTING..."};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        char result[96];
        std::snprintf(result, sizeof result, "AUTOCAL: %s. Elapsed Time/ Cal Point (Hex Ms) = 0x%x",
                      status == QV_OK ? "SUCCESS" : "FAILURE", cal.elapsed());
        want.push_back(result);
        EXPECT_EQ(CalLogLines(dir / kQVAutoCalLogName), want);
    }

    // Level 0 writes nothing.
    const fs::path quiet = fs::path(testsupport::sandboxDir()) / "autocal-quiet";
    fs::create_directories(quiet);
    sensor.board->SetTripProfile(UpTo(80));
    CQVAutoCal cal(*sensor.chip, *sensor.input, true, 0, (quiet.string() + "/").c_str());
    EXPECT_EQ(cal.ProcessAutoCalibrate(), QV_OK);
    EXPECT_FALSE(fs::exists(quiet / kQVAutoCalLogName));
}

}  // namespace
