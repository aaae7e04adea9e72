// Listing the boards the drivers publish, the order of the lists, and
// opening a board by its friendly name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "usb_fixture.h"

using namespace transporttest;

namespace {

TEST_F(UsbTransportTest, ProbingStopsAtTheFirstNameThatDoesNotOpen) {
    for (const char* setup : {"usb:QLUSB-0:plessor", "usb:QLUSB-1:plessor", "usb:QLUSB-3:plessor"}) Publish(setup);
    for (QVOSClass osClass : {QV_OS_WIN9X, QV_OS_NT4}) {
        CQVQuorvanelDriverCommIO io(osClass);
        QVSensorNameList names, devices;
        EXPECT_EQ(io.QVEnumSensorsByFriendlyName(names, &devices), QV_OK);
        EXPECT_EQ(devices, (QVSensorNameList{Device("QLUSB-0"), Device("QLUSB-1")}));
        EXPECT_EQ(names, (QVSensorNameList{u"", u""}));
    }
}

TEST_F(UsbTransportTest, ProbingEndsAfterTheLastIndex) {
    std::string all = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char c : all) Publish(std::string("usb:QLUSB-") + c + ":plessor");
    Publish("usb:QLUSB-a0:plessor");  // never tried
    CQVQuorvanelDriverCommIO io(QV_OS_NT4);
    QVSensorNameList names, devices;
    io.QVEnumSensorsByFriendlyName(names, &devices);
    ASSERT_EQ(devices.size(), 36u);
    EXPECT_EQ(devices.back(), Device("QLUSB-Z"));
}

struct DriverEntry {
    const char16_t* service;
    uint32_t index;
    std::u16string instance;
    std::optional<std::u16string> symbolicName;
};

void WriteEntry(const DriverEntry& e) {
    plat::RegKey key;
    const std::u16string enumPath = u"System\\CurrentControlSet\\Services\\" + std::u16string(e.service) + u"\\Enum";
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, enumPath, key), plat::RegResult::Ok);
    auto setText = [](const plat::RegKey& k, const std::u16string& name, const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t ch : text) {
            bytes.push_back(uint8_t(ch));
            bytes.push_back(uint8_t(ch >> 8));
        }
        bytes.insert(bytes.end(), {0, 0});
        ASSERT_EQ(k.setValue(name, plat::RegType::Sz, bytes.data(), bytes.size()), plat::RegResult::Ok);
    };
    setText(key, plat::toWide(std::to_string(e.index)), e.instance);
    plat::RegKey params;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine,
                                   u"System\\CurrentControlSet\\Enum\\" + e.instance + u"\\Device Parameters", params),
              plat::RegResult::Ok);
    if (e.symbolicName) setText(params, u"SymbolicName", *e.symbolicName);
}

TEST_F(UsbTransportTest, DriverServiceEntriesListInCounterOrder) {
    auto entry = [](const char16_t* service, uint32_t index, const char* device) {
        return DriverEntry{service, index, u"USB\\VID_1F2A&PID_AFE4\\" + plat::toWide(device),
                           u"\\??\\" + plat::toWide(device)};
    };
    auto noSymbol = [](const char16_t* service, uint32_t index, const char* device) {
        return DriverEntry{service, index, u"USB\\X\\" + plat::toWide(device), std::nullopt};
    };
    struct Case {
        const char* name;
        std::vector<DriverEntry> entries;
        std::vector<const char*> devices;
    };
    const Case cases[] = {
        {"nothing published", {}, {}},
        {"each service counts from its own 0",
         {entry(u"QLUSBDRV", 0, "A"), entry(u"QLUSBDRV", 1, "B"), entry(u"QLTLXUSB", 0, "C"),
          entry(u"QLPROUSB", 0, "D")},
         {"A", "B", "C", "D"}},
        {"second service before the third",
         {entry(u"QLPROUSB", 0, "P"), entry(u"QLTLXUSB", 1, "T1"), entry(u"QLTLXUSB", 0, "T0"),
          entry(u"QLUSBDRV", 0, "A")},
         {"A", "T0", "T1", "P"}},
        {"a gap ends the listing", {entry(u"QLUSBDRV", 0, "A"), entry(u"QLUSBDRV", 2, "B")}, {"A"}},
        {"an older driver's one board", {entry(u"USBIMAGEDRV", 0, "E")}, {"E"}},
        {"older drivers in their order", {entry(u"QVBNXREX", 0, "F"), entry(u"QLWVDRV", 0, "G")}, {"G"}},
        {"older drivers only without a main one", {entry(u"QLTLXUSB", 0, "C"), entry(u"JRWIMAGE", 0, "J")}, {"C"}},
        {"older drivers give no second board", {entry(u"JRWIMAGE", 0, "J"), entry(u"JRWIMAGE", 1, "K")}, {"J"}},
        {"missing SymbolicName ends the listing",
         {entry(u"QLUSBDRV", 0, "A"), noSymbol(u"QLUSBDRV", 1, "B"), entry(u"QLUSBDRV", 2, "C")},
         {"A"}},
        {"SymbolicName that is only a prefix", {DriverEntry{u"QLUSBDRV", 0, u"USB\\S", u"\\??\\"}}, {}},
        {"SymbolicName longer than a device name",
         {DriverEntry{u"QLUSBDRV", 0, u"USB\\L", u"\\??\\" + std::u16string(251, u'x')}},
         {}},
    };
    for (const Case& c : cases) {
        for (const auto& e : c.entries) WriteEntry(e);
        CQVQuorvanelDriverCommIO io(QV_OS_NT5);
        QVSensorNameList names, devices;
        EXPECT_EQ(io.QVEnumSensorsByFriendlyName(names, &devices), QV_OK);
        QVSensorNameList expected;
        for (const char* d : c.devices) expected.push_back(Device(d));
        EXPECT_EQ(devices, expected) << c.name;
        DeleteTree(plat::Hive::LocalMachine, u"System\\CurrentControlSet");
    }
}

TEST_F(UsbTransportTest, TheEmulatedWindowsVersionPicksTheListing) {
    EXPECT_EQ(CQVQuorvanelDriverCommIO().osClass(), QV_OS_NT5);  // NT 5.1
    setenv("NORVIK_WINVER", "4.0", 1);
    EXPECT_EQ(CQVQuorvanelDriverCommIO().osClass(), QV_OS_NT4);
    unsetenv("NORVIK_WINVER");
    struct Case {
        uint32_t platform, major, minor;
        QVOSClass osClass;
        bool supported;
    };
    const Case cases[] = {
        {1, 4, 10, QV_OS_WIN9X, true}, {1, 4, 90, QV_OS_WIN9X, true}, {1, 4, 0, QV_OS_WIN9X, false},
        {2, 4, 0, QV_OS_NT4, true},    {2, 5, 1, QV_OS_NT5, true},    {2, 3, 51, QV_OS_WIN9X, false},
    };
    for (const Case& c : cases) {
        bool supported = !c.supported;
        EXPECT_EQ(QVOSClassOf(c.platform, c.major, c.minor, &supported), c.osClass);
        EXPECT_EQ(supported, c.supported);
    }
}

// Lists come in listing order, front first: the names a client is handed
// one by one and the first free unnamed sensor both follow the drivers' order.
TEST_F(UsbTransportTest, ListsAreInListingOrderFromTheFront) {
    const char* names[] = {"Alpha", nullptr, "Gamma", "Default Sensor", "Epsilon"};
    for (int i = 0; i < 5; ++i) {
        auto& board = Publish("usb:QLUSB-" + std::to_string(i) + ":plessor");
        if (!names[i]) continue;
        QVSensorParams params{};
        SetFriendlyName(params, plat::toWide(names[i]));
        Store(board, params);
    }
    CQVQuorvanelDriverCommIO io;
    QVSensorNameList friendly, devices;
    ASSERT_EQ(io.QVEnumSensorsByFriendlyName(friendly, &devices), QV_OK);
    EXPECT_EQ(friendly, (QVSensorNameList{u"Alpha", u"", u"Gamma", u"", u"Epsilon"}));
    ASSERT_EQ(devices.size(), 5u);

    // The names a client is handed: named sensors in the drivers' order.
    QVSensorNameList handedOut;
    for (const auto& n : friendly)
        if (!n.empty()) handedOut.push_back(n);
    EXPECT_EQ(handedOut, (QVSensorNameList{u"Alpha", u"Gamma", u"Epsilon"}));
    // The next unnamed sensor: the first unnamed one met from the front.
    const auto firstUnnamed = std::find(friendly.begin(), friendly.end(), u"") - friendly.begin();
    EXPECT_EQ(devices[std::size_t(firstUnnamed)], Device("QLUSB-1"));

    // Without a device list, sensors that were never stored are left out;
    // stored but unnamed ones stay, as empty entries.
    QVSensorNameList namesOnly;
    io.QVEnumSensorsByFriendlyName(namesOnly, nullptr);
    EXPECT_EQ(namesOnly, (QVSensorNameList{u"Alpha", u"Gamma", u"", u"Epsilon"}));
}

// Whichever board leaves, the others stay listed: the driver keeps its
// numbering without gaps, and the listing ends at the first gap.
TEST_F(UsbTransportTest, UnpluggingOneBoardLeavesTheOthersListed) {
    for (const char* setup : {"usb:QLUSB-0:plessor", "usb:QLUSB-1:plessor", "usb:QLUSB-2:plessor"}) Publish(setup);
    auto listed = [] {
        QVSensorNameList names, devices;
        CQVQuorvanelDriverCommIO().QVEnumSensorsByFriendlyName(names, &devices);
        return devices;
    };
    emulator.Execute("unplug @0");
    EXPECT_EQ(listed(), (QVSensorNameList{Device("QLUSB-1"), Device("QLUSB-2")}));
    emulator.Execute("unplug @2");
    EXPECT_EQ(listed(), (QVSensorNameList{Device("QLUSB-1")}));
    emulator.Execute("plug @0");
    EXPECT_EQ(listed(), (QVSensorNameList{Device("QLUSB-1"), Device("QLUSB-0")}));
}

TEST_F(UsbTransportTest, TwoBoardsListedAndOneOpenedByItsFriendlyName) {
    auto& left = Publish("usb:QLUSB-0:plessor");
    auto& right = Publish("usb:QLUSB-1:plessor:pid=0xafe6");
    QVSensorParams params{};
    params.rotation = 90;
    SetFriendlyName(params, u"Left");
    Store(left, params);
    params.rotation = 270;
    SetFriendlyName(params, u"Right");
    Store(right, params);

    const std::size_t leftCalls = left.usb().callLog().size();
    const std::size_t rightCalls = right.usb().callLog().size();
    CQVQuorvanelDriverCommIO io;
    QVSensorParams wanted{};
    SetFriendlyName(wanted, u"Right");
    ASSERT_EQ(io.QVOpenCommIOByFriendlyName(wanted, false), QV_OK);
    EXPECT_EQ(io.deviceName(), right.deviceName());
    EXPECT_EQ(io.productId(), 0xAFE6);
    EXPECT_EQ(wanted.rotation, 270);
    EXPECT_EQ(left.usb().callLog().size(), leftCalls);  // the listing opens nothing
    EXPECT_GT(right.usb().callLog().size(), rightCalls);
    EXPECT_TRUE(right.board().powered());

    CQVQuorvanelDriverCommIO other;
    SetFriendlyName(wanted, u"Middle");
    EXPECT_EQ(other.QVOpenCommIOByFriendlyName(wanted, false), QV_FUNCTION_FAILED);
    left.Unplug();
    right.Unplug();
    EXPECT_EQ(other.QVOpenCommIOByFriendlyName(wanted, false), QV_COMM_ERROR);
}

// Lets a test decide whether a device is still listed after the first listing.
class VanishingListingCommIO final : public CQVQuorvanelDriverCommIO {
public:
    bool listedAgain = true;
    QVStatus QVGetNextDriverName(QVDriverEnumState& state, std::u16string& name) override {
        if (state.calls == 0) ++listings_;
        if (listings_ > 1 && !listedAgain) return QV_FUNCTION_FAILED;
        return CQVQuorvanelDriverCommIO::QVGetNextDriverName(state, name);
    }

private:
    int listings_ = 0;
};

TEST_F(UsbTransportTest, RecordOfAVanishedBoardIsDeletedOnlyWhenItIsGoneFromTheListing) {
    struct Case {
        const char* name;
        std::optional<uint32_t> autoDelete;
        bool listedAgain;
        bool kept;
    };
    const Case cases[] = {
        {"gone, setting missing", std::nullopt, false, false},
        {"gone, setting 1", 1, false, false},
        {"gone, setting 0", 0, false, true},
        {"still listed: a transient failure", 1, true, true},
    };
    for (const Case& c : cases) {
        emu::Emulator one{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(one.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        auto& board = one.board(0);
        QVSensorParams params{};
        SetFriendlyName(params, u"Alpha");
        Store(board, params);
        if (c.autoDelete) SetDword(plat::Hive::LocalMachine, kSensorsKey, u"AutoDeviceInfoDelete", *c.autoDelete);
        board.Unplug();
        // The driver still publishes the board it no longer serves.
        emu::DriverEntries stale("QLUSBDRV", "QLUSB-0", emu::MakerVendorId(), 0xAFE4);
        ASSERT_TRUE(stale.Publish(nullptr));

        VanishingListingCommIO io;
        io.listedAgain = c.listedAgain;
        QVSensorParams wanted{};
        SetFriendlyName(wanted, u"Alpha");
        EXPECT_EQ(io.QVOpenCommIOByFriendlyName(wanted, false), QV_DEVICE_NOT_FOUND) << c.name;
        QVSensorParams record{};
        EXPECT_EQ(io.QVGetSensorParams(Device("QLUSB-0"), record) == QV_OK, c.kept) << c.name;

        plat::RegKey sensors;
        plat::RegValue flag;
        ASSERT_EQ(plat::RegKey::open(plat::Hive::LocalMachine, kSensorsKey, plat::RegAccess::Read, sensors),
                  plat::RegResult::Ok);
        ASSERT_EQ(sensors.queryValue(u"AutoDeviceInfoDelete", flag), plat::RegResult::Ok) << c.name;
        EXPECT_EQ(flag.data, (std::vector<uint8_t>{uint8_t(c.autoDelete.value_or(1)), 0, 0, 0}));
        TearDown();
    }
}

}  // namespace
