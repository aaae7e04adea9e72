// Second process of the saved-set test: takes the oldest set, which the
// first process saved, and leaves one of its own.
#include <cstdio>

#include "saved_sets_sensor.h"

int main() {
    chiptest::SharedSensor sensor;
    if (!sensor.ok) return 2;
    const int phase = sensor.RestorePhase();
    if (phase != 40) {
        std::fprintf(stderr, "restored phase %d\n", phase);
        return 3;
    }
    return sensor.SaveWithPhase(77) == QV_OK ? 0 : 4;
}
