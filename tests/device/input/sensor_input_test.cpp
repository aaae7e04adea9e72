// The input stream's modes, register sets and chip verification against the
// emulated Plessor board behind the real USB transport: what reaches the
// wire is read from the board's wire log and register file.
#include <atomic>
#include <thread>

#include "core/registry/registry_key.h"
#include "emulated_sensor.h"

namespace {

using inputtest::Drain;
using inputtest::EmulatedSensor;

struct Reg {
    uint8_t index, mask, value;
};

struct ModeRow {
    const char* name;
    uint16_t from, to;
    QVStatus status;
    uint16_t mode;  // stored afterwards
    int power;      // -1 no switch, 0 off, 1 on
    bool masterReset;
    bool registerRequest;  // a rising 129 bit 1 on the wire
    std::vector<Reg> registers;
    bool chipReady = true;
};

bool Has(const std::vector<emu::WireEvent>& log, uint8_t index, uint8_t bits) {
    return std::any_of(log.begin(), log.end(), [&](const emu::WireEvent& e) {
        return e.kind == emu::WireEvent::Kind::Pair && e.index == index && (e.value & bits) == bits;
    });
}

TEST(SensorInputModes, EachModeSetsTheChipUpOnTheWire) {
    // Plessor registers by index: 9 drive, 10 frequency, 14 gains, 16 offset,
    // 17/18 references high/low, 24 mode (bits 0-1 histogram).
    const ModeRow rows[] = {
        {"histogram", 0, 3, QV_OK, 3, -1, false, false, {{24, 0x03, 0x03}}},
        {"combined falls back to image", 3, 8, QV_OK, 4, -1, false, false, {{24, 0x03, 0x00}}},
        {"histogram after images resets", 4, 3, QV_OK, 3, -1, true, true, {{24, 0x03, 0x03}}},
        {"contact area presets", 0, 2, QV_OK, 2, -1, false, false,
         {{9, 0x03, 3}, {14, 0x33, 0x33}, {16, 0x1F, 15}, {17, 0x1F, 3}, {18, 0x1F, 3}, {24, 0x03, 0}}},
        {"first foil image", 0, 5, QV_OK, 5, -1, false, false,
         {{10, 0x07, 1}, {9, 0x03, 3}, {16, 0x1F, 0}, {17, 0x1F, 16}, {18, 0x1F, 8}, {14, 0x33, 0}}},
        {"second foil image", 0, 6, QV_OK, 6, -1, false, false, {{10, 0x07, 5}}},
        {"duty cycle powers off", 0, 9, QV_OK, 9, 0, false, false, {}},
        {"leaving the duty cycle", 9, 4, QV_OK, 4, 1, true, false, {{24, 0x03, 0}}},
        {"leaving it unverified powers up only", 9, 4, QV_OK, 4, 1, false, false, {{24, 0x03, 0}}, false},
        {"the same mode", 4, 4, QV_OK, 4, -1, false, false, {}},
        {"mode 7", 0, 7, QV_COMM_ERROR, 0, -1, false, false, {}},
        {"no such mode", 3, 12, QV_COMM_ERROR, 3, -1, false, false, {}},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSensor sensor;
        sensor.Verify();
        ASSERT_EQ(sensor.input->QVSetInputMode(row.from), QV_OK);
        sensor.owner.ready = row.chipReady;
        sensor.log->Take();

        EXPECT_EQ(sensor.input->QVSetInputMode(row.to), row.status);
        EXPECT_EQ(sensor.input->QVGetInputMode(), row.mode);
        EXPECT_EQ(sensor.block().inputMode, row.mode);
        const auto log = sensor.log->Take();
        std::vector<uint8_t> power;
        for (const auto& e : log)
            if (e.kind == emu::WireEvent::Kind::Power) power.push_back(e.value);
        if (row.power < 0) {
            EXPECT_TRUE(power.empty());
        } else {
            EXPECT_EQ(power, std::vector<uint8_t>{uint8_t(row.power)});
        }
        EXPECT_EQ(Has(log, 0, 0x01), row.masterReset);
        EXPECT_EQ(Has(log, 1, 0x02), row.registerRequest);
        for (const Reg& r : row.registers)
            EXPECT_EQ(sensor.board->ReadBack(r.index) & r.mask, r.value) << "register index " << int(r.index);
        if (row.from == row.to || row.status != QV_OK) {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST(SensorInputVerify, PlessorGetsTheAGCAndItsChipRev) {
    std::vector<int> kinds;
    EmulatedSensor sensor({}, [&](int kind, const QVGainControlSetup& setup) {
        kinds.push_back(kind);
        EXPECT_NE(setup.chip, nullptr);
        return std::make_unique<inputtest::SettlingGainControl>(kind);
    });
    sensor.block().params.chipType = 0;
    ASSERT_EQ(sensor.input->QVVerifyChipType(), QV_OK);
    EXPECT_EQ(sensor.input->gainControllerKind(), kQVAGCController);
    EXPECT_EQ(kinds, std::vector<int>{kQVAGCController});
    EXPECT_EQ(sensor.block().params.chipType, sensor.board->chipRev());
    EXPECT_EQ(sensor.block().registerBlockCount, 1u);
    const auto posted = Drain(sensor.sensorQueue);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, SEN_OPS_GAIN_CONTROL_TYPE);
    EXPECT_EQ(posted[0].status, kQVAGCController);
    // The set saved before the reset is written back: the chip keeps its set-up.
    EXPECT_EQ(sensor.board->ReadBack(5), sensor.chip->GetValue(0x80 | 5));
    EXPECT_EQ(sensor.chip->QVRestoreSavedRegisterSet(false), QV_NOT_AVAILABLE);
}

TEST(SensorInputVerify, AnotherChipGivesNewChipTypeAndMessage19) {
    EmulatedSensor sensor;
    sensor.board->SwapChip(0x41, 0x00);
    EXPECT_EQ(sensor.input->QVVerifyChipType(), QV_NEW_CHIP_TYPE);
    const auto posted = Drain(sensor.sensorQueue);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].number, SEN_SVC_INVALID_CHIP_TYPE);
    EXPECT_EQ(posted[0].parameter, CQVBaseFingerprintChip::QVBuildChipRev(0x41, 0x00, 1));
    EXPECT_EQ(sensor.input->gainControllerKind(), kQVNoGainController);
}

TEST(SensorInputVerify, RegisterSetTimeOutIsReturnedAndTheSavedSetDropped) {
    EmulatedSensor sensor;
    sensor.board->ArmFault(emu::StreamFault::Stall, 1000);
    sensor.log->Take();
    EXPECT_EQ(sensor.input->QVVerifyChipType(), QV_TIMEOUT);
    EXPECT_EQ(sensor.input->QVGetInputMode(), QV_INPUT_FLUSH_MODE);
    // Restored without a write: no register set went back to the board.
    EXPECT_EQ(sensor.chip->QVRestoreSavedRegisterSet(false), QV_NOT_AVAILABLE);
    const auto log = sensor.log->Take();
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const emu::WireEvent& e) {
        return e.kind == emu::WireEvent::Kind::Pair && e.index == 5;
    }));
    EXPECT_TRUE(Drain(sensor.sensorQueue).empty());
}

TEST(SensorInputRegisters, ChipResetDuringTheStreamClosesTheSensor) {
    EmulatedSensor sensor;
    sensor.Verify();
    ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_GET_IMAGE_MODE), QV_OK);
    sensor.board->PlaceFinger();
    ASSERT_EQ(sensor.chip->TriggerOneShot(), QV_OK);
    EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), kQVStepImage);
    EXPECT_TRUE(sensor.io.IsCommRunning());

    // The frame the step asked for is on its way; the one after it comes
    // from a chip that lost its set-up.
    sensor.board->SpontaneousReset();
    EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), kQVStepImage);
    EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), QV_COMM_ERROR);
    EXPECT_FALSE(sensor.io.IsCommRunning());
    EXPECT_EQ(sensor.block().streaming, 0u);
}

TEST(SensorInputRegisters, StagedWritesWaitForTheReleaseAndNoneIsLost) {
    EmulatedSensor sensor;
    sensor.Verify();
    constexpr uint8_t kPhase = 12;

    sensor.block().holdWord = 1;
    QVStageRegister(sensor.block(), kPhase, 0x55);
    sensor.log->Take();
    sensor.input->QVWritePendingRegisters();
    EXPECT_TRUE(sensor.log->Take().empty());
    sensor.block().holdWord = 0;
    sensor.input->QVWritePendingRegisters();
    EXPECT_EQ(sensor.board->ReadBack(kPhase), 0x55);

    // Another process stages while the sensor thread sends: the last value
    // staged is the one the chip ends with.
    std::atomic<bool> done = false;
    std::thread stager([&] {
        for (int i = 0; i < 3000; ++i) QVStageRegister(sensor.block(), kPhase, uint8_t(i % 100));
        QVStageRegister(sensor.block(), kPhase, 0x77);
        done = true;
    });
    while (!done) sensor.input->QVWritePendingRegisters();
    stager.join();
    sensor.input->QVWritePendingRegisters();
    EXPECT_EQ(sensor.board->ReadBack(kPhase), 0x77);
    EXPECT_EQ(sensor.chip->GetValue(0x80 | kPhase), 0x77);
}

TEST(SensorInputRequests, TheNextBlockEndsTheImagesOrStartsTheFoilImages) {
    struct Row {
        const char* name;
        void (CQVSensorInput::*request)();
        int firstResult;  // of the step that meets the request
        uint16_t mode;    // after it
        int nextResult;   // of the step after, on a histogram block
        bool savedSet;
    };
    const Row rows[] = {
        {"end image stream", &CQVSensorInput::QVRequestEndImageStream, QV_OK, QV_INPUT_HISTOGRAM_MODE,
         kQVStepHistogram, false},
        {"spoof check", &CQVSensorInput::QVRequestSpoofCheck, kQVStepImage, QV_INPUT_GET_FOIL_SPOOF_IMAGE1,
         QV_OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSensor sensor({}, inputtest::Settling());
        sensor.Verify();
        ASSERT_EQ(sensor.input->QVSetInputMode(QV_INPUT_GET_IMAGE_MODE), QV_OK);
        sensor.board->PlaceFinger();
        ASSERT_EQ(sensor.chip->TriggerOneShot(), QV_OK);
        ASSERT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), kQVStepImage);

        (sensor.input.get()->*row.request)();
        // The frame already asked for is an image; the one after is a histogram.
        EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), row.firstResult);
        EXPECT_EQ(sensor.input->QVGetInputMode(), row.mode);
        EXPECT_EQ(sensor.input->QVProcessNextInput(sensor.deadline), row.nextResult);
        EXPECT_GE(sensor.board->stats().histogramFrames, 1u);
        EXPECT_EQ(sensor.chip->QVRestoreSavedRegisterSet(false) == QV_OK, row.savedSet);
    }
}

TEST(SensorInputSettings, OnlyTheDefaultedValuesAreWrittenBack) {
    CQVRegistryKey key("Software\\Quorvanel\\Norvik\\SensorInput", HKEY_LOCAL_MACHINE);
    const char* const here = nullptr;
    const char* const names[] = {"MinContactPercent", "DutyCycleEnterTime", "DutyCycleSlowPollTime",
                                 "DutyCycleFastPollTime", "RemoveLRPixels"};
    for (const char* name : names) key.QVDeleteValue(name);
    ASSERT_EQ(key.QVSetDWORD(here, "DutyCycleSlowPollTime", 250), QV_OK);

    const QVSensorInputSettings settings = QVReadSensorInputSettings();
    EXPECT_EQ(settings.minContactPercent, 40u);
    EXPECT_EQ(settings.dutyCycleEnterTimeMs, 1500u);
    EXPECT_EQ(settings.dutyCycleSlowPollTimeMs, 250u);
    EXPECT_EQ(settings.dutyCycleFastPollTimeMs, 40u);
    EXPECT_EQ(settings.removeLRPixels, 1u);

    uint32_t value = 0;
    EXPECT_EQ(key.QVQueryDWORD(here, "MinContactPercent", &value), QV_OK);
    EXPECT_EQ(value, 40u);
    EXPECT_EQ(key.QVQueryDWORD(here, "RemoveLRPixels", &value), QV_OK);
    EXPECT_NE(key.QVQueryDWORD(here, "DutyCycleEnterTime", &value), QV_OK);
    EXPECT_NE(key.QVQueryDWORD(here, "DutyCycleFastPollTime", &value), QV_OK);
    // The other tests of this process run with the defaults.
    for (const char* name : names) key.QVDeleteValue(name);
}

}  // namespace
