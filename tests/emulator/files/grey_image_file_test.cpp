// The PGM and BMP readers on files of the generator tool's writers, and on
// each header field spoilt in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "emu/grey_image_file.h"
#include "image_files.h"
#include "testsupport/sandbox.h"

using emu::DecodeGreyImage;
using Bytes = std::vector<uint8_t>;

namespace {

// Every pixel its own value as far as it goes, so that a swapped row or a
// shifted column shows.
Bytes Ramp(int width, int height) {
    Bytes grey(std::size_t(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7 + i / 256);
    return grey;
}

void PutU32(Bytes& b, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

Bytes Pgm(const std::string& header, const Bytes& pixels) {
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

TEST(GreyImageFile, ReadsWhatTheWritersWrite) {
    // Odd widths: BMP rows carry padding.
    for (auto [w, h] : {std::pair{96, 96}, std::pair{5, 3}, std::pair{130, 101}}) {
        const Bytes grey = Ramp(w, h);
        for (const Bytes& file : {fingergen_tool::encodePgm(grey, w, h), fingergen_tool::encodeBmp(grey, w, h, 250)}) {
            std::string why;
            const auto image = DecodeGreyImage(file, &why);
            ASSERT_TRUE(image) << why;
            EXPECT_EQ(image->width, uint32_t(w));
            EXPECT_EQ(image->height, uint32_t(h));
            EXPECT_EQ(image->pixels, grey) << w << " x " << h << (file[0] == 'B' ? " BMP" : " PGM");
        }
    }
}

TEST(GreyImageFile, HeaderVariantsThatAreStillOneImage) {
    const Bytes grey = Ramp(5, 3);
    // Comments and other white space between the PGM's fields.
    auto image = DecodeGreyImage(Pgm("P5 # made by hand\n5\t3\r\n# a comment\n255\n", grey), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, grey);

    // A top-down BMP (negative height) whose palette maps every index to its
    // inverse, with fewer colours than 256 declared and a gap before the pixels.
    const Bytes bottomUp = fingergen_tool::encodeBmp(grey, 5, 3, 250);
    const std::ptrdiff_t pixelsAt = 54 + 1024, rowBytes = 8;
    Bytes bmp(bottomUp.begin(), bottomUp.begin() + pixelsAt);
    for (std::ptrdiff_t r = 2; r >= 0; --r) {
        const auto row = bottomUp.begin() + pixelsAt + r * rowBytes;
        bmp.insert(bmp.end(), row, row + rowBytes);
    }
    PutU32(bmp, 22, uint32_t(-3));
    for (uint32_t i = 0; i < 256; ++i) PutU32(bmp, 54 + 4 * i, (255 - i) * 0x010101u);
    uint8_t used = 0;
    for (uint8_t g : grey) used = std::max(used, g);
    PutU32(bmp, 46, used + 1u);
    bmp.insert(bmp.begin() + 54 + 1024, 16, 0xAA);
    PutU32(bmp, 10, 54 + 1024 + 16);
    std::string why;
    image = DecodeGreyImage(bmp, &why);
    ASSERT_TRUE(image) << why;
    for (std::size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(image->pixels[i], 255 - grey[i]) << i;
}

TEST(GreyImageFile, EverySpoiltFieldIsRefusedWithItsReason) {
    const Bytes grey = Ramp(6, 4);
    const Bytes pgm = fingergen_tool::encodePgm(grey, 6, 4);
    const Bytes bmp = fingergen_tool::encodeBmp(grey, 6, 4, 250);
    struct Case {
        const char* what;
        std::function<Bytes()> file;
        const char* reason;
    };
    const Case cases[] = {
        {"plain PGM", [&] { return Pgm("P2\n6 4\n255\n", grey); }, "not a binary grey map"},
        {"colour netpbm", [&] { return Pgm("P6\n6 4\n255\n", grey); }, "not a binary grey map"},
        {"16-bit PGM", [&] { return Pgm("P5\n6 4\n65535\n", grey); }, "16-bit"},
        {"4-bit PGM", [&] { return Pgm("P5\n6 4\n15\n", grey); }, "fewer than 8-bit"},
        {"PGM wider than the bound", [&] { return Pgm("P5\n4097 4\n255\n", grey); }, "larger than 4096 x 4096"},
        {"PGM taller than the bound", [&] { return Pgm("P5\n6 99999\n255\n", grey); }, "larger than 4096 x 4096"},
        {"PGM of no rows", [&] { return Pgm("P5\n6 0\n255\n", {}); }, "empty"},
        {"PGM field too long to be a number", [&] { return Pgm("P5\n0000000006 4\n255\n", grey); }, "damaged"},
        {"PGM header cut before its end", [&] { return Pgm("P5\n6 4\n255", {}); }, "damaged"},
        {"PGM missing a field", [&] { return Pgm("P5\n6\n255\n", grey); }, "damaged"},
        {"PGM pixels cut short", [&] { return Bytes(pgm.begin(), pgm.end() - 1); }, "cut short"},
        {"neither kind", [&] { return Bytes{'G', 'I', 'F', '8'}; }, "not a PGM (P5) or BMP"},
        {"empty file", [&] { return Bytes{}; }, "not a PGM (P5) or BMP"},
        {"BMP header cut short", [&] { return Bytes(bmp.begin(), bmp.begin() + 40); }, "header is cut short"},
        {"BMP core header", [&] { Bytes b = bmp; PutU32(b, 14, 12); return b; }, "unknown header of 12 bytes"},
        {"24-bit BMP", [&] { Bytes b = bmp; b[28] = 24; return b; }, "24-bit"},
        {"compressed BMP", [&] { Bytes b = bmp; PutU32(b, 30, 1); return b; }, "compressed"},
        {"two planes", [&] { Bytes b = bmp; b[26] = 2; return b; }, "2 planes"},
        {"BMP of no width", [&] { Bytes b = bmp; PutU32(b, 18, 0); return b; }, "is not an image"},
        {"BMP of negative width", [&] { Bytes b = bmp; PutU32(b, 18, uint32_t(-6)); return b; }, "is not an image"},
        {"BMP of the most negative height", [&] { Bytes b = bmp; PutU32(b, 22, 0x80000000u); return b; }, "is not an image"},
        {"BMP wider than the bound", [&] { Bytes b = bmp; PutU32(b, 18, 5000); return b; }, "larger than 4096 x 4096"},
        {"BMP palette over 256", [&] { Bytes b = bmp; PutU32(b, 46, 257); return b; }, "more than 256"},
        {"BMP palette past the file", [&] { return Bytes(bmp.begin(), bmp.begin() + 54 + 100); }, "palette is cut short"},
        {"BMP pixels inside the palette", [&] { Bytes b = bmp; PutU32(b, 10, 54 + 512); return b; }, "inside its header"},
        {"BMP pixels past the file", [&] { Bytes b = bmp; PutU32(b, 10, 1u << 30); return b; }, "past the end"},
        {"colour palette", [&] { Bytes b = bmp; b[54 + 4 * 9 + 2] ^= 1; return b; }, "has colours"},
        {"index beyond the palette", [&] { Bytes b = bmp; PutU32(b, 46, 8); return b; }, "beyond the palette's 8"},
        {"BMP pixels cut short", [&] { return Bytes(bmp.begin(), bmp.end() - 3); }, "cut short"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(DecodeGreyImage(c.file(), &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

// The bound is read from the header: a file that claims to be too large is
// refused as that, not as a file too short for its claim, and the bound
// itself is allowed.
TEST(GreyImageFile, FilesTooLargeAreRefusedFromTheirHeader) {
    const std::filesystem::path dir = testsupport::sandboxDir();
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (dir / name).string();
    };
    std::string why;
    EXPECT_FALSE(emu::ReadGreyImageFile(write("huge.pgm", Pgm("P5\n4097 4097\n255\n", Bytes(100, 0))), &why));
    EXPECT_NE(why.find("larger than 4096 x 4096"), std::string::npos) << why;
    EXPECT_FALSE(emu::ReadGreyImageFile(write("bound.pgm", Pgm("P5\n4096 4096\n255\n", Bytes(100, 0))), &why));
    EXPECT_NE(why.find("cut short: 100 of 16777216"), std::string::npos) << why;

    const Bytes grey = Ramp(7, 5);
    auto image = emu::ReadGreyImageFile(write("small.bmp", fingergen_tool::encodeBmp(grey, 7, 5, 250)), &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->pixels, grey);
    EXPECT_FALSE(emu::ReadGreyImageFile((dir / "absent.pgm").string(), &why));
    EXPECT_EQ(why, "no such file");
    EXPECT_FALSE(emu::ReadGreyImageFile(dir.string(), &why));
    EXPECT_EQ(why, "not a regular file");
}

}  // namespace
