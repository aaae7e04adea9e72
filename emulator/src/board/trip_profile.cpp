#include "emu/trip_profile.h"

namespace emu {

TripProfile& TripProfile::FreeRunsUpTo(uint8_t code, int level) {
    auto& bits = trips[code & 7];
    bits.reset();
    for (int t = 0; t <= level && t < int(kThresholds); ++t) bits.set(std::size_t(t));
    return *this;
}

TripProfile& TripProfile::ChattersAt(uint8_t code, std::initializer_list<uint8_t> thresholds) {
    for (uint8_t t : thresholds)
        if (t < kThresholds) trips[code & 7].set(t);
    return *this;
}

TripProfile TripProfile::Always() {
    TripProfile profile;
    for (auto& bits : profile.trips) bits.set();
    return profile;
}

bool TripProfile::Trips(uint8_t code, uint8_t threshold) const {
    // Thresholds above the register's range compare as the highest.
    return trips[code & 7].test(threshold < kThresholds ? threshold : kThresholds - 1);
}

}  // namespace emu
