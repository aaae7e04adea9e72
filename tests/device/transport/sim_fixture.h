#pragma once
// The simulator transport on the manual clock, with its settings in this
// process's registry and its captures in a folder of the process's sandbox.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/osfile.h"
#include "core/registry/registry_key.h"
#include "device/transport/sim_commio.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/text.h"
#include "testsupport/sandbox.h"
#include "usb_fixture.h"

namespace simtest {

using transporttest::kSensorsKey;

// A histogram capture: the marker and eight bins of two 7-bit halves.
inline std::vector<uint8_t> HistogramCapture(uint8_t seed) {
    std::vector<uint8_t> bytes(QV_SIM_HISTOGRAM_CAPTURE_BYTES);
    bytes[0] = 0xDE;
    for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = uint8_t((seed + i) & 0x7F);
    return bytes;
}

// An image capture: six packets of a marker and 96 strips of 3-bit pairs.
inline std::vector<uint8_t> ImageCapture(uint8_t seed) {
    std::vector<uint8_t> bytes(QV_SIM_IMAGE_CAPTURE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((seed + i) & 0x77);
    for (std::size_t p = 0; p < 6; ++p) bytes[p * 769] = uint8_t(0xE0 + p);
    return bytes;
}

class SimTransportTest : public ::testing::Test {
protected:
    void TearDown() override { transporttest::DeleteTree(plat::Hive::LocalMachine, kSensorsKey); }

    // The settings a simulator reads when it is made; no mode leaves both out.
    void Configure(std::optional<uint32_t> mode, bool withDirectory = true) {
        if (!mode) return;
        transporttest::SetDword(plat::Hive::LocalMachine, kSensorsKey, u"Current Sim Mode", *mode);
        if (withDirectory) {
            CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
            ASSERT_EQ(sensors.QVUpdateString(static_cast<const char16_t*>(nullptr), u"Sim Data Store Path",
                                             directory.c_str()),
                      QV_OK);
        }
        CQVOSFile files;
        ASSERT_TRUE(files.QVCreateDirectoryPath((directory + u"\\").c_str()));
    }

    std::unique_ptr<CQVSimulatorCommIO> Open(std::optional<uint32_t> mode) {
        Configure(mode);
        auto io = std::make_unique<CQVSimulatorCommIO>();
        EXPECT_EQ(io->QVOpenCommIOByDriverName(transporttest::RequestFor(u"\\\\.\\QLUSB-0"), false, nullptr), QV_OK);
        return io;
    }

    void WriteCapture(QVSimCapture kind, uint32_t number, const std::vector<uint8_t>& bytes) {
        std::FILE* f = plat::openFile(QVSimCapturePath(directory, kind, number), "wb");
        ASSERT_NE(f, nullptr);
        const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ASSERT_EQ(written, bytes.size());
    }

    void WritePair(uint32_t number) {
        WriteCapture(QV_SIM_HISTOGRAM_CAPTURE, number, HistogramCapture(uint8_t(number)));
        WriteCapture(QV_SIM_IMAGE_CAPTURE, number, ImageCapture(uint8_t(number)));
    }

    // One read of `wanted` bytes into a buffer of `capacity`.
    std::vector<uint8_t> Read(CQVSimulatorCommIO& io, uint16_t wanted, uint16_t capacity = 8704) {
        std::vector<uint8_t> buffer(capacity, 0xA5);
        QVReadRequest request{capacity, 0, wanted, 0, 0, 0, buffer.data()};
        EXPECT_EQ(io.QVReadInputData(request), QV_OK);
        buffer.resize(request.received);
        return buffer;
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    // Captures in a folder of this process's sandbox, one per test.
    std::u16string directory =
        plat::toWide(testsupport::sandboxDir() + "/sim store/" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

}  // namespace simtest
