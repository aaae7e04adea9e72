#include "ofmatch/fixedpoint.h"
#include "ofmatch/refine.h"
#include "refine/tuning.h"

void MakeSpreadKernel(int16_t spacing, int16_t* kernel) {
    for (int32_t i = 0; i <= spacing; ++i) {
        const int32_t step = RoundDivHalfUp(i * 32, spacing);
        kernel[i] = ofm::kSmoothingProfile[step < 32 ? step : 32];
    }
}

void SpreadCorrections(const DiscList* discs, const DiscAlignment groups[kDiscCount], const Pose& global,
                       DisplacementField* field) {
    SetRigid(global, field);
    field->rigid = 0;
    const int16_t e = discs->spacing;
    int16_t kernel[2 * 16 + 1];
    if (e < 1 || e > 2 * 16) return;
    MakeSpreadKernel(e, kernel);
    const int32_t k00 = kernel[0] * kernel[0];
    for (int16_t i = 0; i < discs->centres.count && i < kDiscCount; ++i) {
        if (!groups[i].usable) continue;
        const Pose c = PoseSubtract(groups[i].pose, global);
        const int32_t mx = field->columns / 2 + discs->centres.items[i].index - discs->centreX;
        const int32_t my = field->rows / 2 + discs->centres.items[i].score - discs->centreY;
        for (int32_t v = -e; v <= e; ++v)
            for (int32_t u = -e; u <= e; ++u) {
                const int32_t column = mx + u, row = my + v;
                if (column < 0 || row < 0 || column >= field->columns || row >= field->rows) continue;
                const int32_t w = kernel[u < 0 ? -u : u] * kernel[v < 0 ? -v : v];
                const int32_t cell = row * field->columns + column;
                field->rotation.cells[cell] =
                    static_cast<int16_t>(field->rotation.cells[cell] + RoundDivHalfUp(w * c.rotation, k00));
                field->x.cells[cell] = static_cast<int16_t>(field->x.cells[cell] + RoundDivHalfUp(w * c.x, k00));
                field->y.cells[cell] = static_cast<int16_t>(field->y.cells[cell] + RoundDivHalfUp(w * c.y, k00));
            }
    }
}
