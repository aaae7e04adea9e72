// The texts of the channel: line composition, owner text, and the viewer's
// command-line vocabulary.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "etrace/owner_text.h"
#include "etrace/trace_line.h"
#include "viewer_args.h"

namespace {

std::string compose(uint32_t tick, bool decimal, const std::string& text, std::optional<uint32_t> value) {
    char out[etrace::kLineSize];
    const uint32_t length = etrace::composeLine(out, tick, decimal, text, value ? &*value : nullptr);
    EXPECT_EQ(length, std::strlen(out));
    return out;
}

struct LineCase {
    const char* name;
    uint32_t tick;
    bool decimal;
    std::string text;
    std::optional<uint32_t> value;
    std::string expected;
};

TEST(TraceLine, Composition) {
    const std::string t246(246, 't');  // "0x1e240 " is 8: 8 + 246 = 254, kept
    const std::string t247(247, 't');  // 255: left out
    const std::string t241(241, 'v');  // 249, then " 0xff81" makes 256: value left out
    const std::string t240(240, 'v');  // 248 + 7 = 255: value kept
    const LineCase cases[] = {
        {"hex status", 123456, false, "status", 0xff81, "0x1e240 status 0xff81"},
        {"decimal status", 123456, true, "status", 0xff81, "123456 status 65409"},
        {"no value", 123456, false, "plain", std::nullopt, "0x1e240 plain"},
        {"300-char text dropped", 123456, false, std::string(300, 'x'), 0xff81, "0x1e240  0xff81"},
        {"text at 254 kept", 123456, false, t246, std::nullopt, "0x1e240 " + t246},
        {"text at 255 dropped", 123456, false, t247, std::nullopt, "0x1e240 "},
        {"value past 255 dropped", 123456, false, t241, 0xff81, "0x1e240 " + t241},
        {"value at 255 kept", 123456, false, t240, 0xff81, "0x1e240 " + t240 + " 0xff81"},
        {"negative value in decimal", 5, true, "v", 0xfffffffb, "5 v -5"},
        {"negative value in hex", 5, false, "v", 0xfffffffb, "0x5 v 0xfffffffb"},
        {"tick past 2^31 stays unsigned", 0x80000000u, true, "t", std::nullopt, "2147483648 t"},
        {"zero", 0, false, "", 0, "0x0  0x0"},
        {"text cut at an embedded NUL", 1, false, std::string("ab\0cd", 5), std::nullopt, "0x1 ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose(c.tick, c.decimal, c.text, c.value), c.expected) << c.name;
}

struct OwnerCase {
    const char* name;
    std::string commandLine;
    uint32_t pid;
    bool decimal;
    std::string expected;
};

TEST(OwnerText, BoundedWithRoomForTheProcessId) {
    const std::string long300(300, 'p');
    // 'é' is two bytes; a cut inside it backs off to the whole character.
    std::string accents;
    while (accents.size() < 300) accents += "\xc3\xa9";
    const OwnerCase cases[] = {
        {"short", "/usr/bin/velmora --demo", 0x1a2f, false, "/usr/bin/velmora --demo-0x1a2f"},
        {"decimal id", "prog", 6703, true, "prog-6703"},
        {"long line cut", long300, 0xffffffff, false, std::string(255 - 11, 'p') + "-0xffffffff"},
        {"cut between whole characters", accents, 0x123, false, accents.substr(0, 248) + "-0x123"},
        {"empty command line", "", 7, false, "-0x7"},
    };
    for (const auto& c : cases) {
        char owner[kQVETraceOwnerSize];
        std::memset(owner, 'z', sizeof owner);
        etrace::makeOwnerText(owner, c.commandLine, c.pid, c.decimal);
        EXPECT_EQ(std::string(owner), c.expected) << c.name;
        EXPECT_LE(std::strlen(owner), 255u) << c.name;
        EXPECT_EQ(etrace::ownerProcessId(owner), std::optional<uint32_t>(c.pid)) << c.name;
    }
}

TEST(OwnerText, ProcessIdParsing) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"a-b --x-0x1f", 0x1f}, {"prog-42", 42},      {"prog", std::nullopt},     {"prog-", std::nullopt},
        {"prog-0x", std::nullopt}, {"prog-12ab", std::nullopt}, {"prog-0", std::nullopt},
        {"prog-99999999999", std::nullopt},
    };
    for (const auto& [text, pid] : cases) EXPECT_EQ(etrace::ownerProcessId(text), pid) << text;
}

TEST(ViewerArgs, ModulesMasksAndPrintableText) {
    using norviktrace::parseMask;
    using norviktrace::parseModule;
    EXPECT_EQ(parseModule("2"), 2u);
    EXPECT_EQ(parseModule("ops mgr"), 2u);
    EXPECT_EQ(parseModule("Chip I/O"), 9u);
    EXPECT_EQ(parseModule("10"), std::nullopt);
    EXPECT_EQ(parseModule("Ops"), std::nullopt);

    EXPECT_EQ(parseMask("0xFC000000"), 0xFC000000u);
    EXPECT_EQ(parseMask("Fatal+Critical+Warning"), 0xE0000000u);
    EXPECT_EQ(parseMask("info,API Result"), 0x0C000000u);
    EXPECT_EQ(parseMask("none"), 0u);
    EXPECT_EQ(parseMask("Fatal+Loud"), std::nullopt);
    EXPECT_EQ(parseMask(""), std::nullopt);

    EXPECT_EQ(norviktrace::printable("ok\x1b[2J\nnext\x7f"), "ok\\x1b[2J\\x0anext\\x7f");
}

}  // namespace
