#pragma once
// Groups of input modes that the stream's steps treat alike.
#include <cstdint>

#include "device/input/sensor_input.h"

namespace inputmodes {

// The modes a touch streams in, from its contact image on.
inline bool IsStreamingMode(uint16_t mode) {
    return mode >= QV_INPUT_GET_CONTACT_AREA && mode <= QV_INPUT_GET_COMBINED_MODE;
}

// The modes that run on settings of their own: the chip's saved set is put
// back when they end.
inline bool IsSavedSetMode(uint16_t mode) {
    return mode == QV_INPUT_GET_CONTACT_AREA || mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE1 ||
           mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE2;
}

}  // namespace inputmodes
