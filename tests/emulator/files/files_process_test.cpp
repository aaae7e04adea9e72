// norvik-sensor-emu showing the prints that norvik-fingergen wrote: the
// start-up option, the frames another process reads, and the channel's
// commands sent by a second norvik-sensor-emu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "emu/board_host.h"
#include "host_side.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"
#include "testsupport/tool_run.h"
#include "usb_link.h"

using namespace boardtest;
using testsupport::RunTool;
using testsupport::ToolRun;
namespace fs = std::filesystem;

namespace {

// Waits for the program to publish its board (start-up, not a time-out under test).
UsbLink OpenWhenPublished(const char16_t* name) {
    uint32_t e = 0;
    for (int i = 0; i < 500; ++i) {
        if (auto h = plat::DeviceHandle::Open(name, &e)) return UsbLink{std::move(h)};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "board not published, error " << e;
    return {};
}

// The pixels of a PGM as norvik-fingergen writes it ("P5\n<w> <h>\n255\n").
std::vector<uint8_t> PgmPixels(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "P5\n96 96\n255\n";
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin())) << path;
    return {bytes.begin() + std::ptrdiff_t(header.size()), bytes.end()};
}

TEST(EmulatorFiles, TheProgramShowsGeneratedPrintsOneATouch) {
    const fs::path prints = fs::path(testsupport::sandboxDir()) / "prints";
    const ToolRun gen = RunTool(NORVIK_FINGERGEN, "--fingers 1 --impressions 3 --size 96 --dpi 250 --seed 9 --format pgm --out '" +
                                                      prints.string() + "'");
    ASSERT_EQ(gen.status, 0) << gen.err;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(prints))
        if (entry.path().extension() == ".pgm") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);

    testsupport::Child emu(NORVIK_SENSOR_EMU, {"--no-input", "--control", "files-control", "--source-files",
                                               prints.string(), "--board", "usb:QLUSB-6:plessor:noise=0"});
    auto link = OpenWhenPublished(u"\\\\.\\QLUSB-6");
    ASSERT_TRUE(link.h);
    constexpr uint32_t kSeed = 0x600DF00D;
    std::string why;
    for (const fs::path& file : files) {
        ASSERT_EQ(emu::SendControlCommand("files-control", "finger on", &why), "QLUSB-6: finger placed\n") << why;
        ASSERT_EQ(link.Write(emu::kWriteRegisters, PlessorWorkingFrequency()), 0u);
        ASSERT_EQ(link.Write(emu::kWriteRegisters, SeedPairs(kSeed)), 0u);
        ASSERT_EQ(link.Write(emu::kWriteRegisters, TriggerOneShot()), 0u);
        const std::vector<uint8_t> frame = link.Read(8704);
        ASSERT_EQ(frame.size(), 4697u);
        std::vector<uint8_t> pixels(96 * 96);
        qvlink::CQVFrameAuthentication host;
        const uint8_t shadow[64] = {};
        host.SeedFrameAuthentication(kSeed, emu::ChipRevOf(emu::PlessorFamily(), 1), shadow);
        ASSERT_EQ(qvlink::QVUnpackImageRows(frame, {96, 96, 16, 3, false}, pixels, host, 1, false),
                  qvlink::QVUnpackResult::Authenticated);
        const std::vector<uint8_t> grey = PgmPixels(file);
        // The chip reads the finger half a turn round.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], qvlink::GreyFromCode(3, qvlink::CodeFromGrey(3, grey[grey.size() - 1 - i])))
                << file << " pixel " << i;
    }

    const ToolRun manifest = RunTool(NORVIK_SENSOR_EMU, "--send files-control manifest");
    EXPECT_EQ(manifest.status, 0);
    EXPECT_EQ(manifest.out, "QLUSB-6: touch 1 " + files[0].string() + "\nQLUSB-6: touch 2 " + files[1].string() +
                                "\nQLUSB-6: touch 3 " + files[2].string() + "\n");
    const ToolRun refused = RunTool(NORVIK_SENSOR_EMU, "--send files-control source files '" +
                                                           (prints / "manifest.csv").string() + "'");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "QLUSB-6: source files refused: " + (prints / "manifest.csv").string() +
                               ": not a PGM (P5) or BMP image; the image source is unchanged\n");
    EXPECT_EQ(emu::SendControlCommand("files-control", "quit", &why), "quitting\n");
    EXPECT_EQ(emu.wait(), 0);
}

TEST(EmulatorFiles, FilesRefusedAtStartStopTheProgram) {
    const std::string missing = (fs::path(testsupport::sandboxDir()) / "missing.pgm").string();
    const ToolRun run = RunTool(NORVIK_SENSOR_EMU, "--no-input --source-files '" + missing + "' --board usb:QLUSB-7:plessor");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "norvik-sensor-emu: QLUSB-7: source files refused: " + missing +
                           ": no such file; the image source is unchanged\n");
    const ToolRun bare = RunTool(NORVIK_SENSOR_EMU, "--source-files --once --board usb:QLUSB-7:plessor");
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("--source-files needs a file or folder"), std::string::npos) << bare.err;
}

}  // namespace
