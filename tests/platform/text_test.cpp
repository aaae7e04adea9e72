#include <gtest/gtest.h>

#include <cstring>

#include "plat/text.h"

namespace {

struct NarrowCase {
    const char* what;
    std::u16string src;
    std::size_t bytes;
    const char* expect;
    bool truncated;
};
void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.what; }

class WideToNarrow : public testing::TestWithParam<NarrowCase> {};

TEST_P(WideToNarrow, BoundedAndTerminated) {
    const auto& c = GetParam();
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    auto r = plat::wideToNarrow(buf, c.bytes, c.src);
    EXPECT_STREQ(buf, c.expect) << c.what;
    EXPECT_EQ(r.length, std::strlen(c.expect)) << c.what;
    EXPECT_EQ(r.truncated, c.truncated) << c.what;
    EXPECT_EQ(buf[c.bytes], 'x') << c.what << ": wrote past the limit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToNarrow,
    testing::Values(
        NarrowCase{"fits", u"Snsr", 8, "Snsr", false},
        NarrowCase{"exactly fills with NUL", u"abc", 4, "abc", false},
        NarrowCase{"one short", u"abcd", 4, "abc", true},
        NarrowCase{"one byte keeps only the NUL", u"abc", 1, "", true},
        NarrowCase{"two-byte char not split", u"a\u00e9", 3, "a", true},
        NarrowCase{"three-byte char not split", u"a\u20ac", 4, "a", true},
        NarrowCase{"three-byte char fits", u"a\u20ac", 5, "a\xe2\x82\xac", false},
        NarrowCase{"surrogate pair becomes four bytes", u"\U0001F600", 5, "\xf0\x9f\x98\x80", false},
        NarrowCase{"surrogate pair not split", u"\U0001F600", 4, "", true},
        NarrowCase{"lone high surrogate", std::u16string(1, u'\xD800') + u"a", 8, "\xef\xbf\xbd" "a", false},
        NarrowCase{"lone low surrogate", std::u16string(1, u'\xDC00'), 8, "\xef\xbf\xbd", false},
        NarrowCase{"stops at embedded NUL", std::u16string(u"ab\0cd", 5), 8, "ab", false}));

struct WideCase {
    const char* what;
    std::string src;
    std::size_t units;
    std::u16string expect;
    bool truncated;
};
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.what; }

class NarrowToWide : public testing::TestWithParam<WideCase> {};

TEST_P(NarrowToWide, BoundedAndTerminated) {
    const auto& c = GetParam();
    char16_t buf[16];
    std::fill(std::begin(buf), std::end(buf), u'x');
    auto r = plat::narrowToWide(buf, c.units, c.src);
    EXPECT_EQ(std::u16string(buf), c.expect) << c.what;
    EXPECT_EQ(r.length, c.expect.size()) << c.what;
    EXPECT_EQ(r.truncated, c.truncated) << c.what;
    EXPECT_EQ(buf[c.units], u'x') << c.what << ": wrote past the limit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowToWide,
    testing::Values(
        WideCase{"fits", "COM1", 8, u"COM1", false},
        WideCase{"one short", "abcd", 4, u"abc", true},
        WideCase{"pair not split", "a\xf0\x9f\x98\x80", 3, u"a", true},
        WideCase{"pair fits", "a\xf0\x9f\x98\x80", 4, u"a\U0001F600", false},
        WideCase{"truncated sequence", "a\xe2\x82", 8, u"a\uFFFD", false},
        WideCase{"overlong form", "\xc0\xaf", 8, u"\uFFFD", false},
        WideCase{"stray continuation", "\x80z", 8, u"\uFFFDz", false},
        WideCase{"encoded surrogate", "\xed\xa0\x80", 8, u"\uFFFD", false}));

TEST(Text, RoundTripsEveryPlane) {
    std::u16string s = u"Fingerabdruck \u00fc\u20ac \U0001F600 \u4e2d";
    EXPECT_EQ(plat::toWide(plat::toNarrow(s)), s);
}

TEST(Text, ZeroSizedBufferIsUntouched) {
    char c = 'x';
    auto r = plat::wideToNarrow(&c, 0, u"a");
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(r.truncated);
}

TEST(Text, WideLengthIsBounded) {
    const char16_t s[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(plat::wideLength(s, 4), 4u);
    EXPECT_EQ(plat::wideLength(u"ab", 10), 2u);
}

}  // namespace
