// norvik-fingergen as a separate process: file layouts, manifest, repeatable
// output and rejection of bad arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "emu/fingergen.h"
#include "image_files.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

int runTool(const std::vector<std::string>& args) {
  testsupport::Child child(FINGERGEN_TOOL, args);
  return child.wait();
}

std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FingergenTool, BmpAndPgmCarryTheGeneratorsPixels) {
  const fs::path root = fs::path(testsupport::sandboxDir()) / "tool";
  const std::vector<std::string> common = {"--fingers", "2", "--impressions", "2", "--size", "96", "--dpi", "250",
                                           "--seed", "42"};
  auto bmpArgs = common, pgmArgs = common;
  bmpArgs.insert(bmpArgs.end(), {"--format", "bmp", "--out", (root / "bmp").string()});
  pgmArgs.insert(pgmArgs.end(), {"--format", "pgm", "--out", (root / "pgm").string()});
  ASSERT_EQ(runTool(bmpArgs), 0);
  ASSERT_EQ(runTool(pgmArgs), 0);

  const auto expected = emu::FingerGenerator(42).impression(1, 1, {96, 96, 250}, emu::Placement::Aimed).pixels;
  const auto bmp = readFile(root / "bmp" / "finger00001_001.bmp");
  const std::size_t offset = 14 + 40 + 1024;
  ASSERT_EQ(bmp.size(), offset + 96 * 96);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le(bmp, 2, 4), bmp.size());
  EXPECT_EQ(le(bmp, 10, 4), offset);
  EXPECT_EQ(le(bmp, 14, 4), 40u);
  EXPECT_EQ(le(bmp, 18, 4), 96u);
  EXPECT_EQ(le(bmp, 22, 4), 96u);  // positive: bottom-up
  EXPECT_EQ(le(bmp, 28, 2), 8u);
  EXPECT_EQ(le(bmp, 46, 4), 256u);
  EXPECT_EQ(le(bmp, 54 + 4 * 200, 4), 0x00C8C8C8u);  // grey palette
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x)
      ASSERT_EQ(bmp[offset + static_cast<std::size_t>(95 - y) * 96 + x], expected[y * 96 + x]) << x << "," << y;

  const auto pgm = readFile(root / "pgm" / "finger00001_001.pgm");
  const std::string header = "P5\n96 96\n255\n";
  ASSERT_EQ(pgm.size(), header.size() + expected.size());
  EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + header.size()), header);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pgm.begin() + header.size()));

  // The manifest has a header and one line per image, and matches the truth.
  std::ifstream manifest(root / "pgm" / "manifest.csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(manifest, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("file,finger,impression,class,", 0), 0u);
  const auto truth = emu::FingerGenerator(42).impression(1, 1, {96, 96, 250}).truth;
  EXPECT_EQ(lines[4].rfind(std::string("finger00001_001.pgm,1,1,") + emu::fingerClassName(truth.fingerClass) +
                               ",96,96,250,",
                           0),
            0u)
      << lines[4];
}

TEST(FingergenTool, BmpRowsArePaddedToFourBytesAndStoredBottomUp) {
  for (const int width : {1, 5, 6, 7, 8}) {
    const int height = 3;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(10 + i);
    const auto bmp = fingergen_tool::encodeBmp(grey, width, height, 500);
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4, offset = 1078;
    ASSERT_EQ(bmp.size(), offset + stride * height) << "width " << width;
    EXPECT_EQ(le(bmp, 34, 4), stride * height);
    EXPECT_EQ(le(bmp, 38, 4), 19685u);  // 500 dpi in pixels per metre
    for (int y = 0; y < height; ++y)
      for (std::size_t x = 0; x < stride; ++x) {
        const std::uint8_t stored = bmp[offset + static_cast<std::size_t>(height - 1 - y) * stride + x];
        EXPECT_EQ(stored, x < static_cast<std::size_t>(width) ? grey[y * width + x] : 0) << width << ":" << x << "," << y;
      }
  }
}

TEST(FingergenTool, SameArgumentsWriteSameBytes) {
  const fs::path root = fs::path(testsupport::sandboxDir()) / "repeat";
  for (const char* run : {"a", "b"})
    ASSERT_EQ(runTool({"--fingers", "3", "--impressions", "2", "--size", "128", "--dpi", "500", "--seed", "7",
                       "--out", (root / run).string()}),
              0);
  const auto a = filesIn(root / "a"), b = filesIn(root / "b");
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].filename(), b[i].filename());
    EXPECT_EQ(readFile(a[i]), readFile(b[i])) << a[i].filename();
  }
}

TEST(FingergenTool, RejectsBadArgumentsWithUsage) {
  const std::string out = (fs::path(testsupport::sandboxDir()) / "bad").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "100", "--out", out},      {"--dpi", "300", "--out", out},  {"--format", "png", "--out", out},
      {"--fingers", "0", "--out", out},     {"--fingers", "3x", "--out", out}, {"--seed", "-1", "--out", out},
      {"--fingers", "2"},                   {"--out"},                       {"--colour", "red", "--out", out},
  };
  for (const auto& args : cases) EXPECT_EQ(runTool(args), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
