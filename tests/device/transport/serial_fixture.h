#pragma once
// The serial transport against emulated boards on pseudo-terminals in a
// directory of this process's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "device/transport/serial_commio.h"
#include "emu/board_family.h"
#include "emu/serial_board.h"
#include "plat/registry.h"
#include "plat/serial.h"
#include "usb_fixture.h"

namespace transporttest {

inline QVOpenSensorRequest PortRequest(std::u16string_view port, uint32_t baudRate = 0) {
    QVOpenSensorRequest request = RequestFor(port);
    request.baudRate = baudRate;
    return request;
}

inline std::u16string PortKey(std::u16string_view port) { return std::u16string(kSensorsKey) + u"\\" + std::u16string(port); }

class SerialTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("serial-transport-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("NORVIK_SERIAL_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        boards.clear();
        for (auto hive : {plat::Hive::LocalMachine, plat::Hive::CurrentUser}) DeleteTree(hive, kSensorsKey);
        unsetenv("NORVIK_SERIAL_DIR");
        std::filesystem::remove_all(dir);
    }

    emu::SerialBoard& Plug(const char16_t* port) {
        boards.push_back(std::make_unique<emu::SerialBoard>(std::make_shared<emu::Board>(emu::PlessorFamily()), port));
        EXPECT_TRUE(boards.back()->plugged());
        return *boards.back();
    }

    // A record as an installer leaves it for a serial sensor.
    static void Record(std::u16string_view port, uint32_t chipType, const char16_t* friendlyName = nullptr) {
        SetDword(plat::Hive::LocalMachine, PortKey(port), u"Chip Rev", chipType);
        if (!friendlyName) return;
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, PortKey(port), key), plat::RegResult::Ok);
        const std::u16string name(friendlyName);
        ASSERT_EQ(key.setValue(u"Friendly Name", plat::RegType::Sz, name.c_str(), (name.size() + 1) * 2),
                  plat::RegResult::Ok);
    }

    static std::optional<uint32_t> StoredDword(std::u16string_view port, const char16_t* name) {
        plat::RegKey key;
        plat::RegValue value;
        if (plat::RegKey::open(plat::Hive::LocalMachine, PortKey(port), plat::RegAccess::Read, key) !=
                plat::RegResult::Ok ||
            key.queryValue(name, value) != plat::RegResult::Ok || value.data.size() != 4)
            return std::nullopt;
        return uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
               uint32_t(value.data[3]) << 24;
    }

    std::filesystem::path dir;
    std::vector<std::unique_ptr<emu::SerialBoard>> boards;
};

}  // namespace transporttest
