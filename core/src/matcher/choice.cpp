// The fixed formats of the adapters and the rules that choose one.
#include "core/matcher/combo_matcher.h"
#include "core/database/db_enumerator.h"
#include "core/matcher/matcher.h"

QVMatcherConstants QVGetMatcherConstants(QVMatcherKind kind) {
    switch (kind) {
        case QVMatcherKind::M2: return {11000, 11000, QV_TEMPLATE_M2_REFERENCE, QV_TEMPLATE_M2_MATCH, 7, 4, QV_DB_KIND_M2};
        case QVMatcherKind::Vask:
            return {2352, 348, QV_TEMPLATE_VASK_FULL_REFERENCE, QV_TEMPLATE_VASK_MATCH, 2, 2,
                    QV_DB_KIND_VASK_SMALL | QV_DB_KIND_VASK_FULL};
        // A Combo template of a 128 x 128 image takes 1366 bytes: the room
        // given is that of the largest one.
        case QVMatcherKind::Combo: {
            const uint16_t largest = static_cast<uint16_t>(QVComboReferenceBytes(128, 128));
            return {largest, largest, QV_TEMPLATE_COMBO_REFERENCE, QV_TEMPLATE_COMBO_MATCH, 2, 2, QV_DB_KIND_COMBO};
        }
    }
    return {};
}

// 96 x 96 items come from the Vask chips at either resolution; 128 x 128
// items from the M2 chips at 500 dpi and from the 250 dpi Vask chips. The
// Combo matcher reads no sensor's images.
std::optional<QVMatcherKind> QVMatcherForImage(uint16_t width, uint16_t height, uint16_t resolutionDpi) {
    if (width == 96 && height == 96) return QVMatcherKind::Vask;
    if (width == 128 && height == 128) {
        if (resolutionDpi == 500) return QVMatcherKind::M2;
        if (resolutionDpi == 250) return QVMatcherKind::Vask;
    }
    return std::nullopt;
}

// The M2 chips are the revisions 0xAD010Axx and 0xAD010Bxx.
QVMatcherKind QVMatcherForChip(uint32_t chipRevision) {
    return chipRevision >= 0xAD010A00u && chipRevision <= 0xAD010BFFu ? QVMatcherKind::M2 : QVMatcherKind::Vask;
}

std::optional<QVMatcherKind> QVMatcherForMatchTemplate(uint32_t type) {
    switch (type) {
        case QV_TEMPLATE_VASK_MATCH: return QVMatcherKind::Vask;
        case QV_TEMPLATE_COMBO_MATCH: return QVMatcherKind::Combo;
        case QV_TEMPLATE_M2_MATCH: return QVMatcherKind::M2;
        default: return std::nullopt;
    }
}

std::optional<QVMatcherKind> QVMatcherForReferenceTemplate(uint32_t type) {
    switch (type) {
        case QV_TEMPLATE_VASK_FULL_REFERENCE: return QVMatcherKind::Vask;
        case QV_TEMPLATE_M2_REFERENCE: return QVMatcherKind::M2;
        case QV_TEMPLATE_COMBO_REFERENCE: return QVMatcherKind::Combo;
        default: return std::nullopt;
    }
}
