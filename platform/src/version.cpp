#include "plat/version.h"

namespace plat {

LayerVersion layerVersion() {
    return {NORVIK_VERSION_MAJOR, NORVIK_VERSION_MINOR, NORVIK_VERSION_PATCH, NORVIK_VERSION_TWEAK};
}

}  // namespace plat
