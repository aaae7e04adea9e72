#include "emu/finger_material.h"

#include <array>

namespace emu {
namespace {

// 1 at the reset code 4, where the rest of the analog model is scaled.
constexpr std::array<double, 8> kSkinCoupling = {10.0, 10.0, 4.5, 2.0, 1.0, 0.6, 0.6, 0.6};
constexpr double kFoilCoupling = 0.7;
constexpr double kDummyCoupling = 0.05;

}  // namespace

double MaterialCoupling(Material material, uint8_t frequency) {
    switch (material) {
    case Material::Foil: return kFoilCoupling;
    case Material::Dummy: return kDummyCoupling;
    case Material::Skin: break;
    }
    return kSkinCoupling[frequency & 7];
}

}  // namespace emu
