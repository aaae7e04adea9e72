// The sensor context on this stack's devices: the USB driver transport in
// front of boards that the emulator publishes in this process, and the
// Plessor chip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "device/chips/plessor_chip.h"
#include "device/transport/usb_commio.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/serial_board.h"
#include "fakes.h"
#include "plat/clock.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "stack/sensor_devices.h"
#include "stack_fixture.h"

using namespace stacktest;

namespace {

class StackBoardTest : public ::testing::Test {
protected:
    void TearDown() override { DeleteSensorRecords(); }

    emu::PublishedBoard& Publish(const std::string& setup) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(setup, &why)) << why;
        return emulator.board(emulator.boardCount() - 1);
    }

    // Names the board's sensor in the registry, as the set-up program does.
    void Name(emu::PublishedBoard& board, const std::u16string& name) {
        CQVQuorvanelDriverCommIO io;
        QVOpenSensorRequest request{};
        const std::u16string device = board.deviceName();
        std::copy(device.begin(), device.end(), request.deviceName);
        ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
        QVSensorParams params{};
        CQVSensorContext::QVSetDefaultSensorParams(params);
        params.rotation = 90;
        std::copy(name.begin(), name.end(), params.friendlyName);
        // As a last release stores it: a control record a chip has set up.
        params.controlRecordLength = QV_CONTROL_RECORD_BYTES;
        params.controlRecord.dwVersion = kQVControlRecordVersion;
        params.controlRecord.fields[QV_FIELD_GAIN1].loopGain = 30;
        params.controlRecord.fields[QV_FIELD_REF_HIGH].loopGain = -200;
        ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
        io.QVCloseCommIO(false);
    }

    static std::u16string RecordKey(emu::PublishedBoard& board) {
        return std::u16string(kSensorsKey) + u"\\Snsr" + board.deviceName().substr(4);
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
};

// The transport's pauses measured on the manual clock, not waited for.
class StackSensorTest : public StackBoardTest {
protected:
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
};

TEST_F(StackSensorTest, OpensANamedBoardAndItsLastReleaseStoresTheParameters) {
    emu::PublishedBoard& board = Publish("usb:QLUSB-0:plessor");
    Publish("usb:QLUSB-1:plessor");
    Name(board, u"Left");

    auto context = QVCreateStackSensorContext();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Left", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    const QVSensorContextBlock* block = context->QVGetBlock();
    EXPECT_EQ(NameOf(block->params.friendlyName), u"Left");
    EXPECT_EQ(block->params.rotation, 90);  // from the registry
    ASSERT_NE(dynamic_cast<CQVFingerprintChipPlessorA0*>(context->QVGetChip()), nullptr);
    EXPECT_EQ(static_cast<CQVBaseCommIO*>(context->QVGetCommIO())->deviceName(), board.deviceName());
    EXPECT_TRUE(QVIsControlRecordUsable(block->params.controlRecord));
    EXPECT_TRUE(board.board().powered());

    const QVControlRecord record = block->params.controlRecord;
    context.reset();
    EXPECT_FALSE(board.board().powered());
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::open(plat::Hive::LocalMachine, RecordKey(board), plat::RegAccess::Read, key),
              plat::RegResult::Ok);
    plat::RegValue stored;
    ASSERT_EQ(key.queryValue(u"Control Record", stored), plat::RegResult::Ok);
    ASSERT_EQ(stored.data.size(), sizeof record.bytes);
    EXPECT_TRUE(std::equal(stored.data.begin(), stored.data.end(), record.bytes));
    ASSERT_EQ(key.queryValue(u"Friendly Name", stored), plat::RegResult::Ok);

    // Opened again, the stored record is taken as it is.
    context = QVCreateStackSensorContext();
    ASSERT_EQ(context->QVOpenSensorByFriendlyName(u"Left", QV_COMM_USB_DRIVER, QV_ACCESS_SHARED), QV_OK);
    EXPECT_EQ(std::memcmp(&context->QVGetBlock()->params.controlRecord, &record, sizeof record), 0);
}

TEST_F(StackSensorTest, OpensTheNextUnnamedBoardByTypeAndLeavesItUnnamed) {
    emu::PublishedBoard& named = Publish("usb:QLUSB-0:plessor");
    emu::PublishedBoard& unnamed = Publish("usb:QLUSB-1:plessor");
    Name(named, u"Left");

    auto context = QVCreateStackSensorContext();
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_EXCLUSIVE, {}};
    ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
    EXPECT_EQ(NameOf(request.deviceName), unnamed.deviceName());
    EXPECT_EQ(NameOf(context->QVGetBlock()->params.friendlyName), unnamed.deviceName());

    // The only unnamed sensor is taken exclusively: a second client hears
    // that it is in use.
    auto second = QVCreateStackSensorContext();
    QVOpenSensorRequest secondRequest{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    EXPECT_EQ(second->QVOpenNextSensor(&secondRequest), QV_SENSOR_ACCESS_DENIED);

    context.reset();
    CQVRegistryKey record(RecordKey(unnamed).c_str(), HKEY_LOCAL_MACHINE);
    uint32_t chipType = 0;
    EXPECT_EQ(record.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Chip Rev", &chipType), QV_OK);
    EXPECT_EQ(chipType, 0xAC010A01u);
    char16_t name[QV_MAX_SENSOR_NAME_CHARS + 1];
    EXPECT_EQ(record.QVQueryString(static_cast<const char16_t*>(nullptr), u"Friendly Name", name, std::size(name)),
              QV_REGISTRY_ENTRY_NOT_FOUND);
}

// The services manager reaches the real context through its factory.
class StackContextFactory final : public QVManagerFactory {
public:
    std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) override {
        return managers.QVCreateOpsManager(queues);
    }
    std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) override {
        return managers.QVCreateSensorManager(queues);
    }
    std::unique_ptr<IQVSensorContext> QVCreateSensorContext() override { return QVCreateStackSensorContext(); }
    std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue* services) override {
        return managers.QVCreateUpload(services);
    }

    fakes::Factory managers;
};

// On the real clock: the services manager's reply time-outs run against the
// transport's real work.
TEST_F(StackBoardTest, ServicesManagerListsAndOpensTheBoardThroughTheRealContext) {
    emu::PublishedBoard& board = Publish("usb:QLUSB-0:plessor");
    Name(board, u"Left");
    StackContextFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    char16_t name[kQVDeviceNameChars] = {};
    ASSERT_EQ(manager.QVGetNextSensorNameW(name), QV_OK);
    EXPECT_EQ(NameOf(name), u"Left");
    EXPECT_EQ(manager.QVOpenSensorW(u"Left", QV_ACCESS_SHARED), QV_OK);
    QVSensorParams params{};
    params.rotation = 270;
    const std::u16string renamed = u"Right";
    std::copy(renamed.begin(), renamed.end(), params.friendlyName);
    EXPECT_EQ(manager.QVStoreSensorParams(&params), QV_OK);
    EXPECT_EQ(manager.QVCloseSensor(), QV_OK);
    manager.QVClose();

    CQVRegistryKey record(RecordKey(board).c_str(), HKEY_LOCAL_MACHINE);
    char16_t stored[QV_MAX_SENSOR_NAME_CHARS + 1];
    ASSERT_EQ(record.QVQueryString(static_cast<const char16_t*>(nullptr), u"Friendly Name", stored, std::size(stored)),
              QV_OK);
    EXPECT_EQ(NameOf(stored), u"Right");
}

// Serial sensors come after the USB ones, in the listing and when a name is
// looked for.
TEST_F(StackBoardTest, ServicesManagerReachesASerialSensorAfterTheUsbOnes) {
    Name(Publish("usb:QLUSB-0:plessor"), u"Left");
    emu::SerialBoard serial(std::make_shared<emu::Board>(emu::PlessorFamily()), u"COM3");
    ASSERT_TRUE(serial.plugged());
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(sensors.QVSetDWORD(u"COM3", u"Chip Rev", serial.board().chipRev()), QV_OK);
    ASSERT_EQ(sensors.QVSetString(u"COM3", u"Friendly Name", u"Bench"), QV_OK);

    StackContextFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    std::vector<std::u16string> listed;
    char16_t name[kQVDeviceNameChars] = {};
    while (manager.QVGetNextSensorNameW(name) == QV_OK) listed.push_back(NameOf(name));
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Left", u"Bench"}));
    ASSERT_EQ(manager.QVOpenSensorW(u"Bench", QV_ACCESS_SHARED), QV_OK);
    for (int i = 0; i < 500 && !serial.dtr(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(serial.board().powered());
    EXPECT_EQ(manager.QVCloseSensor(), QV_OK);
    EXPECT_EQ(manager.QVOpenSensorW(u"Nobody", QV_ACCESS_SHARED), QV_FUNCTION_FAILED);
    manager.QVClose();
}

}  // namespace
