// The foil check on the emulated Plessor board: the frames it takes, the
// settings it writes for them, its answer for skin and for a foil, the gain
// it adds to a first frame that is too white, and a finger lifted midway.
#include <filesystem>
#include <fstream>

#include "../input/emulated_sensor.h"
#include "device/foil/foil_check.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;
using inputtest::Drain;
using inputtest::EmulatedSensor;
using inputtest::QueuedMsg;

constexpr uint8_t kDriveIndex = 9;
constexpr uint8_t kFrequencyIndex = 10;
constexpr uint8_t kPhaseIndex = 12;
constexpr uint8_t kGainIndex = 14;

// What one check did, step by step.
struct FoilRun {
    std::vector<uint16_t> modes;  // after each step that changed it
    std::vector<QueuedMsg> answers;
    uint16_t answeredIn = 0xFFFF;  // the mode before the step that answered
    // The register pairs written, each with the mode in force after its step.
    std::vector<std::pair<uint16_t, emu::WireEvent>> writes;
};

// A finger on the board, images streaming, then the check asked for.
void StreamImages(EmulatedSensor& sensor) {
    sensor.Verify();
    ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_GET_IMAGE_MODE), QV_OK);
    sensor.board->PlaceFinger();
    ASSERT_EQ(sensor.chip->TriggerOneShot(), QV_OK);
    ASSERT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), kQVStepImage);
    Drain(sensor.servicesQueue);
    sensor.log->Take();
}

// Steps until the answer has come and the stream has left the foil modes.
FoilRun RunCheck(EmulatedSensor& sensor, int steps = 30, std::function<void(uint16_t mode)> onStep = {}) {
    FoilRun run;
    run.modes.push_back(sensor.input->QVGetInputMode());
    sensor.input->QVRequestSpoofCheck();
    for (int i = 0; i < steps; ++i) {
        const uint16_t prior = sensor.input->QVGetInputMode();
        sensor.Cycle();
        const uint16_t mode = sensor.input->QVGetInputMode();
        if (mode != run.modes.back()) run.modes.push_back(mode);
        for (const emu::WireEvent& e : sensor.log->Take())
            if (e.kind == emu::WireEvent::Kind::Pair) run.writes.push_back({mode, e});
        for (const QueuedMsg& msg : Drain(sensor.servicesQueue))
            if (msg.number == SEN_OPS_SPOOF_DETECT_RESULT) {
                run.answers.push_back(msg);
                run.answeredIn = prior;
            }
        if (!run.answers.empty() && mode != QV_INPUT_GET_FOIL_SPOOF_IMAGE1 && mode != QV_INPUT_GET_FOIL_SPOOF_IMAGE2)
            break;
        if (onStep) onStep(mode);
    }
    return run;
}

// The last value written to `index` while `mode` was in force, or -1.
int LastWrite(const FoilRun& run, uint16_t mode, uint8_t index) {
    int value = -1;
    for (const auto& [m, e] : run.writes)
        if (m == mode && e.index == index) value = e.value;
    return value;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The values of a data line's settings part: frequency, phase, drive, gain
// 1, gain 2, offset, reference high and low, then bins 0 to 7.
std::vector<int> Fields(const std::string& line) {
    std::vector<int> out;
    std::string digits;
    for (char c : line) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            out.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    if (!digits.empty()) out.push_back(std::stoi(digits));
    return out;
}

class FoilSequence : public ::testing::Test {
protected:
    FoilSequence() : dir(fs::path(testsupport::sandboxDir()) / ("foilrun-" + std::to_string(++s_count))) {
        fs::create_directories(dir);
    }

    // The analog registers as the board holds them.
    std::vector<uint8_t> Analog(EmulatedSensor& sensor) {
        std::vector<uint8_t> out;
        for (uint8_t index : {kDriveIndex, kFrequencyIndex, kPhaseIndex, kGainIndex})
            out.push_back(sensor.board->ReadBack(index));
        return out;
    }

    static inline int s_count = 0;
    fs::path dir;
};

// Skin darkens the first frame (frequency 1) far more than the second
// (frequency 5); a foil leaves both about as white, once the gain has been
// raised to bring the first under the limit; a dummy of foil alone stays
// white at every gain.
TEST_F(FoilSequence, SkinFoilAndDummyOnTheEmulatedPlessor) {
    struct Row {
        emu::Material material;
        uintptr_t answer;
        std::vector<std::pair<int, int>> firstFrameGains;  // gain 1, gain 2 of each first frame
        bool whiteCapped;                                  // "not enough gain"
    };
    const Row rows[] = {
        {emu::Material::Skin, 0, {{0, 0}}, false},
        {emu::Material::Foil, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false},
        {emu::Material::Dummy, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.material));
        EmulatedSensor sensor;
        sensor.board->SetMaterial(row.material);
        StreamImages(sensor);
        const fs::path logDir = dir / std::to_string(int(row.material));
        fs::create_directories(logDir);
        sensor.input->QVSetLogParams(2, logDir.string().c_str());
        const std::vector<uint8_t> before = Analog(sensor);

        const FoilRun run = RunCheck(sensor);
        EXPECT_EQ(run.modes, (std::vector<uint16_t>{4, 5, 6, 3}));
        ASSERT_EQ(run.answers.size(), 1u);
        EXPECT_EQ(run.answers[0].status, kQVFoilAnswered);
        EXPECT_EQ(run.answers[0].parameter, row.answer);

        // The settings of the two frames, as the board received them.
        EXPECT_EQ(LastWrite(run, 5, kFrequencyIndex) & 0x07, 1);
        EXPECT_EQ(LastWrite(run, 5, kPhaseIndex), 9);
        EXPECT_EQ(LastWrite(run, 5, kDriveIndex) & 0x03, 3);
        EXPECT_EQ(LastWrite(run, 6, kFrequencyIndex) & 0x07, 5);
        EXPECT_EQ(LastWrite(run, 6, kPhaseIndex), 46);
        // The set-up clears both gains; then gain 1 is raised before gain 2, one
        // step a frame.
        std::vector<int> raises;
        bool cleared = false;
        for (const auto& [mode, e] : run.writes) {
            if (mode != 5 || e.index != kGainIndex) continue;
            if (cleared) raises.push_back(e.value);
            cleared = cleared || e.value == 0;
        }
        std::vector<int> expected;
        for (std::size_t i = 1; i < row.firstFrameGains.size(); ++i)
            expected.push_back(row.firstFrameGains[i].first | row.firstFrameGains[i].second << 4);
        EXPECT_TRUE(cleared);
        EXPECT_EQ(raises, expected);
        // The check leaves the chip as it found it.
        EXPECT_EQ(Analog(sensor), before);

        // One data line a frame: the settings and bins 0-7, the answer after the second.
        const auto lines = ReadLines(logDir / kQVFoilInfoLogName);
        ASSERT_EQ(lines.size(), row.firstFrameGains.size() + 1);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            EXPECT_EQ(lines[i].rfind("SPFData: ", 0), 0u);
            EXPECT_NE(lines[i].find(", Hist: "), std::string::npos);
            EXPECT_EQ(lines[i].back(), ' ');
            const auto f = Fields(lines[i]);
            ASSERT_EQ(f.size(), 16u);
            const auto [gain1, gain2] = row.firstFrameGains[i];
            EXPECT_EQ((std::vector<int>(f.begin(), f.begin() + 8)), (std::vector<int>{1, 9, 3, gain1, gain2, 0, 16, 8}));
            EXPECT_EQ(f[8] > kQVFoilMaxWhiteCount, i + 1 < row.firstFrameGains.size() || row.whiteCapped);
        }
        const std::string& last = lines.back();
        SCOPED_TRACE(last);
        const std::string done = std::string("SPF done: ") + (row.answer ? "1" : "0");
        ASSERT_GT(last.size(), done.size());
        EXPECT_EQ(last.substr(last.size() - done.size()), done);
        const auto f = Fields(last);
        ASSERT_EQ(f.size(), 17u);
        const auto [gain1, gain2] = row.firstFrameGains.back();
        EXPECT_EQ((std::vector<int>(f.begin(), f.begin() + 8)), (std::vector<int>{5, 46, 3, gain1, gain2, 0, 16, 8}));
        const uint32_t white1 = row.whiteCapped ? kQVFoilMaxWhiteCount : Fields(lines[lines.size() - 2])[8];
        EXPECT_EQ(QVDecideFoil(white1, uint32_t(f[8])).foil, row.answer == 1);
    }
}

// Below data-collection level 2 no info log is written.
TEST_F(FoilSequence, NoInfoLogBelowLevelTwo) {
    EmulatedSensor sensor;
    StreamImages(sensor);
    sensor.input->QVSetLogParams(1, dir.string().c_str());
    const FoilRun run = RunCheck(sensor);
    ASSERT_EQ(run.answers.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / kQVFoilInfoLogName));
}

// The finger leaves while a foil frame is due: the check ends with a spoof
// answer marked as forced, and the settings from before the check go back
// to the chip before the contact-area settings of the next touch.
TEST_F(FoilSequence, ALiftDuringTheCheckAnswersSpoofWithStatusTwo) {
    struct Row {
        emu::Material material;  // skin takes one first frame, a foil several
        uint16_t answeredIn;
    };
    for (const Row& row : {Row{emu::Material::Foil, QV_INPUT_GET_FOIL_SPOOF_IMAGE1},
                           Row{emu::Material::Skin, QV_INPUT_GET_FOIL_SPOOF_IMAGE2}}) {
        SCOPED_TRACE(int(row.material));
        EmulatedSensor sensor;
        sensor.board->SetMaterial(row.material);
        StreamImages(sensor);
        const std::vector<uint8_t> before = Analog(sensor);
        // The first foil frame is on its way when the finger lifts.
        const FoilRun run = RunCheck(sensor, 60, [&](uint16_t mode) {
            if (mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE1 && sensor.board->fingerPresent()) sensor.board->LiftFinger();
        });
        ASSERT_EQ(run.answers.size(), 1u);
        EXPECT_EQ(run.answeredIn, row.answeredIn);
        EXPECT_EQ(run.answers[0].status, kQVFoilTimedOut);
        EXPECT_EQ(run.answers[0].parameter, 1u);
        EXPECT_EQ(run.modes.back(), QV_INPUT_GET_CONTACT_AREA);

        std::vector<uint8_t> restored(4, 0);
        bool seen[4] = {};
        const uint8_t indexes[] = {kDriveIndex, kFrequencyIndex, kPhaseIndex, kGainIndex};
        for (const auto& [mode, e] : run.writes) {
            if (mode != QV_INPUT_GET_CONTACT_AREA) continue;
            for (int i = 0; i < 4; ++i)
                if (e.index == indexes[i] && !seen[i]) {
                    seen[i] = true;
                    restored[std::size_t(i)] = e.value;
                }
        }
        EXPECT_EQ(restored, before);
    }
}

}  // namespace
