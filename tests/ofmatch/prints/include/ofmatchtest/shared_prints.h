#pragma once
// Synthetic impressions made on first use and kept for the life of the test
// process, so that the scenario tests of one binary grow each finger's
// master print and render each impression once: a master takes tens of
// times longer than an impression, and many times that under the
// sanitizers. The scenario suites run in one process (ofmatch_gtest SHARED)
// for this to pay.
#include <cstdint>

#include "emu/fingergen.h"

namespace ofmatchtest {

// Impression `index` of finger `finger` of the generator with this seed.
// The reference stays valid until the process ends; safe from any thread.
const emu::Impression& SharedImpression(uint64_t seed, uint32_t finger, uint32_t index, emu::SensorGeometry g);

}  // namespace ofmatchtest
