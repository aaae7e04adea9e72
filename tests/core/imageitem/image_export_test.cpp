#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/imageitem/image_export.h"
#include "core/imageitem/image_item.h"
#include "core/krypto.h"

namespace {

class TestKeyFileEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1); }
};
[[maybe_unused]] ::testing::Environment* const g_keys = ::testing::AddGlobalTestEnvironment(new TestKeyFileEnvironment);

using Bytes = std::vector<uint8_t>;

constexpr std::size_t kTypeAt = 8;
constexpr std::size_t kCrcAt = 1692;

template <typename T>
void Put(Bytes& b, std::size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
template <typename T>
T Get(const Bytes& b, std::size_t at) { T v; std::memcpy(&v, b.data() + at, sizeof v); return v; }

// An item of exactly 18080 bytes, so that any read or write past it is caught
// under AddressSanitizer.
Bytes MakeItem(uint16_t columns, uint16_t rows, uint32_t pixelOffset = kQVImagePixelOffset) {
    Bytes item(kQVImageItemSize, 0);
    Put(item, 0, pixelOffset);
    Put(item, 4, columns);
    Put(item, 6, rows);
    Put<uint16_t>(item, 10, 500);
    Put<int16_t>(item, 82, 16);
    for (std::size_t i = 0; i < 666; ++i) item[122 + i] = static_cast<uint8_t>(i * 7);
    for (std::size_t i = 0; i < kQVImageMaxPixels; ++i) item[kQVImagePixelOffset + i] = static_cast<uint8_t>(i * 13 + i / 128);
    return item;
}

uint32_t CrcOf(const uint8_t* p, std::size_t n) {
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(p, static_cast<int32_t>(n));
}

constexpr std::array<uint8_t, 32> kOverrideKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Every case runs with enciphering off and on.
class ImageExport : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (Enciphering()) {
            ASSERT_EQ(QVSetOverrideKey(kOverrideKey.data()), QV_OK);
        } else {
            QVClearOverrideKey();
        }
    }
    void TearDown() override { QVClearOverrideKey(); }
    bool Enciphering() const { return GetParam(); }
    int16_t ExportedType() const { return Enciphering() ? QV_ITEM_EXPORTED_ENCIPHERED : QV_ITEM_EXPORTED_PLAIN; }

    Bytes Export(Bytes& item, bool mark) {
        Bytes out(kQVImageExportSize, 0xEE);
        uint32_t length = 0;
        EXPECT_EQ(exporter.QVExportImageItem(out.data(), item.data(), mark, static_cast<uint32_t>(out.size()), &length),
                  QV_OK);
        EXPECT_EQ(length, kQVImageExportSize);
        return out;
    }
    QVStatus Import(const Bytes& exported, bool check, Bytes* result = nullptr) {
        Bytes out(kQVImageItemSize, 0xEE);
        const QVStatus status = exporter.QVImportImageItem(out.data(), exported.data(), check);
        if (result) *result = out;
        return status;
    }
    // The plain exported form: the enciphered part deciphered with the
    // override key as an outside reference.
    Bytes Plain(Bytes exported) const {
        if (Enciphering()) {
            auto dec = QVAes256Key::Make(QVAes256Key::Direction::Decipher, kOverrideKey.data());
            EXPECT_TRUE(dec->Transform(exported.data() + 10, kQVImageExportSize - 10));
        }
        return exported;
    }

    CQVImportExportImageItem exporter{nullptr};
};

TEST_P(ImageExport, ExportedFormLayout) {
    Bytes item = MakeItem(128, 128);
    const Bytes exported = Export(item, false);
    EXPECT_EQ(Get<int16_t>(exported, kTypeAt), ExportedType()) << "the type is in the clear header";
    EXPECT_EQ(Get<uint32_t>(exported, 0), kQVImagePixelOffset);
    const Bytes plain = Plain(exported);

    Bytes expected = item;
    Put<int16_t>(expected, kTypeAt, ExportedType());
    Put<uint32_t>(expected, kCrcAt, 0);
    Put(expected, kCrcAt, CrcOf(expected.data(), kQVImageItemSize));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plain.begin()));
    EXPECT_EQ(Bytes(plain.begin() + kQVImageItemSize, plain.end()), Bytes(10, 0));
    if (Enciphering()) {
        EXPECT_FALSE(std::equal(plain.begin() + 10, plain.begin() + 1000, exported.begin() + 10));
    }
}

TEST_P(ImageExport, ImportGivesTheItemBackWithCrcZero) {
    Bytes item = MakeItem(96, 96);
    Bytes back;
    ASSERT_EQ(Import(Export(item, false), false, &back), QV_OK);
    Bytes expected = item;
    Put<int16_t>(expected, kTypeAt, ExportedType());
    EXPECT_EQ(back, expected);
}

TEST_P(ImageExport, AnyChangedByteIsRefused) {
    Bytes item = MakeItem(128, 128);
    const Bytes exported = Export(item, false);
    for (std::size_t at : {10u, 11u, 15u, 100u, 666u, 1691u, 1692u, 1695u, 1696u, 9000u, 18073u, 18079u}) {
        Bytes changed = exported;
        changed[at] ^= 0x10;
        EXPECT_EQ(Import(changed, false), QV_ITEM_NOT_IMPORTABLE) << "byte " << at;
    }
}

TEST_P(ImageExport, TypeMustMatchTheCipherState) {
    Bytes item = MakeItem(128, 128);
    Bytes exported = Export(item, false);
    if (Enciphering()) {
        QVClearOverrideKey();
    } else {
        ASSERT_EQ(QVSetOverrideKey(kOverrideKey.data()), QV_OK);
    }
    EXPECT_EQ(Import(exported, false), QV_WRONG_CIPHER_MODE);
    for (int16_t type : {int16_t{7}, int16_t{-1}, int16_t{3}}) {
        Put(exported, kTypeAt, type);
        EXPECT_EQ(Import(exported, false), QV_BAD_ITEM_TYPE) << type;
    }
}

TEST_P(ImageExport, TemplateImportsNeedTheMark) {
    Bytes unmarked = MakeItem(128, 128);
    EXPECT_EQ(Import(Export(unmarked, false), true), QV_ITEM_NOT_IMPORTABLE);
    EXPECT_EQ(Import(Export(unmarked, false), false), QV_OK);

    Bytes marked = MakeItem(128, 128);
    const Bytes exported = Export(marked, true);
    EXPECT_NE(marked, MakeItem(128, 128)) << "the mark is written into the caller's item";
    Bytes back;
    EXPECT_EQ(Import(exported, true, &back), QV_OK);
    EXPECT_EQ(exporter.QVCheckWatermark(back.data()), 1);
}

TEST_P(ImageExport, MarkSitsInTheLowBitsOfTheLast16Pixels) {
    Bytes item = MakeItem(100, 60);
    const Bytes before = item;
    const uint32_t mark = exporter.QVEmbedWatermark(item.data());
    const std::size_t n = 100 * 60;
    for (std::size_t i = 0; i < kQVImageItemSize; ++i) {
        const std::size_t px = i - kQVImagePixelOffset;
        if (i >= kQVImagePixelOffset && px >= n - 16 && px < n) {
            const std::size_t k = n - 1 - px;  // pixel n-1 carries bits 31-30
            ASSERT_EQ(item[i] & 0xFC, before[i] & 0xFC);
            ASSERT_EQ(item[i] & 3u, (mark >> (30 - 2 * k)) & 3u) << "pixel " << px;
        } else {
            ASSERT_EQ(item[i], before[i]) << "byte " << i;
        }
    }
}

TEST_P(ImageExport, ForgedMarksAreRefused) {
    const std::size_t n = 128 * 128;
    // The plain CRC of the pixels, which anyone can compute, is no mark.
    Bytes crcMarked = MakeItem(128, 128);
    uint8_t* px = crcMarked.data() + kQVImagePixelOffset;
    const uint32_t crc = CrcOf(px, n - 16);
    for (std::size_t k = 0; k < 16; ++k) px[n - 1 - k] = static_cast<uint8_t>((px[n - 1 - k] & 0xFC) | ((crc >> (30 - 2 * k)) & 3));
    EXPECT_EQ(Import(Export(crcMarked, false), true), QV_ITEM_NOT_IMPORTABLE);

    // A genuinely marked image whose pixels were edited afterwards.
    for (std::size_t edit : {std::size_t{0}, n / 2, n - 17, n - 1}) {
        Bytes item = MakeItem(128, 128);
        exporter.QVEmbedWatermark(item.data());
        item[kQVImagePixelOffset + edit] ^= 0x40;
        EXPECT_EQ(Import(Export(item, false), true), QV_ITEM_NOT_IMPORTABLE) << "pixel " << edit;
    }

    // The same pixels, mark included, under other geometry.
    Bytes item = MakeItem(100, 60);
    exporter.QVEmbedWatermark(item.data());
    ASSERT_EQ(exporter.QVCheckWatermark(item.data()), 1);
    Put<uint16_t>(item, 4, 60);
    Put<uint16_t>(item, 6, 100);
    EXPECT_EQ(exporter.QVCheckWatermark(item.data()), 0);
}

TEST_P(ImageExport, RawItems) {
    Bytes raw = MakeItem(128, 128);
    exporter.QVEmbedWatermark(raw.data());  // even a correct mark does not make it importable
    Bytes back;
    EXPECT_EQ(Import(raw, false, &back), QV_OK);
    EXPECT_EQ(back, raw);
    EXPECT_EQ(Import(raw, true), QV_ITEM_NOT_IMPORTABLE);
    Put<uint32_t>(raw, kCrcAt, 1);
    EXPECT_EQ(Import(raw, false), QV_ITEM_NOT_IMPORTABLE);
}

TEST_P(ImageExport, DestinationSizes) {
    Bytes item = MakeItem(128, 128);
    Bytes small(kQVImageExportSize - 1, 0xEE);
    EXPECT_EQ(exporter.QVExportImageItem(small.data(), item.data(), false, 18089, nullptr), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, Bytes(kQVImageExportSize - 1, 0xEE));
    Bytes full(kQVImageExportSize);
    EXPECT_EQ(exporter.QVExportImageItem(full.data(), item.data(), false, 0, nullptr), QV_OK);

    Bytes pixels(kQVImageMaxPixels - 1, 0xEE);
    EXPECT_EQ(exporter.QVCopyImportedPixels(pixels.data(), full.data(), 16383), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(pixels, Bytes(kQVImageMaxPixels - 1, 0xEE));
}

TEST_P(ImageExport, CopiedPixelsAreExactOnlyWhileEncipheringIsOff) {
    Bytes item = MakeItem(100, 60);
    const Bytes exported = Export(item, false);
    Bytes pixels(100 * 60 + 1, 0xEE);
    ASSERT_EQ(exporter.QVCopyImportedPixels(pixels.data(), exported.data(), 100 * 60), QV_OK);
    EXPECT_EQ(pixels.back(), 0xEE);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 100 * 60; ++i) {
        const uint8_t original = item[kQVImagePixelOffset + i];
        ASSERT_EQ(pixels[i] & 0xFC, original & 0xFC) << i;
        differing += pixels[i] != original;
    }
    if (Enciphering()) {
        EXPECT_GT(differing, 0u);
    } else {
        EXPECT_EQ(differing, 0u);
    }
}

struct BadHeader {
    const char* what;
    uint32_t pixelOffset;
    uint16_t columns;
    uint16_t rows;
};

const BadHeader kBadHeaders[] = {
    {"pixel offset 1695", 1695, 128, 128},  {"pixel offset 0", 0, 128, 128},
    {"pixel offset huge", 0xFFFFFFF0, 128, 128}, {"no columns", 1696, 0, 128},
    {"no rows", 1696, 128, 0},               {"129 columns", 1696, 129, 128},
    {"129 rows", 1696, 128, 129},            {"65535 x 65535", 1696, 65535, 65535},
    {"256 x 64", 1696, 256, 64},             {"4 x 4: no room for the mark", 1696, 4, 4},
    {"1 x 16", 1696, 1, 16},
};

TEST_P(ImageExport, BadHeadersAreRefusedWithoutTouchingAnything) {
    for (const BadHeader& bad : kBadHeaders) {
        SCOPED_TRACE(bad.what);
        Bytes item = MakeItem(bad.columns, bad.rows, bad.pixelOffset);
        const Bytes original = item;
        EXPECT_FALSE(QVIsImageItemSound(item.data()));

        Bytes out(kQVImageExportSize, 0xEE);
        EXPECT_EQ(exporter.QVExportImageItem(out.data(), item.data(), true, 0, nullptr), QV_BAD_ITEM_TYPE);
        EXPECT_EQ(item, original);
        EXPECT_EQ(out, Bytes(kQVImageExportSize, 0xEE));

        // The same header in an exported form, in each item type.
        for (int16_t type : {QV_ITEM_RAW, QV_ITEM_EXPORTED_PLAIN, QV_ITEM_EXPORTED_ENCIPHERED}) {
            Bytes exported(type == QV_ITEM_RAW ? kQVImageItemSize : kQVImageExportSize, 0);
            std::memcpy(exported.data(), item.data(), 8);
            Put(exported, kTypeAt, type);
            Bytes back(kQVImageItemSize, 0xEE);
            EXPECT_EQ(exporter.QVImportImageItem(back.data(), exported.data(), false), QV_BAD_ITEM_TYPE) << type;
            EXPECT_EQ(back, Bytes(kQVImageItemSize, 0xEE));
            Bytes pixels(kQVImageMaxPixels, 0xEE);
            EXPECT_EQ(exporter.QVCopyImportedPixels(pixels.data(), exported.data(), 0), QV_BAD_ITEM_TYPE) << type;
            EXPECT_EQ(pixels, Bytes(kQVImageMaxPixels, 0xEE));
        }
        EXPECT_EQ(exporter.QVCheckWatermark(item.data()), 0);
        EXPECT_EQ(exporter.QVEmbedWatermark(item.data()), 0u);
        EXPECT_EQ(item, original);
    }
}

TEST_P(ImageExport, SmallestAndLargestSoundItemsRoundTripWithTheMark) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{1, 17}, {17, 1}, {128, 128}, {128, 1}};
    for (const auto& [columns, rows] : sizes) {
        Bytes item = MakeItem(columns, rows);
        ASSERT_TRUE(QVIsImageItemSound(item.data()));
        EXPECT_EQ(Import(Export(item, true), true), QV_OK) << columns << " x " << rows;
    }
}

TEST_P(ImageExport, MissingArguments) {
    Bytes item = MakeItem(128, 128);
    Bytes out(kQVImageExportSize);
    EXPECT_EQ(exporter.QVExportImageItem(nullptr, item.data(), false, 0, nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(exporter.QVExportImageItem(out.data(), nullptr, false, 0, nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(exporter.QVImportImageItem(nullptr, out.data(), false), QV_FUNCTION_FAILED);
    EXPECT_EQ(exporter.QVImportImageItem(item.data(), nullptr, false), QV_FUNCTION_FAILED);
    EXPECT_EQ(exporter.QVCopyImportedPixels(nullptr, out.data(), 0), QV_FUNCTION_FAILED);
    EXPECT_EQ(exporter.QVCopyImportedPixels(item.data(), nullptr, 0), QV_FUNCTION_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Cipher, ImageExport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Enciphered" : "Plain"; });

TEST(ImageExportSizes, ReportedSizes) {
    CQVImportExportImageItem exporter(nullptr);
    EXPECT_EQ(exporter.QVGetExportSize(), 18090u);
    EXPECT_EQ(QVGetImageItemExportSize(), 18090u);
    uint16_t w = 0, h = 0;
    exporter.QVGetItemXYSizes(&w, &h, nullptr);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    const Bytes item = MakeItem(100, 60);
    exporter.QVGetItemXYSizes(&w, &h, item.data());
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
}

TEST(ImageExportKeyObject, WorksWithTheKeyObjectItIsGiven) {
    CQVKrypto krypto;
    uint32_t id = 99;
    ASSERT_EQ(krypto.QVSetKey(&id), QV_OK);
    CQVImportExportImageItem exporter(&krypto);
    Bytes item = MakeItem(128, 128);
    Bytes out(kQVImageExportSize), back(kQVImageItemSize);
    ASSERT_EQ(exporter.QVExportImageItem(out.data(), item.data(), true, 0, nullptr), QV_OK);
    EXPECT_EQ(exporter.QVImportImageItem(back.data(), out.data(), true), QV_OK);
}

}  // namespace
