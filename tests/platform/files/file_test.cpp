#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat/file.h"
#include "plat/path.h"
#include "plat/text.h"

namespace {

namespace fs = std::filesystem;
using plat::DriveType;

std::string readAll(std::u16string_view path) {
    std::FILE* f = plat::openFile(path, "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void writeAll(std::u16string_view path, const std::string& s) {
    std::FILE* f = plat::openFile(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

class Files : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(plat::driveRoot() + "/c/Move"); }
};

TEST_F(Files, MoveWithReplaceSwapsTheTarget) {
    writeAll(u"C:\\Move\\db.qvd", "old");
    writeAll(u"C:\\Move\\db.tmp", "new");
    EXPECT_FALSE(plat::moveFile(u"C:\\Move\\db.tmp", u"C:\\Move\\db.qvd", false));
    EXPECT_EQ(readAll(u"C:\\Move\\db.qvd"), "old");
    EXPECT_EQ(readAll(u"C:\\Move\\db.tmp"), "new");

    EXPECT_TRUE(plat::moveFile(u"C:\\Move\\db.tmp", u"C:\\Move\\db.qvd", true));
    EXPECT_EQ(readAll(u"C:\\Move\\db.qvd"), "new");
    EXPECT_FALSE(plat::pathExists(u"C:\\Move\\db.tmp"));

    EXPECT_TRUE(plat::moveFile(u"C:\\Move\\db.qvd", u"c:/Move/fresh.qvd", false));
    EXPECT_EQ(readAll(u"C:\\Move\\fresh.qvd"), "new");
}

// A reader that keeps opening the target while a writer replaces it must
// always find a whole file: the replace never passes through "no file".
TEST_F(Files, ReplaceIsAtomicForReaders) {
    const std::string a(8192, 'a'), b(8192, 'b');
    writeAll(u"C:\\Move\\live.qvd", a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            std::string s = readAll(u"C:\\Move\\live.qvd");
            if (s != a && s != b) ++bad;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        writeAll(u"C:\\Move\\live.tmp", i % 2 ? a : b);
        ASSERT_TRUE(plat::moveFile(u"C:\\Move\\live.tmp", u"C:\\Move\\live.qvd", true));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

// A named pipe or a device at a path is refused at once in every mode,
// never waited on; a plain file opens in each.
TEST_F(Files, OnlyPlainFilesOpenAndNothingElseIsWaitedOn) {
    const std::string pipe = plat::driveRoot() + "/c/Move/pipe.qvd";
    const std::string device = plat::driveRoot() + "/c/Move/null.qvd";
    fs::remove(pipe);
    fs::remove(device);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", device);
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(plat::openFile(u"C:\\Move\\pipe.qvd", mode), nullptr);
        EXPECT_EQ(plat::openFile(u"C:\\Move\\null.qvd", mode), nullptr);
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    writeAll(u"C:\\Move\\plain.qvd", "one");
    for (const char* mode : {"rb", "ab", "r+b"}) {
        SCOPED_TRACE(mode);
        std::FILE* f = plat::openFile(u"C:\\Move\\plain.qvd", mode);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::FILE* f = plat::openFile(u"C:\\Move\\plain.qvd", "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("two", f);
    std::fclose(f);
    EXPECT_EQ(readAll(u"C:\\Move\\plain.qvd"), "onetwo");
    EXPECT_EQ(plat::openFile(u"C:\\Move\\plain.qvd", "x"), nullptr);
}

TEST_F(Files, NothingLeavesItsRoot) {
    fs::create_directories(plat::driveRoot() + "/secret");
    std::ofstream(plat::driveRoot() + "/secret/key") << "k";
    EXPECT_EQ(plat::openFile(u"C:\\..\\secret\\key", "rb"), nullptr);
    EXPECT_FALSE(plat::pathExists(u"C:\\..\\secret\\key"));
    EXPECT_FALSE(plat::deleteFile(u"C:\\..\\secret\\key"));
    EXPECT_TRUE(fs::exists(plat::driveRoot() + "/secret/key"));
}

TEST(DriveTypes, FromFileSystemKind) {
    struct Case {
        uint64_t magic;
        bool removable;
        DriveType expect;
    };
    const Case cases[] = {
        {0xEF53, false, DriveType::Fixed},      // ext4
        {0xEF53, true, DriveType::Removable},   // ext4 on a USB stick
        {0x4d44, true, DriveType::Removable},   // vfat
        {0x6969, false, DriveType::Remote},     // NFS
        {0xFF534D42, false, DriveType::Remote}, // CIFS
        {0xFE534D42, false, DriveType::Remote}, // SMB2
        {0x9660, true, DriveType::CdRom},       // ISO 9660, removable or not
        {0x15013346, false, DriveType::CdRom},  // UDF
        {0x01021994, false, DriveType::RamDisk},// tmpfs
        {0x858458F6, false, DriveType::RamDisk},// ramfs
    };
    for (const auto& c : cases) EXPECT_EQ(plat::driveTypeOf(c.magic, c.removable), c.expect) << std::hex << c.magic;
}

TEST(DriveTypes, OfRoots) {
    fs::create_directories(plat::driveRoot() + "/c");
    fs::create_directories(plat::uncRoot() + "/server/share");
    EXPECT_EQ(plat::driveType(u"Q:\\"), DriveType::NoRootDir);
    EXPECT_EQ(plat::driveType(u"\\\\server\\share\\"), DriveType::Remote);
    EXPECT_EQ(plat::driveType(u"\\\\server\\other\\"), DriveType::NoRootDir);
    DriveType c = plat::driveType(u"C:\\");
    EXPECT_TRUE(c == DriveType::Fixed || c == DriveType::RamDisk || c == DriveType::Remote) << static_cast<int>(c);
}

// On a fresh installation nobody has made the drive folders: the system
// drive is there all the same, private to this account, and files can be
// made on it at once; another drive stays missing until someone makes it.
TEST(DriveTypes, TheSystemDriveIsThereOnAFreshInstallation) {
    const char* before = std::getenv("NORVIK_DRIVE_ROOT");
    const std::string saved = before ? before : "";
    const std::string fresh = plat::driveRoot() + "/../fresh-install/drives";
    fs::remove_all(plat::driveRoot() + "/../fresh-install");
    setenv("NORVIK_DRIVE_ROOT", fresh.c_str(), 1);
    EXPECT_NE(plat::driveType(u"C:\\"), DriveType::NoRootDir);
    struct stat st{};
    ASSERT_EQ(stat((fresh + "/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(plat::makeDirectory(u"C:\\Temp"));
    std::FILE* file = plat::openFile(u"C:\\Temp\\log.txt", "wb");
    EXPECT_NE(file, nullptr);
    if (file) std::fclose(file);
    EXPECT_EQ(plat::driveType(u"D:\\"), DriveType::NoRootDir);
    setenv("NORVIK_DRIVE_ROOT", saved.c_str(), 1);
}

}  // namespace
