// Leaves pictures in the build tree for people to look at: a few impressions
// at every chip geometry and a 2 x 2 grid of master fingers.

#include <gtest/gtest.h>

#include <filesystem>

#include "emu/fingergen.h"
#include "png_writer.h"

namespace {

TEST(FingergenSamples, WritesImpressionsAndAGridOfFingers) {
  const std::filesystem::path dir = FINGERGEN_SAMPLE_DIR;
  std::filesystem::create_directories(dir);
  emu::FingerGenerator gen(2026);
  for (const emu::SensorGeometry g : {emu::SensorGeometry{96, 96, 250}, emu::SensorGeometry{128, 128, 250},
                                      emu::SensorGeometry{128, 128, 500}, emu::SensorGeometry{64, 64, 250}})
    for (std::uint32_t k = 0; k < 3; ++k) {
      const auto imp = gen.impression(k, k, g);
      const std::string name = "impression_" + std::to_string(g.width) + "_" + std::to_string(g.dpi) + "dpi_" +
                               std::to_string(k) + ".png";
      ASSERT_TRUE(fingergen_test::writePng((dir / name).string(), imp.pixels, g.width, g.height));
    }

  // Masters are drawn as a print would show them: dark ridges on paper.
  const auto first = gen.master(0);
  const int w = first->width(), h = first->height();
  std::vector<std::uint8_t> grid(static_cast<std::size_t>(2 * w) * 2 * h);
  for (std::uint32_t f = 0; f < 4; ++f) {
    const auto m = gen.master(f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float r = m->ridges()[static_cast<std::size_t>(y) * w + x];
        const auto grey = static_cast<std::uint8_t>(r > 0.0f ? 235.0f - 200.0f * r : 235.0f);
        grid[static_cast<std::size_t>(f / 2 * h + y) * 2 * w + f % 2 * w + x] = grey;
      }
  }
  ASSERT_TRUE(fingergen_test::writePng((dir / "grid.png").string(), grid, 2 * w, 2 * h));
  EXPECT_GT(std::filesystem::file_size(dir / "grid.png"), grid.size());
}

}  // namespace
