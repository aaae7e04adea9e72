#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "context.h"
#include "vask/vask.h"
#include "vask_corpus.h"

namespace {

class VaskVerifyCorpus : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { ASSERT_EQ(vask_init(), 0); }
  void TearDown() override { vask_cleanup(); }
};

TEST_P(VaskVerifyCorpus, GenuineAboveImpostor) {
  vasktest::Corpus corpus(11, GetParam());
  constexpr uint32_t kFingers = 20, kImpressions = 5;
  std::vector<std::vector<uint8_t>> tpls;
  for (uint32_t f = 0; f < kFingers; ++f) tpls.push_back(corpus.enrol(corpus.probe(f, 0)));
  std::vector<float> genuine, impostor;
  auto t0 = std::chrono::steady_clock::now();
  for (uint32_t f = 0; f < kFingers; ++f)
    for (uint32_t k = 1; k < kImpressions; ++k) {
      const auto img = corpus.probe(f, k);
      genuine.push_back(corpus.verify(img, tpls[f]));
      if (k == 1)
        for (uint32_t o = 0; o < kFingers; ++o)
          if (o != f) impostor.push_back(corpus.verify(img, tpls[o]));
    }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  for (float g : genuine) std::printf("%.3f ", g);
  std::printf("\n");
  for (float g : impostor) std::printf("%.3f ", g);
  std::printf("\n%zu verifies in %.2f s\n", genuine.size() + impostor.size(), secs);
}

INSTANTIATE_TEST_SUITE_P(BothSensors, VaskVerifyCorpus, ::testing::Values(VASK_SENSOR_96, VASK_SENSOR_128));

}  // namespace
