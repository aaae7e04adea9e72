#pragma once
// The image pipeline of one sensor: five item buffers a frame passes
// through (raw, work, average, previous work, output) and the steps on
// single items that the stream uses directly. The buffers are made once, so
// a frame is assembled and processed without allocating.
//
// For now `ProcessImage` hands the raw frame to the output turned by the
// sensor's orientation; the conditioning stages go in between.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/image_item.h"

enum QVPipelineBuffer : uint8_t {
    QV_BUFFER_RAW = 0,
    QV_BUFFER_WORK = 1,
    QV_BUFFER_AVERAGE = 2,
    QV_BUFFER_PREVIOUS = 3,
    QV_BUFFER_OUTPUT = 4,
};

// The chip's image as items carry it.
struct QVImageGeometry {
    uint16_t columns = 0;
    uint16_t rows = 0;
    uint16_t resolutionDpi = 0;
};

// Grey level the buffers are refilled with between frames.
inline constexpr uint8_t kQVBufferFill = 127;

class CQVImagePipeline {
public:
    static constexpr std::size_t kBufferCount = 5;

    explicit CQVImagePipeline(QVImageGeometry geometry);

    QVImageItem& buffer(QVPipelineBuffer which) { return (*m_buffers)[which]; }
    const QVImageGeometry& geometry() const { return m_geometry; }

    // A fresh raw item: type 0, CRC 0, the chip's size and resolution (sides
    // above 128 are cut to 128), pixel offset 1696, every pixel `fill`,
    // stability 0. Other header fields are left as they are.
    static void SetupItem(QVImageItem& item, const QVImageGeometry& geometry, uint8_t fill);
    // Every buffer set up again with kQVBufferFill.
    void ResetBuffers();

    // Turns the pixels clockwise by 90 or 270 degrees (square images only)
    // or by 180; any other value leaves the image alone.
    static void Rotate(QVImageItem& item, int degrees);
    // For blocks that carry no histogram: the 16 bins from the central
    // 64 x 64 pixels, grey p counted in bin 7 - p / 32 (bins 8-15 stay 0).
    static void CentralHistogram(QVImageItem& item);

    // The raw buffer through the stages into the output buffer.
    void ProcessImage(int rotationDegrees);

private:
    QVImageGeometry m_geometry;
    std::unique_ptr<std::array<QVImageItem, kBufferCount>> m_buffers;
};
