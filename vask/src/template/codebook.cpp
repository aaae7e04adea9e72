#include <cmath>

#include "template/template.h"

void vask_fill_codebook(float (*codebook)[25]) {
    const float pi = static_cast<float>(M_PI);
    for (int32_t o = 0; o < 8; ++o) {
        const float co = std::cos(static_cast<float>(o) * pi / 8.0f), so = std::sin(static_cast<float>(o) * pi / 8.0f);
        for (int32_t l = 0; l < 8; ++l)
            for (int32_t m = 0; m < 8; ++m) {
                float* e = codebook[64 * o + 8 * l + m];
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < 5; ++x)
                        e[y * 5 + x] =
                            std::cos(pi * (static_cast<float>(m) / 4.0f +
                                           static_cast<float>(l) *
                                               (static_cast<float>(x) * co + static_cast<float>(y) * so) / 8.0f));
            }
    }
}
