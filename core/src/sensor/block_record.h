#pragma once
// What the context heap keeps for one sensor besides its block: the block is
// allocated with this record right behind it, so that a block pointer is
// also the pointer to the whole allocation.
#include <cstdint>

#include "core/sensor/sensor_block.h"
#include "core/heap/sharedlist.h"

// Set by the check after an abandoned mutex: the parameters were reset, and
// the next open reads them from the registry again.
inline constexpr uint32_t kQVBlockReloadParams = 0x1;

struct QVSensorBlockExtras {
    QVSharedListRoot clients;  // QVSensorClient records, one per open
    uint32_t flags;
};

struct QVSensorBlockRecord {
    QVSensorContextBlock block;
    QVSensorBlockExtras extras;
};
static_assert(offsetof(QVSensorBlockRecord, block) == 0);
static_assert(sizeof(QVSensorBlockRecord) == 19576);

// One client of a sensor: the context's owner thread, its process and the
// access it asked for.
struct QVSensorClient {
    uint32_t ownerId;
    uint32_t processId;
    uint32_t accessMode;
};
static_assert(sizeof(QVSensorClient) == 12);

inline QVSensorBlockExtras& QVExtrasOf(QVSensorContextBlock* block) {
    return reinterpret_cast<QVSensorBlockRecord*>(block)->extras;
}
