#pragma once
// Orientation fields of one synthetic finger seen at known poses: the
// reference view is the master around its centre, a probe view is the same
// master under a rotation (turn units) and a translation (image pixels), so
// the pose the registration must find is exactly the one drawn.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/field.h"
#include "ofmatch/orientation.h"

namespace regtest {

struct Geometry {
    int side;
    int dpi;
};

class PosedField {
public:
    PosedField(const emu::MasterFingerprint& master, Geometry g, const Pose& pose) {
        const double scale = 500.0 / g.dpi;  // master pixels per image pixel
        const double angle = pose.rotation * 2.0 * M_PI / 512.0;
        const double c = std::cos(angle), s = std::sin(angle);
        const emu::Point2 centre = master.centre();
        const int samples = g.dpi == 500 ? 1 : 2;
        std::vector<uint8_t> pixels(static_cast<size_t>(g.side) * g.side);
        for (int y = 0; y < g.side; ++y)
            for (int x = 0; x < g.side; ++x) {
                double ridge = 0;
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i) {
                        const double u = x - g.side / 2 + (i + 0.5) / samples - 0.5;
                        const double v = y - g.side / 2 + (j + 0.5) / samples - 0.5;
                        // Probe pixel p shows the reference point R p + t.
                        const double px = c * u - s * v + pose.x;
                        const double py = s * u + c * v + pose.y;
                        ridge += master.ridgeAt({centre.x + scale * px, centre.y + scale * py});
                    }
                ridge /= samples * samples;
                pixels[static_cast<size_t>(y) * g.side + x] =
                    ridge == 0 ? 255 : static_cast<uint8_t>(std::lround(130 - 110 * ridge));
            }
        OrientationMap map{0, 0, nullptr, 0};
        status_ = ExtractOrientationMapRaw(pixels.data(), static_cast<int16_t>(g.side), static_cast<int16_t>(g.side), 0,
                                           g.dpi == 500, &map);
        if (status_ == 0) status_ = BuildOrientationField(&map, g.dpi == 500, &field_);
        FreeOrientationMap(&map);
    }
    ~PosedField() { FreeOrientationField(&field_); }
    PosedField(const PosedField&) = delete;
    PosedField& operator=(const PosedField&) = delete;

    int32_t status() const { return status_; }
    OrientationField* field() { return &field_; }
    int32_t foreground() const {
        int32_t n = 0;
        for (int i = 0; i < field_.columns * field_.rows; ++i) n += field_.angles.cells[i] != 0;
        return n;
    }

private:
    OrientationField field_{};
    int32_t status_ = 0;
};

// One master for the whole test binary; making it is the slow part.
inline const emu::MasterFingerprint& Master(uint32_t finger = 3) {
    static std::shared_ptr<const emu::MasterFingerprint> masters[8];
    auto& m = masters[finger % 8];
    if (!m) m = emu::FingerGenerator::makeMaster(7, finger);
    return *m;
}

}  // namespace regtest
