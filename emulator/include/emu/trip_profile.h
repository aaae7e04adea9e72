#pragma once
// How the detect comparator of an empty sensor answers, threshold by
// threshold, for each reference resistor code: the knobs of a trip-point
// search. A real comparator trips at every threshold up to its free-running
// level; one that chatters also trips at some thresholds above it.
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace emu {

struct TripProfile {
    static constexpr std::size_t kThresholds = 128;
    std::array<std::bitset<kThresholds>, 8> trips{};

    // Trips at thresholds 0 to `level` (none for a negative level) with
    // resistor `code`.
    TripProfile& FreeRunsUpTo(uint8_t code, int level);
    // Also trips at these thresholds with resistor `code`.
    TripProfile& ChattersAt(uint8_t code, std::initializer_list<uint8_t> thresholds);

    static TripProfile Never() { return {}; }
    static TripProfile Always();

    bool Trips(uint8_t code, uint8_t threshold) const;
};

}  // namespace emu
