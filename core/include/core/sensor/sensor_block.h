#pragma once
// The shared block of one open sensor, in the heap "QVSharedSensorContextHeap":
// what every client of the sensor, in every process, shares. Byte-exact.
//
// Contract: the block list, the open count, the access mode, the focus words
// and the parameters are read and written with the context heap's mutex held.
// The device layer's words (hold flag, counters, staged registers, input
// mode) are single stores without the mutex, made through std::atomic_ref
// (the accessors below), so that no process ever sees half a word.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/imageitem/image_item.h"
#include "core/sensor/sensor_params.h"
#include "core/heap/sharedlist.h"

inline constexpr uint32_t kQVStagedRegisterCount = 64;

// A register write the device layer sends at its next chance.
struct QVStagedRegister {
    uint8_t pending;
    uint8_t value;
};
static_assert(sizeof(QVStagedRegister) == 2);

// Every field lies at its natural alignment, so the block needs no packing
// (and its words can be used in place).
struct QVSensorContextBlock {
    uint32_t holdWord;  // first byte: a client holds the sensor
    uint32_t registerBlockCount;
    uint32_t streaming;  // streaming, or a finger present
    uint32_t calibrationRequest;
    uint32_t reserved16;
    uint16_t inputMode;
    uint16_t reserved22;
    QVSharedListRoot focusQueue;   // owner ids of the clients waiting for the focus
    QVSharedListRoot savedSetList;  // the chip's saved register sets
    uint32_t focusHolder;          // owner id, 0 when nobody holds the focus
    int32_t openCount;
    int32_t accessMode;  // QV_ACCESS_*, 0 before the first client
    QVStagedRegister stagedRegisters[kQVStagedRegisterCount];
    QVSensorParams params;
    QVImageItem latestImage;
};

static_assert(sizeof(QVSensorContextBlock) == 19564);
static_assert(offsetof(QVSensorContextBlock, holdWord) == 0);
static_assert(offsetof(QVSensorContextBlock, registerBlockCount) == 4);
static_assert(offsetof(QVSensorContextBlock, streaming) == 8);
static_assert(offsetof(QVSensorContextBlock, calibrationRequest) == 12);
static_assert(offsetof(QVSensorContextBlock, reserved16) == 16);
static_assert(offsetof(QVSensorContextBlock, inputMode) == 20);
static_assert(offsetof(QVSensorContextBlock, reserved22) == 22);
static_assert(offsetof(QVSensorContextBlock, focusQueue) == 24);
static_assert(offsetof(QVSensorContextBlock, savedSetList) == 32);
static_assert(offsetof(QVSensorContextBlock, focusHolder) == 40);
static_assert(offsetof(QVSensorContextBlock, openCount) == 44);
static_assert(offsetof(QVSensorContextBlock, accessMode) == 48);
static_assert(offsetof(QVSensorContextBlock, stagedRegisters) == 52);
static_assert(offsetof(QVSensorContextBlock, params) == 180);
static_assert(offsetof(QVSensorContextBlock, params.controlRecord) == 976);
static_assert(offsetof(QVSensorContextBlock, latestImage) == 1484);
static_assert(alignof(QVSensorContextBlock) <= 4, "the heap aligns its blocks to 4");

// The device layer's unlocked words.
inline std::atomic_ref<uint32_t> QVBlockWord(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

inline void QVStageRegister(QVSensorContextBlock& block, uint8_t index, uint8_t value) {
    if (index >= kQVStagedRegisterCount) return;
    // Value first: a reader that sees the pending byte sees the value.
    std::atomic_ref<uint8_t>(block.stagedRegisters[index].value).store(value, std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(block.stagedRegisters[index].pending).store(1, std::memory_order_release);
}

// Takes a staged write of `index`: true with its value, once.
inline bool QVTakeStagedRegister(QVSensorContextBlock& block, uint8_t index, uint8_t& value) {
    if (index >= kQVStagedRegisterCount) return false;
    if (std::atomic_ref<uint8_t>(block.stagedRegisters[index].pending).exchange(0, std::memory_order_acquire) == 0)
        return false;
    value = std::atomic_ref<uint8_t>(block.stagedRegisters[index].value).load(std::memory_order_relaxed);
    return true;
}
