#include "core/etrace.h"
#include "device/chips/chip_tables.h"

uint32_t QVBuildChipRevCode(uint8_t id, uint8_t type, uint8_t revision) {
    if (id == 0x30) {
        if (type == 2) return 0xAF010B00u | revision;
        if (type == 3) return 0xAF020C00u | (revision & 0x0Fu);
        return 0;
    }
    if (id == 0x31) return revision < 2 ? 0xAC010A00u | revision : 0xAC010B00u | uint8_t(revision - 2);
    if (id >= 0x41 && id <= 0x44) return 0xAD010A00u | (id & 0x0Fu);
    if (id >= 0x45 && id <= 0x4F) return 0xAD010B00u | ((id & 0x0Fu) - 5);
    if (id == 0x40) {
        qvtrace::chipIO.text(QV_TRACE_CRITICAL,
                        "CQVBaseFingerprintChip::QVBuildChipRev() ERROR! Unsupported version of Halvex!");
    }
    return 0;
}
