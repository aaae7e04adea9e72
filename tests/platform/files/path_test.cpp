#include <gtest/gtest.h>

#include <string>

#include "plat/path.h"
#include "plat/text.h"

namespace {

using plat::PathKind;

struct Case {
    const char* what;
    std::u16string in;
    bool ok;
    PathKind kind;
    std::string root;  // "drive", "unc" or "" for none
    std::string rest;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PathMapper : public testing::TestWithParam<Case> {};

TEST_P(PathMapper, MapsOrRefuses) {
    const Case& c = GetParam();
    plat::MappedPath m;
    ASSERT_EQ(plat::mapPath(c.in, m), c.ok);
    if (!c.ok) return;
    std::string root = c.root == "drive" ? plat::driveRoot() : c.root == "unc" ? plat::uncRoot() : "";
    EXPECT_EQ(m.native, root + c.rest);
    EXPECT_EQ(m.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathMapper,
    testing::Values(
        Case{"drive letter", u"C:\\Temp\\PDC\\", true, PathKind::Drive, "drive", "/c/Temp/PDC/"},
        Case{"lower-case drive, slashes", u"c:/Temp/x.qvd", true, PathKind::Drive, "drive", "/c/Temp/x.qvd"},
        Case{"mixed and doubled separators", u"D:\\a/b\\\\c", true, PathKind::Drive, "drive", "/d/a/b/c"},
        Case{"drive alone", u"C:", true, PathKind::Drive, "drive", "/c"},
        Case{"non-ASCII becomes UTF-8", u"C:\\Gr\u00f6\u00dfe", true, PathKind::Drive, "drive", "/c/Gr\xc3\xb6\xc3\x9f" "e"},
        Case{"dot components resolved", u"C:\\a\\.\\b\\..\\c", true, PathKind::Drive, "drive", "/c/a/c"},
        Case{"UNC", u"\\\\server\\share\\db\\users.qvd", true, PathKind::Unc, "unc", "/server/share/db/users.qvd"},
        Case{"UNC with slashes", u"//server/share/x", true, PathKind::Unc, "unc", "/server/share/x"},
        Case{"server alone", u"\\\\server", true, PathKind::Unc, "unc", "/server"},
        Case{"native absolute", u"/var/lib/norvik/x", true, PathKind::Native, "", "/var/lib/norvik/x"},
        Case{"native keeps its dots", u"/var/../tmp", true, PathKind::Native, "", "/var/../tmp"},
        Case{"relative", u"logs\\pdc\\a.txt", true, PathKind::Relative, "", "logs/pdc/a.txt"},
        Case{"stops at NUL", std::u16string(u"C:\\a\0b", 6), true, PathKind::Drive, "drive", "/c/a"},
        Case{"longest", u"C:\\" + std::u16string(256, u'a'), true, PathKind::Drive, "drive", "/c/" + std::string(256, 'a')},
        Case{"too long", u"C:\\" + std::u16string(257, u'a'), false, PathKind::Drive, "", ""},
        Case{"escapes the drive", u"C:\\..\\etc\\passwd", false, PathKind::Drive, "", ""},
        Case{"escapes the drive later", u"C:\\a\\..\\..\\etc", false, PathKind::Drive, "", ""},
        Case{"drive-relative escape", u"C:..\\x", false, PathKind::Drive, "", ""},
        Case{"escapes the share", u"\\\\server\\share\\..\\other", false, PathKind::Unc, "", ""},
        Case{"dots as server", u"\\\\..\\share\\x", false, PathKind::Unc, "", ""},
        Case{"dots as share", u"\\\\server\\..\\x", false, PathKind::Unc, "", ""},
        Case{"device path", u"\\\\.\\QLUSB-0", false, PathKind::Unc, "", ""},
        Case{"empty", u"", false, PathKind::Native, "", ""}));

}  // namespace
