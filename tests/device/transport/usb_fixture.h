#pragma once
// The USB driver transport against emulated boards in this process, on the
// manual clock, so that every pause and deadline is measured, not waited for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "plat/clock.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace transporttest {

inline QVOpenSensorRequest RequestFor(std::u16string_view device) {
    QVOpenSensorRequest request{};
    std::copy(device.begin(), device.end(), request.deviceName);
    return request;
}

inline std::u16string Device(const char* name) { return u"\\\\.\\" + plat::toWide(name); }

inline void SetFriendlyName(QVSensorParams& params, std::u16string_view name) {
    std::fill(std::begin(params.friendlyName), std::end(params.friendlyName), u'\0');
    std::copy(name.begin(), name.end(), params.friendlyName);
}

inline std::u16string FriendlyName(const QVSensorParams& params) {
    return std::u16string(params.friendlyName, plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
}

// Removes a key with everything below it.
inline void DeleteTree(plat::Hive hive, const std::u16string& path) {
    plat::RegKey key;
    if (plat::RegKey::open(hive, path, plat::RegAccess::ReadWrite, key) != plat::RegResult::Ok) return;
    std::vector<std::u16string> subkeys;
    key.subkeys(subkeys);
    for (const auto& sub : subkeys) DeleteTree(hive, path + u"\\" + sub);
    const auto cut = path.rfind(u'\\');
    plat::RegKey parent;
    if (cut != std::u16string::npos &&
        plat::RegKey::open(hive, path.substr(0, cut), plat::RegAccess::ReadWrite, parent) == plat::RegResult::Ok)
        parent.deleteSubkey(path.substr(cut + 1));
}

inline void SetDword(plat::Hive hive, const std::u16string& path, const char16_t* name, uint32_t value) {
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(hive, path, key), plat::RegResult::Ok);
    ASSERT_EQ(key.setValue(name, plat::RegType::Dword, &value, sizeof value), plat::RegResult::Ok);
}

inline constexpr const char16_t* kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";

class UsbTransportTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Tests of one process share its registry.
        plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
        for (auto hive : {plat::Hive::LocalMachine, plat::Hive::CurrentUser}) DeleteTree(hive, kSensorsKey);
    }

    emu::PublishedBoard& Publish(const std::string& setup) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(setup, &why)) << why;
        return emulator.board(emulator.boardCount() - 1);
    }

    // Opens `io` on the board without parameters, as a reopen would.
    QVStatus Open(CQVQuorvanelDriverCommIO& io, emu::PublishedBoard& board, QVSensorParams* params = nullptr) {
        return io.QVOpenCommIOByDriverName(RequestFor(board.deviceName()), false, params);
    }

    // Stores `params` as the record of `board`'s sensor.
    void Store(emu::PublishedBoard& board, const QVSensorParams& params) {
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(Open(io, board), QV_OK);
        ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
        io.QVCloseCommIO(false);
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::InProcess};
};

}  // namespace transporttest
