#include "ofmatchtest/shared_prints.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace ofmatchtest {

const emu::Impression& SharedImpression(uint64_t seed, uint32_t finger, uint32_t index, emu::SensorGeometry g) {
    using Key = std::tuple<uint64_t, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t>;
    static std::mutex lock;
    static std::map<uint64_t, std::unique_ptr<emu::FingerGenerator>> generators;
    static std::map<Key, std::unique_ptr<const emu::Impression>> prints;
    std::lock_guard<std::mutex> hold(lock);
    auto& print = prints[Key{seed, finger, index, g.width, g.height, g.dpi}];
    if (!print) {
        auto& generator = generators[seed];
        if (!generator) generator = std::make_unique<emu::FingerGenerator>(seed);
        print = std::make_unique<const emu::Impression>(generator->impression(finger, index, g));
    }
    return *print;
}

}  // namespace ofmatchtest
