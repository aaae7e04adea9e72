// The emulated Corvane and Dellmar boards behind the real USB transport,
// opened through this stack's sensor context and driven by a pumped sensor
// thread in virtual time: the chip swaps between all four families, a touch
// on each of the two boards, and the foil check on the Dellmar board.
#include <algorithm>
#include <string>

#include "device/chips/corvane_chip.h"
#include "device/chips/dellmar_chip.h"
#include "device/chips/halvex_chip.h"
#include "device/chips/plessor_chip.h"
#include "device/foil/foil_check.h"
#include "device/gain/agc.h"
#include "device/gain/sgc.h"
#include "device/input/sensor_input.h"
#include "emu/analog_response.h"
#include "emu/image_source.h"
#include "managed_sensor.h"
#include "stack_fixture.h"

namespace {

using managertest::Posted;

enum class Chip { Plessor, Halvex, Corvane, Dellmar };

struct FamilyOf {
    Chip chip;
    const char* board;
    uint32_t chipType;  // with the revision the board reports
    int gainControl;
};

const FamilyOf kFamilies[] = {
    {Chip::Plessor, "plessor", 0xAC010A01, kQVAGCController},
    {Chip::Halvex, "halvex", 0xAD010B00, kQVSGCController},
    {Chip::Corvane, "corvane", 0xAF010B00, kQVAGCController},
    {Chip::Dellmar, "dellmar", 0xAF020C00, kQVAGCController},
};

const FamilyOf& Of(Chip chip) { return kFamilies[int(chip)]; }

bool IsChipOf(IQVFingerprintChip* chip, Chip family) {
    switch (family) {
    case Chip::Plessor: return dynamic_cast<CQVFingerprintChipPlessorA0*>(chip) != nullptr;
    case Chip::Halvex: return dynamic_cast<CQVFingerprintChipHalvex*>(chip) != nullptr;
    case Chip::Corvane: return dynamic_cast<CQVFingerprintChipCorvaneB2*>(chip) != nullptr;
    case Chip::Dellmar: return dynamic_cast<CQVFingerprintChipDellmarCx*>(chip) != nullptr;
    }
    return false;
}

class FamilySensor : public managertest::ManagedSensor {
protected:
    void SetUp() override {}

    void Open(const std::string& board) {
        // A record left by an earlier test would name the chip already.
        stacktest::DeleteSensorRecords();
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:" + board, &why)) << why;
        script = std::make_unique<emu::BoardScript>(this->board().board());
        context = QVCreateStackSensorContext();
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
        manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services}, Parts(),
                                                     CQVSensorManager::Threading::Pumped);
    }

    // Attached with the chip the context holds; when the board shows
    // another, the services thread's answer (played here) replaces it and
    // the sensor thread takes the new chip afresh.
    void AttachFindingTheBoardsChip() {
        Attach();
        for (int i = 0; i < 50 && Count(SEN_OPS_NEW_CHIP_TYPE) == 0 && Count(SEN_SVC_INVALID_CHIP_TYPE) == 0; ++i)
            Cycles(1);
        if (Count(SEN_SVC_INVALID_CHIP_TYPE) != 0) {
            const uintptr_t rev = posted.back().parameter;
            ASSERT_EQ(context->QVSetNewChipType(uint32_t(rev)), QV_OK);
            ASSERT_EQ(
                sensor.QVPostNewMsg(SVC_SEN_REATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get())),
                QV_OK);
            ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
        }
        ASSERT_EQ(Count(SEN_OPS_NEW_CHIP_TYPE), 1u);
        RunFor(1000);  // calibrated and idle
    }

    // A finger on the board and `ms` of cycles: the images posted.
    std::vector<Posted> Touch(uint32_t ms) {
        board().board().PlaceFinger();
        posted.clear();
        RunFor(ms);
        std::vector<Posted> images;
        for (const Posted& p : posted)
            if (p.number == SEN_SVC_NEW_IMAGE) images.push_back(p);
        return images;
    }
};

struct SwapCase {
    Chip from, to;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << Of(c.from).board << " to " << Of(c.to).board; }

class FamilySwap : public FamilySensor, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(FamilySwap, TheContextsChipGivesWayToTheBoards) {
    const SwapCase& c = GetParam();
    Open(Of(c.to).board);
    // The context starts with the chip of the case's first family.
    ASSERT_EQ(context->QVSetNewChipType(Of(c.from).chipType), QV_OK);
    ASSERT_TRUE(IsChipOf(context->QVGetChip(), c.from));
    AttachFindingTheBoardsChip();
    EXPECT_EQ(Count(SEN_SVC_INVALID_CHIP_TYPE), c.from == c.to ? 0u : 1u);
    EXPECT_TRUE(manager->QVIsChipVerified());
    EXPECT_EQ(block().params.chipType, board().board().chipRev());
    EXPECT_EQ(block().params.chipType & 0xFFFFFF00u, Of(c.to).chipType & 0xFFFFFF00u);
    EXPECT_TRUE(IsChipOf(context->QVGetChip(), c.to));
    std::vector<int> gainControls;
    for (const Posted& p : posted)
        if (p.number == SEN_OPS_GAIN_CONTROL_TYPE) gainControls.push_back(p.status);
    EXPECT_EQ(gainControls, std::vector<int>{Of(c.to).gainControl});
}

std::vector<SwapCase> AllSwaps() {
    std::vector<SwapCase> out;
    for (const FamilyOf& from : kFamilies)
        for (const FamilyOf& to : kFamilies) out.push_back({from.chip, to.chip});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FamilySwap, ::testing::ValuesIn(AllSwaps()),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                             return std::string(Of(info.param.from).board) + "To" + Of(info.param.to).board;
                         });

// The Corvane chip has no histogram mode: a touch is images from the first
// frame on. The Dellmar chip starts the touch in histogram mode and turns to
// images once the gain control has settled.
class FamilyTouch : public FamilySensor, public ::testing::WithParamInterface<Chip> {};

TEST_P(FamilyTouch, ATouchComesAsTheFamilysFrames) {
    const Chip chip = GetParam();
    Open(Of(chip).board);
    AttachFindingTheBoardsChip();
    const std::vector<Posted> images = Touch(3000);
    const emu::BoardStats stats = board().board().stats();
    EXPECT_EQ(stats.histogramFrames != 0, chip == Chip::Dellmar);
    EXPECT_GT(stats.imageFrames, 0u);
    ASSERT_FALSE(images.empty());
    EXPECT_TRUE(std::all_of(images.begin(), images.end(), [](const Posted& p) { return p.authenticated; }));
    int16_t best = 0;
    for (const Posted& p : images) best = std::max(best, p.stability);
    EXPECT_GE(best, 16);
}

INSTANTIATE_TEST_SUITE_P(Boards, FamilyTouch, ::testing::Values(Chip::Corvane, Chip::Dellmar),
                         [](const ::testing::TestParamInfo<Chip>& info) { return std::string(Of(info.param).board); });

// A punt in the middle of a touch that moves the measuring frequency (a damp
// finger: a low bulk impedance) restarts the image stream at the new
// frequency. The Corvane board has no histogram frames to restart with: its
// images go on at once, and keep coming.
TEST_F(FamilySensor, APuntThatMovesTheCorvaneFrequencyLeavesTheImagesComing) {
    Open("corvane");
    AttachFindingTheBoardsChip();
    emu::Board& b = board().board();
    b.SetImageSource(emu::WithCondition(emu::MakeSyntheticFingerSource(5, 250), {0.8, 1.0}));
    const emu::AnalogField& frequency = b.family().analog.frequency;
    const uint8_t before = frequency.Read(b.ReadBack(frequency.index));
    ASSERT_FALSE(Touch(1500).empty());
    posted.clear();
    ASSERT_EQ(sensor.QVPostNewMsg(OPS_SEN_AGC_PUNT, 0, 0, nullptr), QV_OK);
    RunFor(2000);
    ASSERT_EQ(frequency.Read(b.ReadBack(frequency.index)), before - 1) << "the damp finger lowered the frequency";
    std::size_t images = 0;
    for (const Posted& p : posted) images += p.number == SEN_SVC_NEW_IMAGE;
    EXPECT_GE(images, 5u);
}

// The foil check on the Dellmar board, asked for while a finger streams:
// answered after the two foil frames, 0 for skin and 1 for a foil.
TEST_F(FamilySensor, TheFoilCheckOnTheDellmarBoardAnswersSkinAndFoil) {
    struct Row {
        emu::Material material;
        int16_t level;
        uintptr_t answer;
    };
    Open("dellmar");
    AttachFindingTheBoardsChip();
    for (const Row row : {Row{emu::Material::Skin, 1, 0}, Row{emu::Material::Foil, 3, 1}}) {
        SCOPED_TRACE(int(row.material));
        board().board().SetMaterial(row.material);
        const std::vector<Posted> images = Touch(3000);
        uint32_t frame = 0;
        for (const Posted& p : images)
            if (p.authenticated) frame = p.frame;
        ASSERT_NE(frame, 0u);
        posted.clear();
        ASSERT_EQ(sensor.QVPostNewMsg(OPS_SEN_SPOOF_DETECT, row.level, frame, nullptr), QV_OK);
        std::vector<uint16_t> modes{manager->QVGetInput()->QVGetInputMode()};
        for (int i = 0; i < 200 && Count(SEN_OPS_SPOOF_DETECT_RESULT) == 0; ++i) {
            Cycles(1);
            if (const uint16_t mode = manager->QVGetInput()->QVGetInputMode(); mode != modes.back())
                modes.push_back(mode);
        }
        ASSERT_EQ(Count(SEN_OPS_SPOOF_DETECT_RESULT), 1u);
        EXPECT_NE(std::find(modes.begin(), modes.end(), QV_INPUT_GET_FOIL_SPOOF_IMAGE2), modes.end());
        for (const Posted& p : posted)
            if (p.number == SEN_OPS_SPOOF_DETECT_RESULT) {
                EXPECT_EQ(p.status, kQVFoilAnswered);
                EXPECT_EQ(p.parameter, row.answer);
            }
        // Lifted, and back to waiting for the next touch.
        board().board().LiftFinger();
        RunFor(1000);
    }
}

}  // namespace
