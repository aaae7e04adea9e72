#pragma once
// The version of this platform layer, as it was built: a program that
// links the sensor library can tell the layer it runs on.
#include <cstdint>

namespace plat {

struct LayerVersion {
    uint16_t major, minor, patch, build;
};

LayerVersion layerVersion();

}  // namespace plat
