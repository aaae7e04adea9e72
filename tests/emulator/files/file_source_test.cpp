// Image files on a board published on its socket endpoint and read by the
// stack's USB transport at the frequency and phase the stack measures at:
// each touch shows the next file as the stack's grey table rounds it,
// refused files change nothing, a list shown once ends with no finger, and
// the manifest pairs touches with files.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/chips/corvane_chip.h"
#include "device/chips/dellmar_chip.h"
#include "device/chips/halvex_chip.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "device/link/grey_codes.h"
#include "emu/analog_response.h"
#include "emu/file_image_source.h"
#include "image_files.h"
#include "socket_board.h"
#include "testsupport/sandbox.h"

using namespace boardtest;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kSeed = 0x13579BDF;
const qvlink::QVFrameLayout kLayout{96, 96, 16, 3, false};

// An image whose every pixel follows from its place, so that a shifted
// crop, a flipped row order or a swapped file shows.
Bytes Pattern(int width, int height, int kind) {
    Bytes grey(std::size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) grey[std::size_t(r) * width + c] = uint8_t(r * 3 + c * (kind + 1) + 40 * kind);
    return grey;
}

// What the stack reads of a file pixel: its grey rounded to the nearest of the chip's codes.
uint8_t Quantised(uint8_t grey) { return qvlink::GreyFromCode(3, qvlink::CodeFromGrey(3, grey)); }

class FileSourceTest : public SocketBoardTest {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const auto path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }

    // The pixels of one authenticated image frame, as the stack reads them.
    Bytes Frame(CQVQuorvanelDriverCommIO& io, emu::PublishedBoard& b) {
        EXPECT_EQ(Send(io, PlessorWorkingFrequency()), QV_OK);
        EXPECT_EQ(Send(io, SeedPairs(kSeed)), QV_OK);
        EXPECT_EQ(Send(io, TriggerOneShot()), QV_OK);
        const Bytes frame = Receive(io, kImageBlock);
        if (frame.size() != kImageBlock) return {};
        Bytes pixels(96 * 96);
        qvlink::CQVFrameAuthentication host;
        const uint8_t shadow[64] = {};
        host.SeedFrameAuthentication(kSeed, b.board().chipRev(), shadow);
        EXPECT_EQ(qvlink::QVUnpackImageRows(frame, kLayout, pixels, host, 1, false), qvlink::QVUnpackResult::Authenticated);
        return pixels;
    }

    // The window of `grey` (width x height) the sensor shows, as the chip
    // reads it: half a turn round, each pixel quantised.
    static Bytes Shown(const Bytes& grey, int width, int height) {
        const int top = (height - 96) / 2, left = (width - 96) / 2;
        Bytes out;
        for (int r = 95; r >= 0; --r)
            for (int c = 95; c >= 0; --c) out.push_back(Quantised(grey[std::size_t(top + r) * width + left + c]));
        return out;
    }

    const std::filesystem::path dir = std::filesystem::path(testsupport::sandboxDir()) / "images";
};

TEST_F(FileSourceTest, EachTouchShowsTheNextFileAndRefusedFilesChangeNothing) {
    auto& b = Publish("usb:QLUSB-0:plessor:noise=0");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);

    // The window's size as it is, in both formats, and a larger one cropped.
    const Bytes a = Pattern(96, 96, 0), bmp = Pattern(96, 96, 1), large = Pattern(131, 101, 2);
    const std::string files[] = {Write("a.pgm", fingergen_tool::encodePgm(a, 96, 96)),
                                 Write("b.bmp", fingergen_tool::encodeBmp(bmp, 96, 96, 250)),
                                 Write("c.pgm", fingergen_tool::encodePgm(large, 131, 101))};
    const Bytes expected[] = {Shown(a, 96, 96), Shown(bmp, 96, 96), Shown(large, 131, 101)};
    EXPECT_EQ(emulator.Execute("source files " + files[0] + " " + files[1] + " " + files[2]),
              "QLUSB-0: image source: 3 image files\n");

    const std::string small = Write("small.pgm", fingergen_tool::encodePgm(Pattern(96, 95, 0), 96, 95));
    Bytes deep = fingergen_tool::encodePgm(a, 96, 96);
    deep[10] = '6';  // maxval 265: more than 8 bits
    const std::string refused[][2] = {
        {small, "the image is 96 x 95, smaller than the sensor's 96 x 96"},
        {Write("deep.pgm", deep), "the PGM has 16-bit pixels (maxval 265); only 8-bit grey is shown"},
        {(dir / "absent.bmp").string(), "no such file"},
    };
    for (int touch = 0; touch < 4; ++touch) {
        emulator.Execute("finger on");
        EXPECT_EQ(Frame(io, b), expected[touch % 3]) << "touch " << touch + 1;
        // Between touches, a list with one bad file: the board keeps its
        // list and its place in it.
        if (touch < 3) {
            const std::string reply = emulator.Execute("source files " + files[0] + " " + refused[touch][0]);
            EXPECT_EQ(reply, "QLUSB-0: source files refused: " + refused[touch][0] + ": " + refused[touch][1] +
                                 "; the image source is unchanged\n")
                << reply;
        }
    }
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: touch 1 " + files[0] + "\nQLUSB-0: touch 2 " + files[1] +
                                                "\nQLUSB-0: touch 3 " + files[2] + "\nQLUSB-0: touch 4 " + files[0] + "\n");
}

TEST_F(FileSourceTest, AFolderInNameOrderOnceEndsWithNoFinger) {
    auto& b = Publish("usb:QLUSB-0:plessor:noise=0");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    const Bytes first = Pattern(96, 96, 3), second = Pattern(96, 96, 4);
    Write("set/2.PGM", fingergen_tool::encodePgm(second, 96, 96));
    Write("set/10.bmp", fingergen_tool::encodeBmp(first, 96, 96, 250));
    Write("set/notes.txt", {'n', 'o'});  // not an image: not taken
    Write("set/sub/0.pgm", fingergen_tool::encodePgm(first, 96, 96));
    std::filesystem::create_symlink(dir / "set" / "gone.pgm", dir / "set" / "1.pgm");  // dangling: not taken
    EXPECT_EQ(emulator.Execute("source files --once " + (dir / "set").string()),
              "QLUSB-0: image source: 2 image files, each shown once\n");

    for (const Bytes* file : {&first, &second}) {
        EXPECT_EQ(emulator.Execute("finger on"), "QLUSB-0: finger placed\n");
        EXPECT_EQ(Frame(io, b), Shown(*file, 96, 96));
    }
    EXPECT_EQ(emulator.Execute("finger on"), "QLUSB-0: no finger: every image file has been shown\n");
    EXPECT_FALSE(b.board().fingerPresent());
    EXPECT_EQ(Send(io, TriggerOneShot()), QV_OK);
    EXPECT_TRUE(Receive(io, kImageBlock).empty());
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: touch 1 " + (dir / "set" / "10.bmp").string() +
                                                "\nQLUSB-0: touch 2 " + (dir / "set" / "2.PGM").string() + "\n");

    // Set again, the list starts over.
    emulator.Execute("source files --once " + (dir / "set").string());
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: no touch has shown a file yet\n");
    EXPECT_EQ(emulator.Execute("finger on"), "QLUSB-0: finger placed\n");
    EXPECT_EQ(Frame(io, b), Shown(first, 96, 96));

    EXPECT_EQ(emulator.Execute("source files " + (dir / "set" / "sub" / "..").string() + " " + (dir / "none").string()),
              "QLUSB-0: source files refused: " + (dir / "none").string() +
                  ": no such file; the image source is unchanged\n");
    Write("empty/readme.txt", {'x'});
    EXPECT_NE(emulator.Execute("source files " + (dir / "empty").string()).find("holds no .pgm or .bmp file"),
              std::string::npos);
    EXPECT_EQ(emulator.Execute("source files"), "QLUSB-0: usage: source files [--once] <file or folder>...\n");
    emulator.Execute("source ridge 3");
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: the image source is not image files\n");
}

// A file set while the finger touches shows on that touch; the next touch
// shows the next file.
TEST_F(FileSourceTest, FilesSetDuringATouchShowOnIt) {
    auto& b = Publish("usb:QLUSB-0:plessor:noise=0");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    const Bytes first = Pattern(96, 96, 5), second = Pattern(96, 96, 6);
    const std::string one = Write("1.pgm", fingergen_tool::encodePgm(first, 96, 96));
    const std::string two = Write("2.pgm", fingergen_tool::encodePgm(second, 96, 96));
    emulator.Execute("finger on");
    emulator.Execute("source files " + one + " " + two);
    EXPECT_EQ(Frame(io, b), Shown(first, 96, 96));
    emulator.Execute("finger on");
    EXPECT_EQ(Frame(io, b), Shown(second, 96, 96));
    EXPECT_EQ(emulator.Execute("manifest"), "QLUSB-0: touch 1 " + one + "\nQLUSB-0: touch 2 " + two + "\n");
}

// The manifest keeps the latest touches, and never more than one reply of
// the control channel holds, whatever the length of the files' names.
TEST_F(FileSourceTest, ManifestOfManyTouchesFitsOneReply) {
    auto& b = Publish("usb:QLUSB-0:plessor:noise=0");
    const std::string name = std::string(200, 'n') + ".pgm";
    const std::string file = Write(std::string(100, 'd') + "/" + name, fingergen_tool::encodePgm(Pattern(96, 96, 0), 96, 96));
    emulator.Execute("source files " + file);
    for (int touch = 0; touch < 300; ++touch) ASSERT_TRUE(b.board().PlaceFinger());
    const std::string manifest = emulator.Execute("manifest");
    EXPECT_LT(manifest.size(), plat::kMaxIoControlBytes);
    const std::string latest = "QLUSB-0: touch 300 " + file + "\n";
    EXPECT_EQ(manifest.substr(manifest.size() - latest.size()), latest);
    const std::size_t listed = std::count(manifest.begin(), manifest.end(), '\n') - 1;
    EXPECT_GT(listed, 100u);
    EXPECT_LE(listed, emu::FileImageSource::kManifestTouches);
    EXPECT_EQ(manifest.substr(0, manifest.find('\n') + 1),
              "QLUSB-0: touches before " + std::to_string(301 - listed) + " not listed\n");
}

// Each file grey becomes a contact that the working settings (the reset
// gains, offset and references at frequency 3, phase 15) give the stack as
// that grey's code, lighter greys lighter contacts, paper white no skin;
// other settings move the file's pixels as they move a finger's.
TEST(FileGreySignals, WorkingSettingsGiveEveryGreysCodeAndOtherSettingsMoveIt) {
    const auto& family = emu::PlessorFamily();
    const auto signal = emu::FileGreySignals(family);
    emu::AnalogSettings working = emu::ReadAnalogSettings(family.analog, family.resetValues);
    working.frequency = 3;
    working.phase = 15;
    const emu::AnalogResponse measured(family.analog, working, 3);
    for (int g = 0; g < 256; ++g) {
        EXPECT_EQ(measured.Code(signal[g]), qvlink::CodeFromGrey(3, uint8_t(g))) << "grey " << g;
        if (g > 0) {
            EXPECT_GE(signal[g], signal[g - 1]) << "grey " << g;
        }
    }
    EXPECT_EQ(signal[255], 255);
    // Within one code the contacts still differ, so more strength separates them.
    EXPECT_LT(signal[100], signal[110]);

    emu::AnalogSettings stronger = working;
    stronger.gain2 = 3;
    const emu::AnalogResponse strong(family.analog, stronger, 3);
    int darker = 0;
    for (int g = 0; g < 255; ++g) {
        EXPECT_GE(strong.Code(signal[g]), measured.Code(signal[g])) << "grey " << g;
        darker += strong.Code(signal[g]) > measured.Code(signal[g]);
    }
    EXPECT_GT(darker, 100);
    EXPECT_EQ(strong.Code(signal[255]), 0);
}

// The working settings are where the stack's gain control starts: each
// board's working frequency and phase are the stack's nominal frequency for
// that chip and its default phase there. Files are calibrated there, but for
// the strength and references a family names where its controller holds a
// finger.
TEST(FileGreySignals, EveryBoardWorksWhereTheStackStartsMeasuring) {
    struct Case {
        const emu::BoardFamily* family;
        const QVChipDescription& chip;
        uint8_t nominal;  // the Halvex chips before id 67 measure at 3
    };
    const Case cases[] = {
        {&emu::PlessorFamily(), QVPlessorDescription(), QVPlessorDescription().nominalFrequency},
        {emu::HalvexFamily(0x41), QVHalvexDescription(), 3},
        {emu::HalvexFamily(0x45), QVHalvexDescription(), QVHalvexDescription().nominalFrequency},
        {&emu::CorvaneFamily(), QVCorvaneDescription(), QVCorvaneDescription().nominalFrequency},
        {&emu::DellmarFamily(), QVDellmarDescription(), QVDellmarDescription().nominalFrequency},
    };
    for (const Case& c : cases) {
        const emu::AnalogSettings working = emu::WorkingSettings(*c.family);
        EXPECT_EQ(int(working.frequency), int(c.nominal)) << c.family->name;
        EXPECT_EQ(int(working.phase), int(c.chip.defaultPhase[c.nominal])) << c.family->name;
        // Gains, offset and references stay as after reset.
        emu::AnalogSettings reset = emu::ReadAnalogSettings(c.family->analog, c.family->resetValues);
        reset.frequency = working.frequency;
        reset.phase = working.phase;
        EXPECT_EQ(working, reset) << c.family->name;
    }
}

// The histogram controller starts each touch at its weakest strength, where
// the Halvex front end shows any contact dark; a file calibrated there
// reached the chip as a few greys next to white, and came back as noise.
// Calibrated where the controller holds a finger, the file's greys keep their
// codes there and spread over the contacts.
TEST(FileGreySignals, TheHalvexFilesAreCalibratedWhereItsControllerHoldsAFinger) {
    const emu::BoardFamily& family = *emu::HalvexFamily(0x45);
    const emu::AnalogSettings at = emu::FilesCalibration(family);
    const emu::AnalogSettings working = emu::WorkingSettings(family);
    EXPECT_EQ(int(at.frequency), int(working.frequency));
    EXPECT_EQ(int(at.phase), int(working.phase));
    const auto signal = emu::FileGreySignals(family);
    const emu::AnalogResponse held(family.analog, at, family.layout.pixelBits);
    for (int g = 0; g < 256; g += 17)
        EXPECT_EQ(held.Code(signal[g]), qvlink::CodeFromGrey(family.layout.pixelBits, uint8_t(g))) << "grey " << g;
    EXPECT_LT(signal[0], 200) << "the darkest file grey is a firm contact";
    EXPECT_EQ(signal[255], 255);
}

}  // namespace
