#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/osfile.h"
#include "plat/path.h"
#include "plat/text.h"

namespace {

namespace fs = std::filesystem;

fs::path drive(const std::string& rest) { return fs::path(plat::driveRoot()) / "c" / rest; }
fs::path unc(const std::string& rest) { return fs::path(plat::uncRoot()) / rest; }

TEST(OSFile, OpenReadWriteSeekClose) {
    fs::create_directories(drive(""));
    CQVOSFile f;
    EXPECT_EQ(f.QVClose(), 0);
    uint8_t b[4] = {};
    EXPECT_EQ(f.QVRead(b, 1, 4), 0u);
    EXPECT_EQ(f.QVWrite(b, 1, 4), 0u);
    EXPECT_EQ(f.QVSeek(0, QV_SEEK_SET), 0);

    ASSERT_EQ(f.QVOpen(u"C:\\data.bin", 1), 1);
    EXPECT_EQ(std::u16string(f.QVGetCurrentPath()), u"C:\\data.bin");
    const uint16_t words[3] = {1, 2, 3};
    EXPECT_EQ(f.QVWrite(words, 2, 3), 3u);
    EXPECT_EQ(f.QVClose(), 1);
    EXPECT_EQ(std::u16string(f.QVGetCurrentPath()), u"");

    ASSERT_EQ(f.QVOpen(u"c:/data.bin", 0), 1);
    uint16_t in[3] = {};
    EXPECT_EQ(f.QVSeek(2, QV_SEEK_SET), 1);
    EXPECT_EQ(f.QVRead(in, 2, 3), 2u);  // only two elements remain
    EXPECT_EQ(in[0], 2);
    EXPECT_EQ(f.QVSeek(-2, QV_SEEK_END), 1);
    EXPECT_EQ(f.QVRead(in, 2, 1), 1u);
    EXPECT_EQ(in[0], 3);
    EXPECT_EQ(f.QVRewind(), 1);
    EXPECT_EQ(f.QVRead(in, 2, 1), 1u);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(f.QVSeek(0, 7), 0);

    // A failed open leaves no file and no path behind.
    EXPECT_EQ(f.QVOpen(u"C:\\missing\\x.bin", 0), 0);
    EXPECT_EQ(std::u16string(f.QVGetCurrentPath()), u"");
    EXPECT_EQ(f.QVRead(in, 2, 1), 0u);

    ASSERT_EQ(f.QVOpen(u"C:\\data.bin", 1), 1);  // writing truncates
    EXPECT_EQ(f.QVClose(), 1);
    EXPECT_EQ(fs::file_size(drive("data.bin")), 0u);
}

TEST(OSFile, MoveDeleteExists) {
    fs::create_directories(drive("m"));
    std::ofstream(drive("m/a")) << "A";
    std::ofstream(drive("m/b")) << "B";
    CQVOSFile f;
    EXPECT_EQ(f.QVMoveFile(u"C:\\m\\b", u"C:\\m\\a", 0), 0);
    EXPECT_TRUE(fs::exists(drive("m/a")));
    EXPECT_EQ(f.QVMoveFile(u"C:\\m\\b", u"C:\\m\\a", 1), 1);
    EXPECT_EQ(f.QVFileExists(u"C:\\m\\a"), 0);
    std::ifstream in(drive("m/b"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A");

    EXPECT_EQ(f.QVFileExists(u"C:\\m"), 1);
    EXPECT_EQ(f.QVIsDirectory(u"C:\\m"), 1);
    EXPECT_EQ(f.QVIsDirectory(u"C:\\m\\b"), 0);
    EXPECT_EQ(f.QVIsDirectory(u"C:\\m\\none"), 0);
    EXPECT_EQ(f.QVDeleteFile(u"C:\\m\\b"), 1);
    EXPECT_EQ(f.QVDeleteFile(u"C:\\m\\b"), 0);
}

TEST(OSFile, CreateDirectoryPath) {
    fs::create_directories(drive("Temp"));
    fs::create_directories(unc("server/share"));
    std::ofstream(drive("Temp/plain")) << "";
    struct Case {
        const char* what;
        std::u16string path;
        int32_t result;
        fs::path made;  // exists afterwards (when the result is 1)
    };
    const Case cases[] = {
        {"below an existing directory", u"C:\\Temp\\PDC\\", 1, drive("Temp/PDC")},
        {"no trailing separator, mixed", u"C:/Temp\\PDC/Quorvanel\\Norvik", 1, drive("Temp/PDC/Quorvanel/Norvik")},
        {"on a share", u"\\\\server\\share\\logs\\", 1, unc("server/share/logs")},
        {"a file in the way", u"C:\\Temp\\plain\\sub\\", 0, {}},
        {"escaping the drive", u"C:\\..\\..\\outside\\", 0, {}},
        {"too long", u"C:\\" + std::u16string(257, u'd'), 0, {}},
    };
    CQVOSFile f;
    for (const auto& c : cases) {
        EXPECT_EQ(f.QVCreateDirectoryPath(c.path.c_str()), c.result) << c.what;
        if (c.result) {
            EXPECT_TRUE(fs::is_directory(c.made)) << c.what;
        }
    }
    // Server and share are never created.
    EXPECT_EQ(f.QVCreateDirectoryPath(u"\\\\other\\share\\logs\\"), 0);
    EXPECT_FALSE(fs::exists(unc("other")));
    EXPECT_EQ(f.QVCreateDirectoryPath("C:\\Temp\\Gr\xc3\xb6\xc3\x9f" "e\\x"), 1);
    EXPECT_TRUE(fs::is_directory(drive("Temp/Gr\xc3\xb6\xc3\x9f" "e/x")));
}

TEST(OSFile, CreateDirectoryPathCreatesEveryComponentOfARelativePath) {
    fs::path work = fs::path(plat::driveRoot()) / "work";
    fs::create_directories(work);
    fs::path before = fs::current_path();
    fs::current_path(work);
    CQVOSFile f;
    int32_t r = f.QVCreateDirectoryPath(u"logs\\pdc\\");
    fs::current_path(before);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(fs::is_directory(work / "logs" / "pdc"));
}

TEST(OSFile, SplitAndMakePath) {
    struct Case {
        std::u16string path, drive, dir, name, ext;
    };
    const Case cases[] = {
        {u"C:\\Temp\\PDC\\QVPDC.qvb", u"C:", u"\\Temp\\PDC\\", u"QVPDC", u".qvb"},
        {u"c:/a/b.tar.gz", u"c:", u"/a/", u"b.tar", u".gz"},
        {u"\\\\server\\share\\db.qvd", u"", u"\\\\server\\share\\", u"db", u".qvd"},
        {u"name", u"", u"", u"name", u""},
        {u"C:noslash.txt", u"C:", u"", u"noslash", u".txt"},
        {u"dir.d\\file", u"", u"dir.d\\", u"file", u""},
        {u"C:\\Temp\\", u"C:", u"\\Temp\\", u"", u""},
    };
    CQVOSFile f;
    for (const auto& c : cases) {
        char16_t d[QV_MAX_DRIVE], dir[QV_MAX_DIR], n[QV_MAX_FNAME], e[QV_MAX_EXT];
        ASSERT_EQ(f.QVSplitPath(c.path.c_str(), d, dir, n, e), 1) << plat::toNarrow(c.path);
        EXPECT_EQ(std::u16string(d), c.drive);
        EXPECT_EQ(std::u16string(dir), c.dir);
        EXPECT_EQ(std::u16string(n), c.name);
        EXPECT_EQ(std::u16string(e), c.ext);
        char16_t joined[QV_MAX_PATH];
        ASSERT_EQ(f.QVMakePath(joined, d, dir, n, e), 1);
        EXPECT_EQ(std::u16string(joined), c.path);
    }
    char16_t out[QV_MAX_PATH];
    EXPECT_EQ(f.QVMakePath(out, u"D", u"Temp", u"x", u"txt"), 1);  // adds ":", "\" and "."
    EXPECT_EQ(std::u16string(out), u"D:Temp\\x.txt");
    std::u16string longDir(200, u'd'), longName(100, u'n');
    EXPECT_EQ(f.QVMakePath(out, u"C:", longDir.c_str(), longName.c_str(), u".x"), 0);
    EXPECT_EQ(out[0], u'\0');

    char16_t dir[QV_MAX_DIR] = u"old";
    std::u16string deep = u"C:\\" + std::u16string(255, u'd') + u"\\f";  // a directory part of 257
    EXPECT_EQ(f.QVSplitPath(deep.c_str(), nullptr, dir, nullptr, nullptr), 0);
    EXPECT_EQ(dir[0], u'\0');
}

TEST(OSFile, DriveTypes) {
    fs::create_directories(drive(""));
    fs::create_directories(unc("server/share"));
    CQVOSFile f;
    EXPECT_EQ(f.QVGetDriveType(u"\\\\server"), QV_DRIVE_UNKNOWN);
    EXPECT_EQ(f.QVGetDriveType(u"\\\\server\\share"), QV_DRIVE_UNKNOWN);
    EXPECT_EQ(f.QVGetDriveType(u"\\\\server\\share\\db\\x.qvd"), QV_DRIVE_REMOTE);
    EXPECT_EQ(f.QVGetDriveType(u"Q:\\x"), QV_DRIVE_NO_ROOT_DIR);
    uint32_t c = f.QVGetDriveType(u"C:\\Temp\\x");
    EXPECT_NE(c, QV_DRIVE_NO_ROOT_DIR);
    EXPECT_NE(c, QV_DRIVE_UNKNOWN);
}

}  // namespace
