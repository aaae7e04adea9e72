#pragma once
// One process's view of a sensor whose saved register sets live in a named
// heap: its own chip object and block words, the heap's root holding the
// saved-set list, as the context heap's block header does.
#include <memory>

#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "recording_commio.h"

namespace chiptest {

inline constexpr char kSavedSetHeap[] = "ChipSavedSetHeap";
inline constexpr char kSavedSetMutex[] = "ChipSavedSetHeapMutex";
inline constexpr uint8_t kPhaseRegister = 0x8C;

struct SharedSensor {
    SharedSensor() {
        ok = heap.QVCreateSystemSharedMemory(kSavedSetHeap, 65536, sizeof(QVSharedListRoot), kSavedSetMutex) == QV_OK;
        if (!ok) return;
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        record.registerImageValid = 1;
    }

    // Saves a set whose phase register holds `phase`.
    QVStatus SaveWithPhase(uint8_t phase) {
        chip->QVSaveValue(kPhaseRegister, phase, true);
        return chip->QVSaveRegisterSet();
    }

    // Restores the oldest set onto the chip; its phase, or -1.
    int RestorePhase() {
        if (chip->QVFingerprintChipCreate(&io) != QV_OK) return -1;
        io.clear();
        if (chip->QVRestoreSavedRegisterSet(true) != QV_OK) return -1;
        for (const Pair& pair : io.pairs())
            if (pair.first == kPhaseRegister) return pair.second;
        return -1;
    }

    bool ok = false;
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAC010A01;
    QVControlRecord record{};
    RecordingCommIO io;
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
};

}  // namespace chiptest
