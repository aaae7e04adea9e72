// The generated prints and templates of one test process, made on first use
// and shared by every scenario test of the binary: a finger's master print
// takes far longer to grow than an impression or a template takes to make.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "vask_corpus.h"

namespace vasktest {

class SharedCorpus {
 public:
  // Seed 11, as the benchmarks use.
  static SharedCorpus& of(int32_t sensorType) {
    static std::map<int32_t, SharedCorpus> all;
    return all.try_emplace(sensorType, sensorType).first->second;
  }
  explicit SharedCorpus(int32_t sensorType) : corpus_(11, sensorType) {}

  int32_t sensorType() const { return corpus_.sensorType(); }
  int32_t side() const { return corpus_.side(); }
  Corpus& corpus() { return corpus_; }
  // The masters, shared by both sensor types.
  static emu::FingerGenerator& generator() {
    static emu::FingerGenerator gen(11);
    return gen;
  }

  const emu::Impression& impression(uint32_t finger, uint32_t index) {
    auto it = impressions_.find({finger, index});
    if (it == impressions_.end()) {
      const uint16_t n = static_cast<uint16_t>(side());
      it = impressions_.emplace(std::pair{finger, index}, generator().impression(finger, index, {n, n, 250})).first;
    }
    return it->second;
  }
  std::vector<uint8_t> probe(uint32_t finger, uint32_t index) {
    return flipRows(impression(finger, index).pixels, side());
  }
  // The kind-3 template of impression `index` (vask_init done by the caller).
  const std::vector<uint8_t>& tpl(uint32_t finger, uint32_t index = 0) {
    auto it = templates_.find({finger, index});
    if (it == templates_.end()) it = templates_.emplace(std::pair{finger, index}, corpus_.enrol(probe(finger, index))).first;
    return it->second;
  }
  // Templates of impression 0 of fingers 0 .. count-1.
  std::vector<std::vector<uint8_t>> gallery(uint32_t count) {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t f = 0; f < count; ++f) out.push_back(tpl(f));
    return out;
  }

 private:
  Corpus corpus_;
  std::map<std::pair<uint32_t, uint32_t>, emu::Impression> impressions_;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> templates_;
};

}  // namespace vasktest
