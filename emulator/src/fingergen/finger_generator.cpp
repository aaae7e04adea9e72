#include <algorithm>

#include "emu/fingergen.h"
#include "tuning.h"

namespace emu {

FingerGenerator::FingerGenerator(std::uint64_t seed) : seed_(seed) {}

std::shared_ptr<const MasterFingerprint> FingerGenerator::master(std::uint32_t fingerId) {
    {
        std::lock_guard lock(mutex_);
        auto it = cache_.find(fingerId);
        if (it != cache_.end()) return it->second;
    }
    // Built outside the lock so that several threads can draw different fingers at once.
    auto made = makeMaster(seed_, fingerId);
    std::lock_guard lock(mutex_);
    // A bounded cache: masters are pure functions of (seed, id), so which ones
    // are dropped changes no result, only the time.
    if (cache_.size() >= static_cast<std::size_t>(fingergen::tuning::kMasterCacheSize)) cache_.erase(cache_.begin());
    return cache_.emplace(fingerId, std::move(made)).first->second;
}

Impression FingerGenerator::impression(std::uint32_t fingerId, std::uint32_t index, SensorGeometry geometry,
                                       Placement placement) {
    return makeImpression(seed_, master(fingerId), index, geometry, placement);
}

}  // namespace emu
