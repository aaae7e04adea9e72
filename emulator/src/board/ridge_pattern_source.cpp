#include <cmath>
#include <numbers>

#include "emu/image_source.h"

namespace emu {
namespace {

// Ridge spacing in pixels at 250 dpi, and the contrast that clips the
// cosine into the two extremes for about 60% of the contact area.
constexpr double kRidgePeriod = 4.5;
constexpr double kContrast = 1.7;
constexpr double kContactHalfWidth = 0.42;   // of the columns
constexpr double kContactHalfHeight = 0.47;  // of the rows

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A value in [-1, 1) drawn from `key`.
double Jitter(uint32_t key) { return double(Mix(key) & 0xFFFF) / 32768.0 - 1.0; }

class RidgePatternSource final : public ImageSource {
public:
    explicit RidgePatternSource(uint32_t fingerId) : finger_(fingerId) {}

    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        const uint32_t key = Mix(finger_ * 0x9E3779B9u + impression);
        // The finger's own shape: where its core sits and how its ridges wind.
        const double arms = 1 + (Mix(finger_) & 1);  // whole turns keep the ridges continuous
        const double period = kRidgePeriod * (1.0 + 0.1 * Jitter(finger_ * 3 + 2));
        // This touch: shift and turn.
        const double cx = columns * (0.5 + 0.08 * Jitter(key + 1));
        const double cy = rows * (0.5 + 0.08 * Jitter(key + 2));
        const double turn = 0.25 * Jitter(key + 3);
        const double ax = columns * kContactHalfWidth, ay = rows * kContactHalfHeight;
        const double ccx = columns * (0.5 + 0.04 * Jitter(key + 4)), ccy = rows * (0.5 + 0.04 * Jitter(key + 5));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const double ex = (c - ccx) / ax, ey = (r - ccy) / ay;
                uint8_t& px = grey[std::size_t(r) * columns + c];
                if (ex * ex + ey * ey > 1.0) {
                    px = 255;
                    continue;
                }
                const double dx = c - cx, dy = r - cy;
                const double dist = std::sqrt(dx * dx + dy * dy);
                const double angle = std::atan2(dy, dx) + turn;
                const double phase = 2 * std::numbers::pi * dist / period + arms * angle;
                const double v = 127.5 + 127.5 * kContrast * std::cos(phase);
                px = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }

private:
    uint32_t finger_;
};

}  // namespace

std::shared_ptr<ImageSource> MakeRidgePatternSource(uint32_t fingerId) {
    return std::make_shared<RidgePatternSource>(fingerId);
}

}  // namespace emu
