// The sensor context on transports and chips that record what they are
// asked, in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/heap/ptrlist.h"
#include "core/registry/registry_key.h"
#include "core/sensor/sensor_context.h"
#include "core/queue/sharedmsgqueue.h"
#include "fake_devices.h"

using namespace sensortest;

namespace {

constexpr char16_t kSensorsKey[] = u"Software\\Quorvanel\\Norvik\\Sensors";

void SetSensorsDword(const char16_t* name, uint32_t value) {
    ASSERT_EQ(CQVRegistryKey(kSensorsKey, HKEY_LOCAL_MACHINE).QVSetDWORD(static_cast<const char16_t*>(nullptr), name, value),
              QV_OK);
}
void DeleteSensorsValue(const char16_t* name) { CQVRegistryKey(kSensorsKey, HKEY_LOCAL_MACHINE).QVDeleteValue(name); }

std::u16string BlockName(const CQVSensorContext& context) {
    const QVSensorParams& p = context.QVGetBlock()->params;
    return std::u16string(p.friendlyName, plat::wideLength(p.friendlyName, QV_MAX_SENSOR_NAME_CHARS + 1));
}

class SensorContextTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char16_t* value : {u"RemoteSensor", u"PDCLevelOverride"}) DeleteSensorsValue(value);
        CQVRegistryKey(u"Software\\Microsoft\\Windows\\CurrentVersion", HKEY_LOCAL_MACHINE)
            .QVDeleteValue(u"ProgramFilesDir");
    }

    std::unique_ptr<CQVSensorContext> Context() { return std::make_unique<CQVSensorContext>(&devices); }

    // Another client of the same sensor, made and opened on a thread of its own.
    std::unique_ptr<CQVSensorContext> OtherClient(const char16_t* name, uint32_t mode, QVStatus* status) {
        std::unique_ptr<CQVSensorContext> other;
        std::thread([&] {
            other = Context();
            *status = other->QVOpenSensorByFriendlyName(name, QV_COMM_USB_DRIVER, mode);
        }).join();
        return other;
    }

    FakeDevices devices;
};

TEST(SensorAccess, RequestedModeAgainstTheBlockMode) {
    constexpr char kOwned[] = "CQVSensorContext::QVValidateSensorAccess() Can't open sensor - it's exclusively owned";
    constexpr char kOpen[] =
        "CQVSensorContext::QVValidateSensorAccess() Can't open sensor exclusively - it's already open.";
    struct Case {
        uint32_t requested;
        int32_t blockMode;
        QVStatus status;
        int32_t mode;
        const char* refusal;
    };
    const Case cases[] = {
        {1, 0, QV_OK, 1, nullptr},  {1, 1, QV_OK, 1, nullptr},  {1, 2, 12, 2, kOwned},     {1, 3, QV_OK, 1, nullptr},
        {2, 0, QV_OK, 2, nullptr},  {2, 1, 12, 1, kOpen},       {2, 2, 12, 2, kOpen},      {2, 3, QV_OK, 2, nullptr},
        {3, 0, QV_OK, 3, nullptr},  {3, 1, QV_OK, 1, nullptr},  {3, 2, QV_OK, 2, nullptr}, {3, 3, QV_OK, 3, nullptr},
        {0, 0, -127, 0, nullptr},   {4, 1, -127, 1, nullptr},   {1, 4, -127, 4, nullptr},  {3, -1, -127, -1, nullptr},
    };
    for (const Case& c : cases) {
        const QVSensorAccess access = QVCheckSensorAccess(c.requested, c.blockMode);
        EXPECT_EQ(access.status, c.status) << c.requested << " on " << c.blockMode;
        EXPECT_EQ(access.mode, c.mode) << c.requested << " on " << c.blockMode;
        EXPECT_STREQ(access.refusal, c.refusal) << c.requested << " on " << c.blockMode;
    }
}

TEST_F(SensorContextTest, CommittedOpensCountTheClientsAndTheModeFollowsThoseThatRemain) {
    auto first = Context();
    ASSERT_EQ(first->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_UNRESTRICTED), QV_OK);
    QVSensorContextBlock* block = first->QVGetBlock();
    EXPECT_EQ(block->openCount, 1);
    EXPECT_EQ(block->accessMode, QV_ACCESS_UNRESTRICTED);

    QVStatus status = -1;
    auto exclusive = OtherClient(u"Desk", QV_ACCESS_EXCLUSIVE, &status);
    ASSERT_EQ(status, QV_OK);
    EXPECT_EQ(block->openCount, 2);
    EXPECT_EQ(block->accessMode, QV_ACCESS_EXCLUSIVE);
    EXPECT_EQ(first->QVValidateSensorAccess(QV_ACCESS_SHARED, false), QV_SENSOR_ACCESS_DENIED);
    EXPECT_EQ(block->openCount, 2);

    // Once the exclusive client has gone, the sensor may be shared again.
    exclusive.reset();
    EXPECT_EQ(block->openCount, 1);
    EXPECT_EQ(block->accessMode, QV_ACCESS_UNRESTRICTED);
    auto shared = OtherClient(u"Desk", QV_ACCESS_SHARED, &status);
    EXPECT_EQ(status, QV_OK);
    EXPECT_EQ(block->accessMode, QV_ACCESS_SHARED);
}

TEST_F(SensorContextTest, ChipClassFollowsTheChipTypeWithoutItsRevision) {
    devices.script.storedRecord = UsableRecord();
    struct Case {
        uint32_t chipType;
        std::optional<QVChipFamily> family;
    };
    const Case cases[] = {
        {0xAC010A01, QVChipFamily::PlessorA0}, {0xAC010B03, QVChipFamily::PlessorA0},
        {0xAD010A02, QVChipFamily::Halvex},    {0xAD010B00, QVChipFamily::Halvex},
        {0xAF010B07, QVChipFamily::CorvaneB2}, {0xAF020C01, QVChipFamily::DellmarCx},
        {0xAE000000, std::nullopt},             {0xAF010C00, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVChipFamilyOf(c.chipType), c.family) << std::hex << c.chipType;
        devices.log = {};
        devices.script.storedChipType = c.chipType;
        auto context = Context();
        const QVStatus status = context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED);
        EXPECT_EQ(status, c.family ? QV_OK : QV_OUT_OF_MEMORY) << std::hex << c.chipType;
        EXPECT_EQ(devices.log.families, c.family ? std::vector{*c.family} : std::vector<QVChipFamily>{});
    }
}

TEST_F(SensorContextTest, AChipTypeWithoutAClassRefusesTheOpen) {
    devices.script.chipStatus = QV_NOT_SUPPORTED;
    auto context = Context();
    EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_NOT_SUPPORTED);
    EXPECT_EQ(context->QVGetBlock(), nullptr);
    EXPECT_EQ(devices.log.calls.back(), "close");
    EXPECT_TRUE(devices.log.stored.empty());
}

TEST_F(SensorContextTest, DefaultParametersTakeTheOverrideAndTheProgramDirectory) {
    struct Case {
        std::optional<uint32_t> override;
        uint16_t level;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{5, 0}}) {
        if (c.override) SetSensorsDword(u"PDCLevelOverride", *c.override);
        else DeleteSensorsValue(u"PDCLevelOverride");
        QVSensorParams params{};
        CQVSensorContext::QVSetDefaultSensorParams(params);
        EXPECT_EQ(params.pdcLevel, c.level) << (c.override ? int(*c.override) : -1);
    }

    QVSensorParams params{};
    params.friendlyName[0] = u'N';
    params.controlRecord.dwVersion = 7;
    CQVSensorContext::QVSetDefaultSensorParams(params);
    EXPECT_EQ(params.chipType, 0xAC010A01u);
    EXPECT_EQ(params.rotation, 180);
    EXPECT_STREQ(params.pdcFileDir, "C:\\Temp\\PDC\\Quorvanel\\Norvik\\PDC\\");
    EXPECT_EQ(params.friendlyName[0], u'N');
    EXPECT_EQ(params.controlRecord.dwVersion, 7u);

    CQVRegistryKey current(u"Software\\Microsoft\\Windows\\CurrentVersion", HKEY_LOCAL_MACHINE);
    ASSERT_EQ(current.QVSetString(static_cast<const char16_t*>(nullptr), u"ProgramFilesDir", u"D:\\Programs"), QV_OK);
    CQVSensorContext::QVSetDefaultSensorParams(params);
    EXPECT_STREQ(params.pdcFileDir, "D:\\Programs\\Quorvanel\\Norvik\\PDC\\");

    // A directory that leaves no room for the suffix is not cut: the fallback is used.
    const std::u16string longDir = u"D:\\" + std::u16string(240, u'x');
    ASSERT_EQ(current.QVSetString(static_cast<const char16_t*>(nullptr), u"ProgramFilesDir", longDir.c_str()), QV_OK);
    CQVSensorContext::QVSetDefaultSensorParams(params);
    EXPECT_STREQ(params.pdcFileDir, "C:\\Temp\\PDC\\Quorvanel\\Norvik\\PDC\\");
}

TEST_F(SensorContextTest, RemoteSwitchKeepsNamesAwayAndSendsTheNextSensorToTheRemoteServer) {
    SetSensorsDword(u"RemoteSensor", 1);
    auto context = Context();
    EXPECT_TRUE(context->QVRemoteSensor());
    EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_FUNCTION_FAILED);
    CQVPtrList names;
    EXPECT_EQ(context->QVEnumSensorNames(QV_COMM_USB_DRIVER, &names), QV_OK);
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_TRUE(devices.log.kinds.empty());

    devices.script.missingKinds = {QVCommKind::RemoteServer};
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    EXPECT_EQ(context->QVOpenNextSensor(&request), QV_NOT_SUPPORTED);
    EXPECT_EQ(devices.log.kinds, std::vector<QVCommKind>{QVCommKind::RemoteServer});
    EXPECT_EQ(context->QVGetBlock(), nullptr);
}

TEST_F(SensorContextTest, SimulatorSelectorMakesEveryOpenUseTheSimulator) {
    devices.script.names = {u""};
    devices.script.devices = {u"\\\\.\\QVSIM-0"};
    for (uint32_t selector : {0u, 1u, 2u, 3u}) {
        devices.log = {};
        auto byName = Context();
        byName->QVSetSimulatorSelector(selector);
        ASSERT_EQ(byName->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_SERIAL, QV_ACCESS_SHARED), QV_OK);
        auto next = Context();
        next->QVSetSimulatorSelector(selector);
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        ASSERT_EQ(next->QVOpenNextSensor(&request), QV_OK);
        const std::vector<QVCommKind> kinds =
            selector >= 2 ? std::vector{QVCommKind::CaptureSimulator, QVCommKind::CaptureSimulator}
                          : std::vector{QVCommKind::Serial, QVCommKind::UsbDriver};
        EXPECT_EQ(devices.log.kinds, kinds) << selector;
    }
}

TEST_F(SensorContextTest, NextSensorTakesTheFirstFreeUnnamedSensorAndStaysUnnamed) {
    devices.script.names = {u"Named", u"", u"", u""};
    devices.script.devices = {u"\\\\.\\QLUSB-0", u"", u"\\\\.\\QLUSB-2", u"\\\\.\\QLUSB-3"};
    auto context = Context();
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_EXCLUSIVE, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(narrow(request.deviceName), "\\\\.\\QLUSB-2");
    EXPECT_EQ(BlockName(*context), u"\\\\.\\QLUSB-2");
    EXPECT_EQ(devices.log.calls, (std::vector<std::string>{"list", "open-driver:\\\\.\\QLUSB-2:0"}));
    // An exclusive open takes the focus only with its first transaction.
    EXPECT_FALSE(context->QVHoldsFocus());

    // The exclusively opened sensor is not free: the next one is taken.
    QVStatus status = -1;
    std::unique_ptr<CQVSensorContext> second;
    QVOpenSensorRequest secondRequest{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    std::thread([&] {
        second = Context();
        status = second->QVOpenNextSensor(&secondRequest);
    }).join();
    ASSERT_EQ(status, QV_OK);
    EXPECT_EQ(narrow(secondRequest.deviceName), "\\\\.\\QLUSB-3");

    devices.log.calls.clear();
    context.reset();
    ASSERT_EQ(devices.log.stored.size(), 1u);
    const QVSensorParams& stored = devices.log.stored[0];
    EXPECT_EQ(stored.friendlyName[0], 0);
    EXPECT_EQ(stored.controlRecordLength, QV_CONTROL_RECORD_BYTES);
    EXPECT_EQ(devices.log.calls, (std::vector<std::string>{"store", "power-off", "close"}));

    // No further free unnamed sensor: the one there is held, so it is in
    // use; with none there at all, none is found.
    auto third = Context();
    QVOpenSensorRequest thirdRequest{QV_COMM_USB_DRIVER, 0, QV_ACCESS_EXCLUSIVE, {}};
    devices.script.devices = {u"\\\\.\\QLUSB-0", u"", u"\\\\.\\QLUSB-3", u"\\\\.\\QLUSB-3"};
    EXPECT_EQ(third->QVOpenNextSensor(&thirdRequest), QV_SENSOR_ACCESS_DENIED);
    devices.script.devices = {u"\\\\.\\QLUSB-0", u""};
    EXPECT_EQ(third->QVOpenNextSensor(&thirdRequest), QV_COMM_ERROR);
}

TEST_F(SensorContextTest, SerialRequestWithADeviceNameOpensThatPortWithoutListing) {
    auto context = Context();
    QVOpenSensorRequest request{QV_COMM_SERIAL, 57600, QV_ACCESS_EXCLUSIVE, {}};
    std::u16string port = u"COM3";
    std::copy(port.begin(), port.end(), request.deviceName);
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(devices.log.kinds, std::vector<QVCommKind>{QVCommKind::Serial});
    EXPECT_EQ(devices.log.calls, std::vector<std::string>{"open-driver:COM3:0"});
    EXPECT_EQ(BlockName(*context), u"COM3");

    QVOpenSensorRequest bad{7, 0, QV_ACCESS_SHARED, {}};
    EXPECT_EQ(Context()->QVOpenNextSensor(&bad), QV_FUNCTION_FAILED);
}

TEST_F(SensorContextTest, LastReleaseOfANamedSensorStoresItsParametersWithTheControlRecord) {
    auto context = Context();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(devices.log.calls, std::vector<std::string>{"open-name:Desk:0"});
    QVStatus status = -1;
    auto other = OtherClient(u"Desk", QV_ACCESS_SHARED, &status);
    ASSERT_EQ(status, QV_OK);
    EXPECT_EQ(devices.log.calls.back(), "open-name:Desk:1");
    context->QVGetBlock()->params.controlRecord.shadow[5] = 0x5A;

    devices.log.calls.clear();
    other.reset();  // not the last: nothing is stored
    EXPECT_EQ(devices.log.calls, std::vector<std::string>{"close"});
    context.reset();
    ASSERT_EQ(devices.log.stored.size(), 1u);
    EXPECT_EQ(narrow(devices.log.stored[0].friendlyName), "Desk");
    EXPECT_EQ(devices.log.stored[0].controlRecordLength, QV_CONTROL_RECORD_BYTES);
    EXPECT_EQ(devices.log.stored[0].controlRecord.shadow[5], 0x5A);
}

TEST_F(SensorContextTest, FailedOpenLeavesNoBlockAndStoresNothing) {
    devices.script.openStatus = QV_DEVICE_NOT_FOUND;
    auto context = Context();
    EXPECT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_EXCLUSIVE),
              QV_DEVICE_NOT_FOUND);
    EXPECT_EQ(context->QVGetBlock(), nullptr);
    devices.script.openStatus = QV_OK;
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(devices.log.calls.back(), "open-name:Desk:0");  // a new block
    EXPECT_TRUE(devices.log.stored.empty());
}

TEST_F(SensorContextTest, ControlRecordOfANewBlockIsKeptOnlyWhenUsable) {
    struct Case {
        std::optional<QVControlRecord> stored;
        bool kept;
    };
    QVControlRecord invalid = UsableRecord();
    invalid.fields[QV_FIELD_REF_HIGH].loopGain = 0;
    QVControlRecord old = UsableRecord();
    old.dwVersion = 20;
    for (const Case& c : {Case{std::nullopt, false}, Case{old, false}, Case{invalid, false}, Case{UsableRecord(), true}}) {
        devices.script.storedRecord = c.stored;
        if (c.stored) devices.script.storedRecord->shadow[0] = 0x77;
        auto context = Context();
        ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
        const QVControlRecord& record = context->QVGetBlock()->params.controlRecord;
        EXPECT_EQ(record.dwVersion, kQVControlRecordVersion);
        EXPECT_EQ(record.shadow[0], c.kept ? 0x77 : 0);
    }
}

TEST_F(SensorContextTest, ExistingBlockOfAnotherBuildIsRefused) {
    auto context = Context();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    QVSensorContextBlock* block = context->QVGetBlock();
    block->params.controlRecord.dwVersion = 20;
    devices.log.calls.clear();
    QVStatus status = -1;
    auto other = OtherClient(u"Desk", QV_ACCESS_SHARED, &status);
    EXPECT_EQ(status, QV_FUNCTION_FAILED);
    EXPECT_EQ(devices.log.calls, (std::vector<std::string>{"open-name:Desk:1", "close"}));
    EXPECT_EQ(block->openCount, 1);

    // Of this build but with values no chip wrote: reset for the chip to fill.
    block->params.controlRecord = UsableRecord();
    block->params.controlRecord.fields[QV_FIELD_GAIN1].loopGain = 0;
    block->params.controlRecord.shadow[3] = 9;
    other = OtherClient(u"Desk", QV_ACCESS_SHARED, &status);
    EXPECT_EQ(status, QV_OK);
    EXPECT_EQ(block->params.controlRecord.shadow[3], 0);
    EXPECT_TRUE(QVIsControlRecordUsable(block->params.controlRecord));
}

TEST_F(SensorContextTest, StoredParametersReachTheBlockButNotTheStoredControlRecord) {
    auto context = Context();
    EXPECT_EQ(context->QVStoreSensorParams(nullptr), QV_FUNCTION_FAILED);  // not open
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    devices.script.names = {u""};
    devices.script.devices = {u"\\\\.\\QLUSB-0"};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);

    QVSensorParams params{};
    params.rotation = 90;
    const std::u16string longName(300, u'n');
    std::copy_n(longName.begin(), QV_MAX_SENSOR_NAME_CHARS + 1, params.friendlyName);  // no NUL
    params.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    ASSERT_EQ(context->QVStoreSensorParams(&params), QV_OK);
    ASSERT_EQ(devices.log.stored.size(), 1u);
    EXPECT_EQ(devices.log.stored[0].controlRecordLength, 0u);
    EXPECT_EQ(devices.log.stored[0].chipType, 0xAC010A01u);  // 0 keeps the sensor's
    EXPECT_EQ(BlockName(*context), std::u16string(QV_MAX_SENSOR_NAME_CHARS, u'n'));
    EXPECT_EQ(context->QVGetBlock()->params.rotation, 90);

    // Named now: the last release keeps the name.
    context.reset();
    ASSERT_EQ(devices.log.stored.size(), 2u);
    EXPECT_EQ(narrow(devices.log.stored[1].friendlyName), std::string(QV_MAX_SENSOR_NAME_CHARS, 'n'));

    // A deleted record is not written back at the release.
    devices.log = {};
    context = Context();
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(context->QVStoreSensorParams(nullptr), QV_OK);
    context.reset();
    EXPECT_EQ(devices.log.deletedRecords, 1);
    EXPECT_TRUE(devices.log.stored.empty());
}

TEST_F(SensorContextTest, ChipChangeClearsTheSetUpFlagsAndPowersTheSensorOn) {
    auto context = Context();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    QVControlRecord& record = context->QVGetBlock()->params.controlRecord;
    record.registerImageValid = 1;
    record.shadow[0] = 3;
    devices.log.calls.clear();
    devices.script.chipStatus = QV_OK;
    // The fake chip sets the set-up flag again only when it found it clear.
    ASSERT_EQ(context->QVSetNewChipType(0xAD010A01), QV_OK);
    EXPECT_EQ(devices.log.calls, std::vector<std::string>{"power-on"});
    EXPECT_EQ(devices.log.families.back(), QVChipFamily::Halvex);
    EXPECT_EQ(record.registerImageValid, 0);
    EXPECT_EQ(record.shadow[0], 3);
    EXPECT_EQ(context->QVGetBlock()->params.chipType, 0xAD010A01u);
    EXPECT_TRUE(context->QVHoldsFocus());

    devices.script.chipStatus = QV_NOT_SUPPORTED;
    EXPECT_EQ(context->QVSetNewChipType(0xAF020C01), QV_FUNCTION_FAILED);
    EXPECT_EQ(context->QVGetBlock(), nullptr);
    EXPECT_EQ(context->QVGetChip(), nullptr);
    EXPECT_EQ(context->QVSetNewChipType(0xAF020C01), QV_FUNCTION_FAILED);
}

TEST_F(SensorContextTest, DataCollectionSettingsLatestImageAndAppliedChipType) {
    auto context = Context();
    QVPDCParams settings{};
    EXPECT_FALSE(context->QVGetPDCSettings(&settings));
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    ASSERT_TRUE(context->QVGetPDCSettings(&settings));
    EXPECT_EQ(settings.level, 1u);
    EXPECT_STREQ(settings.directory, "C:\\Temp\\PDC\\Quorvanel\\Norvik\\PDC\\");
    ASSERT_TRUE(context->QVSetPDCSettings(2, "D:\\Logs\\"));
    ASSERT_TRUE(context->QVGetPDCSettings(&settings));
    EXPECT_EQ(settings.level, 2u);
    EXPECT_STREQ(settings.directory, "D:\\Logs\\");
    const std::string tooLong(QV_MAX_PDC_DIR_BYTES, 'd');
    EXPECT_FALSE(context->QVSetPDCSettings(1, tooLong.c_str()));
    ASSERT_TRUE(context->QVGetPDCSettings(&settings));
    EXPECT_STREQ(settings.directory, "D:\\Logs\\");

    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0x3C, sizeof *item);
    context->QVStoreLatestImage(item.get());
    EXPECT_EQ(std::memcmp(&context->QVGetBlock()->latestImage, item.get(), sizeof *item), 0);

    EXPECT_EQ(context->QVGetAppliedChipType(), 0u);  // no register set applied yet
    QVBlockWord(context->QVGetBlock()->registerBlockCount).store(1);
    EXPECT_EQ(context->QVGetAppliedChipType(), 0xAC010A01u);
}

TEST_F(SensorContextTest, MonitorMemoryFollowsTheParametersFlags) {
    auto context = Context();
    EXPECT_EQ(context->QVCreateAGCMonitorMemory(true, true), QV_FUNCTION_FAILED);  // no transport
    devices.script.storedRecord = UsableRecord();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(context->QVGetAGCMonitorQueue(), nullptr);
    EXPECT_EQ(context->QVCreateAGCMonitorMemory(false, false), QV_FUNCTION_FAILED);
    ASSERT_EQ(context->QVCreateAGCMonitorMemory(false, true), QV_OK);
    EXPECT_EQ(context->QVGetAGCMonitorQueue(), nullptr);
    ASSERT_NE(context->QVGetWorkingImageQueue(), nullptr);
    EXPECT_TRUE(context->QVGetWorkingImageQueue()->QVIsValid());
    ASSERT_EQ(context->QVCreateAGCMonitorMemory(true, false), QV_OK);
    EXPECT_NE(context->QVGetAGCMonitorQueue(), nullptr);
}

TEST_F(SensorContextTest, StagedRegistersAreTakenOnce) {
    auto context = Context();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Desk", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    QVSensorContextBlock& block = *context->QVGetBlock();
    QVStageRegister(block, 12, 0x44);
    QVStageRegister(block, 64, 0x01);  // beyond the table: dropped
    uint8_t value = 0;
    EXPECT_TRUE(QVTakeStagedRegister(block, 12, value));
    EXPECT_EQ(value, 0x44);
    EXPECT_FALSE(QVTakeStagedRegister(block, 12, value));
    EXPECT_FALSE(QVTakeStagedRegister(block, 64, value));
}

TEST_F(SensorContextTest, NamesOfBothTransportsAreListedUnnamedOnesAsNull) {
    devices.script.names = {u"Left", u""};
    auto context = Context();
    CQVPtrList names;
    ASSERT_EQ(context->QVEnumSensorNames(QV_COMM_USB_DRIVER, &names), QV_OK);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_EQ(names.RemoveHead(), nullptr);  // added at the head: the last listed first
    auto* left = static_cast<char16_t*>(names.RemoveHead());
    EXPECT_EQ(std::u16string(left), u"Left");
    std::free(left);
    devices.script.missingKinds = {QVCommKind::Serial};
    EXPECT_EQ(context->QVEnumSensorNames(QV_COMM_SERIAL, &names), QV_NOT_SUPPORTED);
    EXPECT_EQ(context->QVEnumSensorNames(5, &names), QV_OUT_OF_MEMORY);
}

}  // namespace
