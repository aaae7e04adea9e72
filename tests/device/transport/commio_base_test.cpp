// The rules every transport shares: states, power, reset, failure marking,
// reopen, open by friendly name and the authentication seed, on a recording
// transport of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/transport/commio.h"

namespace {

class RecordingCommIO final : public CQVBaseCommIO {
public:
    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool, QVSensorParams*) override {
        if (QVStatus refused = QVCheckOpenAllowed(); refused != QV_OK) return refused;
        opened.emplace_back(request.deviceName);
        m_szDeviceName = opened.back();
        m_nCommState = QV_COMM_RUNNING;
        return QV_OK;
    }
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) override {
        for (std::size_t i = 0; i < listedNames.size(); ++i) {
            names.push_back(listedNames[i]);
            if (deviceNames) deviceNames->push_back(u"\\\\.\\DEV-" + std::u16string(1, char16_t(u'0' + i)));
        }
        return QV_OK;
    }
    QVStatus QVStoreSensorParams(const QVSensorParams*) override { return QV_NOT_SUPPORTED; }
    QVStatus QVReadInputData(QVReadRequest&) override { return QV_NOT_SUPPORTED; }
    QVStatus QVWriteSensor(const uint8_t*, uint16_t) override { return QV_NOT_SUPPORTED; }
    uint32_t GetReadTimeout(uint32_t) const override { return 0; }
    uint32_t GetLinkSpeed(const CQVTransportChip&) const override { return 0; }
    uint32_t GetBoardInfo() const override { return 0; }
    QVStatus QVEnableBoardPower(bool on) override {
        calls.push_back(on ? "power on" : "power off");
        return powerResult;
    }

    void SetState(QVCommState state) { m_nCommState = state; }

    std::vector<std::string> calls;
    std::vector<std::u16string> opened;
    std::vector<std::u16string> listedNames;
    QVStatus powerResult = QV_OK;

protected:
    const char* QVClassName() const override { return "RecordingCommIO"; }
    void QVCloseDevice() override { calls.push_back("close"); }
};

enum class Op { Open, CloseOff, CloseKeep, Disable, Enable, Reset, MarkFailed };

struct StateCase {
    QVCommState from;
    Op op;
    int result;
    QVCommState to;
    std::vector<std::string> calls;
    QVStatus powerResult = QV_OK;
};

int Apply(RecordingCommIO& io, Op op) {
    switch (op) {
    case Op::Open: return io.QVOpenCommIOByDriverName(QVOpenSensorRequest{}, false, nullptr);
    case Op::CloseOff: return io.QVCloseCommIO(true);
    case Op::CloseKeep: return io.QVCloseCommIO(false);
    case Op::Disable: return io.QVChangeHWSensorPowerState(true);
    case Op::Enable: return io.QVChangeHWSensorPowerState(false);
    case Op::Reset: return io.QVResetCommState();
    case Op::MarkFailed: io.MarkCommFailed(); return 0;
    }
    return 0;
}

TEST(CommIOStates, EveryOperationInEveryState) {
    using V = std::vector<std::string>;
    const StateCase cases[] = {
        {QV_COMM_CLOSED, Op::Open, 0, QV_COMM_RUNNING, {}},
        {QV_COMM_CLOSED, Op::CloseOff, 0, QV_COMM_CLOSED, {}},
        {QV_COMM_CLOSED, Op::Disable, QV_COMM_ERROR, QV_COMM_CLOSED, {}},
        {QV_COMM_CLOSED, Op::Enable, QV_COMM_ERROR, QV_COMM_CLOSED, {}},
        {QV_COMM_CLOSED, Op::Reset, 1, QV_COMM_CLOSED, {}},
        {QV_COMM_CLOSED, Op::MarkFailed, 0, QV_COMM_FAILED, {}},

        {QV_COMM_RUNNING, Op::Open, QV_COMM_ERROR, QV_COMM_RUNNING, {}},
        {QV_COMM_RUNNING, Op::CloseOff, 0, QV_COMM_CLOSED, V{"power off", "close"}},
        {QV_COMM_RUNNING, Op::CloseKeep, 0, QV_COMM_CLOSED, V{"close"}},
        {QV_COMM_RUNNING, Op::Disable, 0, QV_COMM_POWER_DISABLED, V{"power off"}},
        {QV_COMM_RUNNING, Op::Disable, QV_COMM_ERROR, QV_COMM_RUNNING, V{"power off"}, QV_COMM_ERROR},
        {QV_COMM_RUNNING, Op::Enable, 0, QV_COMM_RUNNING, V{"power on"}},
        {QV_COMM_RUNNING, Op::Reset, 0, QV_COMM_RUNNING, {}},
        {QV_COMM_RUNNING, Op::MarkFailed, 0, QV_COMM_FAILED, V{"power off", "close"}},

        {QV_COMM_FAILED, Op::Open, QV_COMM_ERROR, QV_COMM_FAILED, {}},
        {QV_COMM_FAILED, Op::CloseOff, 0, QV_COMM_FAILED, {}},
        {QV_COMM_FAILED, Op::Disable, QV_COMM_ERROR, QV_COMM_FAILED, {}},
        {QV_COMM_FAILED, Op::Reset, 1, QV_COMM_CLOSED, {}},
        {QV_COMM_FAILED, Op::MarkFailed, 0, QV_COMM_FAILED, {}},

        {QV_COMM_POWER_DISABLED, Op::Open, QV_COMM_ERROR, QV_COMM_POWER_DISABLED, {}},
        {QV_COMM_POWER_DISABLED, Op::CloseOff, 0, QV_COMM_CLOSED, V{"power off", "close"}},
        {QV_COMM_POWER_DISABLED, Op::Enable, 0, QV_COMM_RUNNING, V{"power on"}},
        {QV_COMM_POWER_DISABLED, Op::Enable, -5, QV_COMM_POWER_DISABLED, V{"power on"}, -5},
        {QV_COMM_POWER_DISABLED, Op::Reset, 0, QV_COMM_POWER_DISABLED, {}},
        {QV_COMM_POWER_DISABLED, Op::MarkFailed, 0, QV_COMM_FAILED, V{"power off", "close"}},
    };
    for (const StateCase& c : cases) {
        RecordingCommIO io;
        io.SetState(c.from);
        io.powerResult = c.powerResult;
        SCOPED_TRACE(testing::Message() << "state " << int(c.from) << " op " << int(c.op));
        EXPECT_EQ(Apply(io, c.op), c.result);
        EXPECT_EQ(io.commState(), c.to);
        EXPECT_EQ(io.calls, c.calls);
        EXPECT_EQ(io.IsCommRunning(), c.to == QV_COMM_RUNNING || c.to == QV_COMM_POWER_DISABLED);
    }
}

TEST(CommIOStates, ReopenUsesTheRememberedDevice) {
    RecordingCommIO io;
    EXPECT_EQ(io.ReopenCommIO(), QV_FUNCTION_FAILED);
    QVOpenSensorRequest request{};
    std::u16string name = u"\\\\.\\QLUSB-7";
    std::copy(name.begin(), name.end(), request.deviceName);
    ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
    io.MarkCommFailed();
    EXPECT_EQ(io.ReopenCommIO(), QV_COMM_ERROR);  // a failure waits for its reset
    EXPECT_EQ(io.QVResetCommState(), 1);
    EXPECT_EQ(io.ReopenCommIO(), QV_OK);
    EXPECT_EQ(io.opened, (std::vector<std::u16string>{name, name}));
}

TEST(CommIOFriendlyName, OpensTheFirstSensorOfThatName) {
    struct Case {
        std::vector<std::u16string> listed;
        std::u16string wanted;
        QVStatus result;
        std::u16string opened;
    };
    const Case cases[] = {
        {{}, u"Left", QV_COMM_ERROR, u""},
        {{u"Left", u"Right"}, u"Middle", QV_FUNCTION_FAILED, u""},
        {{u"", u"Right", u"Right"}, u"Right", QV_OK, u"\\\\.\\DEV-1"},
        {{u"", u"Right"}, u"", QV_FUNCTION_FAILED, u""},  // unnamed sensors have no name to match
    };
    for (const Case& c : cases) {
        RecordingCommIO io;
        io.listedNames = c.listed;
        QVSensorParams params{};
        std::copy(c.wanted.begin(), c.wanted.end(), params.friendlyName);
        EXPECT_EQ(io.QVOpenCommIOByFriendlyName(params, false), c.result);
        if (c.result == QV_OK) {
            ASSERT_EQ(io.opened.size(), 1u);
            EXPECT_EQ(io.opened[0], c.opened);
        } else {
            EXPECT_TRUE(io.opened.empty());
        }
    }
}

class RecordingChip final : public CQVTransportChip {
public:
    explicit RecordingChip(uint32_t type) : type_(type) {}
    uint32_t QVGetChipType() const override { return type_; }
    QVStatus QVSetValue(uint8_t reg, uint8_t value) override {
        writes.emplace_back(reg, value);
        return QV_OK;
    }
    std::span<const uint8_t, 64> QVGetRegisterImage() const override { return registers_; }

    std::vector<std::pair<uint8_t, uint8_t>> writes;

private:
    uint32_t type_;
    std::array<uint8_t, 64> registers_{};
};

TEST(CommIOSeed, SlicesTheSeedIntoTheChipsFiveSeedRegisters) {
    struct Case {
        uint32_t seed;
        std::array<uint8_t, 5> pieces;
    };
    const Case seeds[] = {
        {0, {0, 0, 0, 0, 0}},
        {0xFFFFFFFF, {0x0F, 0x7F, 0x7F, 0x7F, 0x7F}},
        {0x12345678, {0x01, 0x11, 0x51, 0x2C, 0x78}},
    };
    struct Type {
        uint32_t chipType;
        uint8_t firstRegister;  // 0: no seed
    };
    const Type types[] = {
        {0xAC010A00, 155}, {0xAC010BFF, 155}, {0xAD010A07, 155}, {0xAD010B00, 155},
        {0xAF010B02, 130}, {0xAF020CFF, 130}, {0xAE000000, 0},   {0xAF030C00, 0},
    };
    for (const Type& t : types) {
        for (const Case& c : seeds) {
            RecordingCommIO io;
            RecordingChip chip(t.chipType);
            io.WriteAuthenticationSeed(c.seed, chip);
            std::vector<std::pair<uint8_t, uint8_t>> expected;
            if (t.firstRegister)
                for (uint8_t i = 0; i < 5; ++i) expected.emplace_back(uint8_t(t.firstRegister + i), c.pieces[i]);
            EXPECT_EQ(chip.writes, expected) << std::hex << t.chipType << " seed " << c.seed;
        }
    }
}

TEST(CommIOSeed, EachStartDrawsAFreshSeed) {
    RecordingCommIO io;
    RecordingChip chip(0xAC010A01);
    io.StartFrameAuthentication(chip);
    io.StartFrameAuthentication(chip);
    ASSERT_EQ(chip.writes.size(), 10u);
    const std::vector<std::pair<uint8_t, uint8_t>> first(chip.writes.begin(), chip.writes.begin() + 5);
    const std::vector<std::pair<uint8_t, uint8_t>> second(chip.writes.begin() + 5, chip.writes.end());
    EXPECT_NE(first, second);  // equal only once in 2^32 runs
}

}  // namespace
