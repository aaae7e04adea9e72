#include <filesystem>
#include <sys/stat.h>

#include "pdc_fixture.h"

namespace pdctest {
namespace {

namespace fs = std::filesystem;
using BlobFiles = PdcTest;

QVImageItem imageOf(uint16_t columns, uint16_t rows, uint8_t seed) {
    QVImageItem item{};
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = columns;
    item.rows = rows;
    for (int i = 0; i < columns * rows; ++i) item.pixels[i] = static_cast<uint8_t>(seed + i * 7);
    return item;
}

// The pixels of an 8-bit bitmap file, rows as stored.
std::vector<uint8_t> bmpPixels(const std::string& path, int width, int height) {
    const auto bytes = readBytes(path);
    std::vector<uint8_t> pixels;
    const int stride = (width + 3) / 4 * 4;
    if (bytes.size() < 1078u + stride * height) return pixels;
    for (int row = 0; row < height; ++row)
        pixels.insert(pixels.end(), bytes.begin() + 1078 + row * stride, bytes.begin() + 1078 + row * stride + width);
    return pixels;
}

TEST_F(BlobFiles, ImageTemplateAndTextRoundTripThroughTheExtractor) {
    const QVImageItem item = imageOf(96, 90, 3);
    ASSERT_EQ(pdc->QVAddImageItemToBlobFile(item, "261214073459_102.bmp", true), QV_OK);
    std::vector<uint8_t> stored(20, 0);
    for (int i = 0; i < 500; ++i) stored.push_back(static_cast<uint8_t>(i * 13));
    ASSERT_EQ(pdc->QVAddTemplateDataToBlobFile("261214073459.tmp", stored.data(), stored.size()), QV_OK);
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 1, true, "erin", 1, 1, 1, {});

    ASSERT_EQ(pdc->QVCreateFullBlobFile(dir.c_str()), QV_OK);
    const std::string out = dir + "out";
    ASSERT_EQ(pdc->QVExtractBlobFile((dir + "QVPDC.qvb").c_str(), out.c_str()), QV_OK);
    EXPECT_EQ(bmpPixels(out + "/Images/261214073459_102.bmp", 96, 90),
              std::vector<uint8_t>(item.pixels, item.pixels + 96 * 90));
    EXPECT_EQ(readBytes(out + "/Templates/261214073459.tmp"), stored);
    const auto text = readBytes(out + "/Logs/MatchLog.txt");
    const std::string plain(text.begin(), text.end());
    EXPECT_EQ(plain.substr(0, 13), "         TID,");
    EXPECT_EQ(plain.find("erin"), plain.rfind("erin"));
    EXPECT_NE(plain.find(" erin,    1,"), std::string::npos);
    EXPECT_EQ(plain.substr(plain.size() - 2), "\r\n");
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 2);
}

// Logs and blob files name users, fingers and decisions: only their account
// may read them, whatever the umask.
TEST_F(BlobFiles, WhatDataCollectionWritesIsForItsAccountAlone) {
    const mode_t old = umask(002);
    ASSERT_EQ(pdc->QVAddImageItemToBlobFile(imageOf(8, 8, 1), "a_000.bmp", true), QV_OK);
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 1, true, "erin", 1, 1, 1, {});
    umask(old);
    int files = 0;
    for (const auto& file : fs::directory_iterator(dir)) {
        if (!file.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(fs::status(file.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file.path();
    }
    EXPECT_GE(files, 2) << "a blob file and a log";
}

TEST_F(BlobFiles, APairRotatesOneByteOverHalfItsLimit) {
    pdc->QVSetBlobLimits(2 * 20000, 100000000, 20000000);
    const std::string file1 = dir + "QVPDCLevel1File1.qvb", file2 = dir + "QVPDCLevel1File2.qvb";
    writeBytes(file2, {1, 2, 3});
    writeBytes(file1, std::vector<uint8_t>(20000, 9));
    ASSERT_EQ(pdc->QVAddImageItemToBlobFile(imageOf(8, 8, 1), "a_000.bmp", true), QV_OK);
    EXPECT_EQ(readBytes(file2).size(), 3u);  // at half the limit: appended, not rotated
    EXPECT_GT(readBytes(file1).size(), 20000u);
    ASSERT_EQ(pdc->QVAddImageItemToBlobFile(imageOf(8, 8, 2), "a_001.bmp", true), QV_OK);
    EXPECT_GT(readBytes(file2).size(), 20000u);  // over: file 1 became file 2, the old file 2 is gone
    const auto fresh = readBytes(file1);
    ASSERT_GE(fresh.size(), 280u);
    EXPECT_STREQ(reinterpret_cast<const char*>(fresh.data()), "a_001.bmp");
}

TEST_F(BlobFiles, CombinedFileOrderAndAnEmptyOneIsInvalid) {
    ASSERT_EQ(pdc->QVCreateFullBlobFile(dir.c_str()), QV_OK);
    EXPECT_TRUE(readBytes(dir + "QVPDC.qvb").empty());
    EXPECT_EQ(pdc->QVExtractBlobFile((dir + "QVPDC.qvb").c_str(), (dir + "x").c_str()), QV_FUNCTION_FAILED);

    const char* blobs[] = {"QVPDCTFile1.qvb", "QVPDCTFile2.qvb", "QVPDCLevel2File2.qvb", "QVPDCLevel2File1.qvb",
                           "QVPDCLevel1File1.qvb", "QVPDCLevel1File2.qvb"};
    for (const char* blob : blobs) writeBytes(dir + blob, std::vector<uint8_t>(blob, blob + std::strlen(blob)));
    pdc->QVGetTID(true);
    pdc->QVLogEnroll({0, 0, "f", 1, 1, 1, 0, 0, nullptr, nullptr, 0});
    pdc->QVLogMatch(0, 0, true, "f", 1, 1, 1, {});
    ASSERT_EQ(pdc->QVCreateFullBlobFile(dir.c_str()), QV_OK);
    const auto all = readBytes(dir + "QVPDC.qvb");
    const std::string text(all.begin(), all.end());
    std::string expected;
    for (int i = 5; i >= 0; --i) expected += blobs[i];
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    const std::size_t match = text.find("MatchLog.txt", expected.size());
    const std::size_t enroll = text.find("EnrollLog.txt", expected.size());
    EXPECT_EQ(match, expected.size());
    EXPECT_GT(enroll, match);
}

TEST_F(BlobFiles, PurgeDeletesItsTable) {
    const char* always[] = {"QVPDCLevel2File1.qvb", "ImageInfoLog.txt", "MatchLog1.txt", "RegistersLog.txt",
                            "AutoCalLog.txt"};
    const char* onlyAll[] = {"QVPDCLevel1File1.qvb", "QVPDCTFile2.qvb", "EnrollLog.txt", "EnrollLog1.txt"};
    for (uintptr_t all : {0u, 1u}) {
        SCOPED_TRACE(all);
        for (const char* f : always) writeBytes(dir + f, {1});
        for (const char* f : onlyAll) writeBytes(dir + f, {1});
        writeBytes(dir + "Other.txt", {1});
        EXPECT_EQ(pdc->QVPurgePDCData(all), QV_OK);
        for (const char* f : always) EXPECT_FALSE(pdcfilesExist(f)) << f;
        for (const char* f : onlyAll) EXPECT_EQ(pdcfilesExist(f), all == 0) << f;
        EXPECT_TRUE(pdcfilesExist("Other.txt"));
    }
}

// A header of a blob file with the given name and lengths, and stored bytes.
std::vector<uint8_t> itemBytes(const std::string& name, std::vector<uint32_t> lengths, uint32_t original,
                               uint8_t pad, const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> bytes(280, 0);
    std::memcpy(bytes.data(), name.data(), std::min<std::size_t>(name.size(), 256));
    for (int i = 0; i < 4; ++i) std::memcpy(bytes.data() + 256 + 4 * i, &lengths[i], 4);
    std::memcpy(bytes.data() + 272, &original, 4);
    bytes[276] = pad;
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return bytes;
}

TEST_F(BlobFiles, HostileBlobFilesAreRefusedAndNothingLeavesTheDestination) {
    // A good text item to travel with the hostile ones.
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 0, true, "g", 1, 1, 1, {});
    ASSERT_EQ(pdc->QVCreateFullBlobFile(dir.c_str()), QV_OK);
    const auto good = readBytes(dir + "QVPDC.qvb");
    uint32_t goodStored;
    std::memcpy(&goodStored, good.data() + 256, 4);
    const std::vector<uint8_t> goodPayload(good.begin() + 280, good.end());
    uint32_t goodOriginal;
    std::memcpy(&goodOriginal, good.data() + 272, 4);

    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool wholeFileRefused;
    };
    const uint32_t s = goodStored;
    const Row rows[] = {
        {"length copies differ", itemBytes("MatchLog.txt", {s, s, s + 1, s}, goodOriginal, 0, goodPayload), true},
        {"stored length past the end", itemBytes("MatchLog.txt", {s + 99, s + 99, s + 99, s + 99}, goodOriginal, 0, goodPayload), true},
        {"huge original", itemBytes("MatchLog.txt", {s, s, s, s}, 0xFFFFFFF0u, 0, goodPayload), true},
        {"huge image", itemBytes("a_000.bmp", {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u}, 18080, 0, {}), true},
        {"parent folder", itemBytes("../escape.txt", {s, s, s, s}, goodOriginal, 0, goodPayload), false},
        {"absolute", itemBytes("/tmp/escape.txt", {s, s, s, s}, goodOriginal, 0, goodPayload), false},
        {"backslash", itemBytes("a\\..\\escape.txt", {s, s, s, s}, goodOriginal, 0, goodPayload), false},
        {"short name", itemBytes(".txt", {s, s, s, s}, goodOriginal, 0, goodPayload), false},
        {"unknown type", itemBytes("something.exe", {s, s, s, s}, goodOriginal, 0, goodPayload), false},
        {"bad compressed text", itemBytes("Bad.txt", {4, 4, 4, 4}, 10, 0, {1, 2, 3, 4}), false},
        {"image that is not enciphered", itemBytes("x_000.bmp", {32, 32, 32, 32}, 18080, 0, std::vector<uint8_t>(32, 7)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string root = dir + "hostile-" + std::to_string(&row - rows);
        std::vector<uint8_t> file = good;
        file.insert(file.end(), row.bytes.begin(), row.bytes.end());
        writeBytes(root + ".qvb", file);
        EXPECT_EQ(pdc->QVExtractBlobFile((root + ".qvb").c_str(), (root + "/out").c_str()), QV_FUNCTION_FAILED);
        EXPECT_EQ(fs::exists(root + "/out/Logs/MatchLog.txt"), !row.wholeFileRefused);
        EXPECT_FALSE(fs::exists(root + "/out/escape.txt"));
        EXPECT_FALSE(fs::exists(root + "/escape.txt"));
        EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
        EXPECT_EQ(readBytes(root + ".qvb"), file);  // the source is never changed
    }
}

TEST(BlobItemNames, OnlyPlainNamesPass) {
    for (const char* name : {"261214073459_102.bmp", "MatchLog.txt", "a b.tmp"})
        EXPECT_TRUE(QVIsSafeBlobItemName(name, 256)) << name;
    for (const char* name :
         {"", ".", "..", "../x.txt", "a/b.txt", "a\\b.txt", "C:x.txt", "x..txt", "\x01.txt", "Match\xff\xfe.txt"})
        EXPECT_FALSE(QVIsSafeBlobItemName(name, 256)) << name;
    const std::string unterminated(256, 'a');
    EXPECT_FALSE(QVIsSafeBlobItemName(unterminated.c_str(), 256));
}

}  // namespace
}  // namespace pdctest
