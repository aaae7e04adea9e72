// Each sensor's registry record: what a store writes and an open reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "usb_fixture.h"

using namespace transporttest;

namespace {

QVSensorParams StoredParams() {
    QVSensorParams p{};
    p.chipType = 0xAC010A05;
    p.rotation = 90;
    SetFriendlyName(p, u"Index reader");
    p.enableAGCMonitor = 1;  // never stored
    p.pdcLevel = 2;
    std::strcpy(p.pdcFileDir, "C:\\PDC");
    p.pdcConfirm = 1;
    p.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    for (uint32_t i = 0; i < QV_CONTROL_RECORD_BYTES; ++i) p.controlRecord.bytes[i] = uint8_t(i * 7 + 1);
    return p;
}

const std::u16string kRecord = std::u16string(kSensorsKey) + u"\\SnsrQLUSB-0";

bool HasKey(plat::Hive hive, const std::u16string& path) {
    plat::RegKey key;
    return plat::RegKey::open(hive, path, plat::RegAccess::Read, key) == plat::RegResult::Ok;
}

void SetBinary(plat::Hive hive, const std::u16string& path, const char16_t* name, std::size_t size) {
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(hive, path, key), plat::RegResult::Ok);
    std::vector<uint8_t> bytes(size, 0xEE);
    ASSERT_EQ(key.setValue(name, plat::RegType::Binary, bytes.data(), bytes.size()), plat::RegResult::Ok);
}

void SetText(plat::Hive hive, const std::u16string& path, const char16_t* name, const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t ch : text) bytes.insert(bytes.end(), {uint8_t(ch), uint8_t(ch >> 8)});
    bytes.insert(bytes.end(), {0, 0});
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(hive, path, key), plat::RegResult::Ok);
    ASSERT_EQ(key.setValue(name, plat::RegType::Sz, bytes.data(), bytes.size()), plat::RegResult::Ok);
}

struct RecordCase {
    const char* name;
    std::function<void(QVSensorParams&)> beforeStore;  // changes what is stored
    std::function<void()> afterStore;                  // changes the registry
    QVStatus read;
    std::function<void(const QVSensorParams& stored, QVSensorParams& expected)> expect;
    plat::Hive hive = plat::Hive::LocalMachine;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class SensorRecordTest : public UsbTransportTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(SensorRecordTest, StoreThenRead) {
    const RecordCase& c = GetParam();
    auto& board = Publish("usb:QLUSB-0:plessor");
    QVSensorParams stored = StoredParams();
    if (c.beforeStore) c.beforeStore(stored);
    Store(board, stored);
    plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
    if (c.afterStore) c.afterStore();
    EXPECT_TRUE(HasKey(c.hive, kRecord));

    // What a stored sensor reads back: the stored values, the flags that are
    // never stored left as they were, the directory ended by "\".
    QVSensorParams expected{};
    expected.chipType = stored.chipType;
    expected.rotation = stored.rotation;
    std::copy(std::begin(stored.friendlyName), std::end(stored.friendlyName), expected.friendlyName);
    expected.pdcLevel = stored.pdcLevel;
    std::strcpy(expected.pdcFileDir, stored.pdcFileDir);
    if (expected.pdcFileDir[0]) std::strcat(expected.pdcFileDir, "\\");
    expected.pdcConfirm = stored.pdcConfirm;
    expected.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    expected.controlRecord = stored.controlRecord;
    if (c.expect) c.expect(stored, expected);

    CQVQuorvanelDriverCommIO io;
    QVSensorParams got{};
    got.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    EXPECT_EQ(io.QVGetSensorParams(board.deviceName(), got), c.read);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
        << "chip " << std::hex << got.chipType << " rotation " << std::dec << got.rotation << " level "
        << got.pdcLevel << " dir '" << got.pdcFileDir << "' confirm " << got.pdcConfirm << " agc "
        << got.enableAGCMonitor;
}

const std::string kLongDir(QV_MAX_PDC_DIR_BYTES - 1, 'd');  // no room for the "\"

INSTANTIATE_TEST_SUITE_P(
    Records, SensorRecordTest,
    ::testing::Values(
        RecordCase{"machine_hive", nullptr, nullptr, QV_OK, nullptr},
        RecordCase{"user_hive_when_the_machine_refuses",
                   [](QVSensorParams&) { plat::setHiveReadOnly(plat::Hive::LocalMachine, true); },
                   [] { EXPECT_FALSE(HasKey(plat::Hive::LocalMachine, kRecord)); }, QV_OK, nullptr,
                   plat::Hive::CurrentUser},
        RecordCase{"name_beginning_with_backslash_not_stored",
                   [](QVSensorParams& p) { SetFriendlyName(p, u"\\\\.\\QLUSB-0"); }, nullptr, QV_FUNCTION_FAILED,
                   // Read up to the name; the control record comes after it.
                   [](const QVSensorParams&, QVSensorParams& e) {
                       SetFriendlyName(e, u"");
                       e.controlRecord = QVControlRecord{};
                   }},
        RecordCase{"level_override_above_two_turns_collection_off", nullptr,
                   [] { SetDword(plat::Hive::LocalMachine, kSensorsKey, u"PDCLevelOverride", 3); }, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { e.pdcLevel = 0; }},
        RecordCase{"level_override_two_keeps_the_level", nullptr,
                   [] { SetDword(plat::Hive::LocalMachine, kSensorsKey, u"PDCLevelOverride", 2); }, QV_OK, nullptr},
        RecordCase{"longer_control_record_refused", nullptr,
                   [] { SetBinary(plat::Hive::LocalMachine, kRecord, u"Control Record", 509); }, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { e.controlRecord = QVControlRecord{}; }},
        RecordCase{"shorter_control_record_refused", nullptr,
                   [] { SetBinary(plat::Hive::LocalMachine, kRecord, u"Control Record", 507); }, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { e.controlRecord = QVControlRecord{}; }},
        RecordCase{"control_record_not_stored_without_its_length",
                   [](QVSensorParams& p) { p.controlRecordLength = 0; }, nullptr, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { e.controlRecord = QVControlRecord{}; }},
        RecordCase{"control_record_not_stored_with_a_wrong_length",
                   [](QVSensorParams& p) { p.controlRecordLength = 1000; }, nullptr, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { e.controlRecord = QVControlRecord{}; }},
        RecordCase{"directory_already_ending_in_backslash",
                   [](QVSensorParams& p) { std::strcpy(p.pdcFileDir, "C:\\PDC\\"); }, nullptr, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { std::strcpy(e.pdcFileDir, "C:\\PDC\\"); }},
        RecordCase{"directory_without_room_for_its_backslash", nullptr,
                   [] { SetText(plat::Hive::LocalMachine, kRecord, u"PDCFileDir", plat::toWide(kLongDir)); }, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) { std::memset(e.pdcFileDir, 0, sizeof e.pdcFileDir); }},
        RecordCase{"no_directory_no_collection_values",
                   [](QVSensorParams& p) { std::memset(p.pdcFileDir, 0, sizeof p.pdcFileDir); }, nullptr, QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) {
                       e.pdcLevel = 0;
                       e.pdcConfirm = 0;
                   }},
        RecordCase{"monitor_flags_read_when_present", nullptr,
                   [] {
                       SetDword(plat::Hive::LocalMachine, kRecord, u"Enable AGC Monitor", 1);
                       SetDword(plat::Hive::LocalMachine, kRecord, u"Enable Working Images", 1);
                   },
                   QV_OK,
                   [](const QVSensorParams&, QVSensorParams& e) {
                       e.enableAGCMonitor = 1;
                       e.enableWorkingImages = 1;
                   }},
        RecordCase{"friendly_name_too_long_is_missing", nullptr,
                   [] {
                       SetText(plat::Hive::LocalMachine, kRecord, u"Friendly Name",
                               std::u16string(QV_MAX_SENSOR_NAME_CHARS + 1, u'n'));
                   },
                   QV_FUNCTION_FAILED,
                   [](const QVSensorParams&, QVSensorParams& e) {
                       SetFriendlyName(e, u"");
                       e.controlRecord = QVControlRecord{};
                   }}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, StoreNeedsARunningTransportAndNullDeletes) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    const QVSensorParams params = StoredParams();
    EXPECT_EQ(io.QVStoreSensorParams(&params), QV_COMM_ERROR);
    ASSERT_EQ(Open(io, board), QV_OK);
    ASSERT_EQ(io.QVChangeHWSensorPowerState(true), QV_OK);  // state 3 stores too
    ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
    EXPECT_TRUE(HasKey(plat::Hive::LocalMachine, kRecord));
    ASSERT_EQ(io.QVStoreSensorParams(nullptr), QV_OK);
    EXPECT_FALSE(HasKey(plat::Hive::LocalMachine, kRecord));
}

// The open reads the record of a sensor into fresh parameters; a sensor that
// was never stored and whose chip was never set up takes its board kind's rotation.
TEST_F(UsbTransportTest, OpenReadsTheRecordOrTheBoardKindsRotation) {
    struct Case {
        const char* name;
        bool stored;
        uint8_t chipSetUp;
        uint16_t rotation;
    };
    const Case cases[] = {
        {"never stored", false, 0, 270},
        {"stored keeps its own", true, 0, 90},
        {"never stored, chip set up", false, 1, 180},
    };
    for (const Case& c : cases) {
        emu::Emulator one{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(one.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        if (c.stored) Store(one.board(0), StoredParams());
        SetDword(plat::Hive::LocalMachine, kSensorsKey, u"Rotation_VID1f2a_PIDafe4", 270);
        SetDword(plat::Hive::LocalMachine, kSensorsKey, u"Rotation_VID1f2a_PIDafe6", 0);

        CQVQuorvanelDriverCommIO io;
        QVSensorParams params{};
        params.rotation = 180;
        params.controlRecord.bytes[4] = c.chipSetUp;
        ASSERT_EQ(Open(io, one.board(0), &params), QV_OK);
        EXPECT_EQ(params.rotation, c.rotation) << c.name;
        EXPECT_EQ(params.controlRecordLength, QV_CONTROL_RECORD_BYTES);
        if (c.stored) {
            EXPECT_EQ(FriendlyName(params), u"Index reader");
            EXPECT_EQ(params.controlRecord.bytes[100], StoredParams().controlRecord.bytes[100]);
        }
        io.QVCloseCommIO(false);
        TearDown();
    }
}

TEST_F(UsbTransportTest, OpenWithTheSensorAlreadyOpenElsewhereReadsNoRecord) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    Store(board, StoredParams());
    CQVQuorvanelDriverCommIO io;
    QVSensorParams params{};
    ASSERT_EQ(io.QVOpenCommIOByDriverName(RequestFor(board.deviceName()), true, &params), QV_OK);
    EXPECT_EQ(params.chipType, 0u);
    EXPECT_EQ(params.controlRecordLength, 0u);
}

}  // namespace
