#pragma once
// What touches the sensor, as its coupling to the carrier at each
// measurement frequency.
//
// Skin couples best at the low frequency codes and less at every step up,
// so a frame at frequency 1 shows far fewer white pixels than one at
// frequency 5. A thin foil between finger and sensor couples weakly and
// about alike at every frequency: the two frames stay nearly as white, and
// more gain still darkens the ridges behind it. A dummy of foil alone has
// no finger behind it to couple through: no gain darkens it.
#include <cstdint>

namespace emu {

enum class Material : uint8_t { Skin, Foil, Dummy };

// K of the coupling C = K * P(phase) * Z, for the frequency code (0-7).
double MaterialCoupling(Material material, uint8_t frequency);

}  // namespace emu
