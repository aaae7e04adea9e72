#pragma once
// A stage image: the item as one step of the image pipeline left it, as an
// outside viewer reads it off the working-image queue of the gain-control
// monitor heap. Byte-exact in shared memory.
#include <cstddef>
#include <cstdint>

#include "core/imageitem/image_item.h"

inline constexpr std::size_t kQVStageImageBytes = 18100;
inline constexpr std::size_t kQVStageNameBytes = 12;
// The viewer is optional and nothing else reads the queue: without a bound
// the heap would fill with fingerprints and starve the monitor records.
inline constexpr uint32_t kQVMaxQueuedStageImages = 12;

struct QVStageImage {
    char name[kQVStageNameBytes];  // NUL-terminated
    uint32_t frameNumber;
    uint32_t slot;  // 0-5
    QVImageItem item;
};

static_assert(sizeof(QVStageImage) == kQVStageImageBytes);
static_assert(offsetof(QVStageImage, frameNumber) == 12);
static_assert(offsetof(QVStageImage, slot) == 16);
static_assert(offsetof(QVStageImage, item) == 20);
