#pragma once
// The image pipeline of one sensor: five item buffers a frame passes
// through (raw, work, average, previous work, output) and the steps on
// single items that the stream uses directly. The buffers are made once, so
// a frame is assembled and processed without allocating; only the stage
// images, when a viewer asked for them, are allocated in the shared heap.
//
// A frame is copied to the work buffer, its 16-row-position offsets are
// removed (equalise), each row position's contrast is stretched
// (normalise), it is turned by the sensor's orientation and averaged with
// the previous output while consecutive frames are alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/imageitem/image_item.h"

class CQVSharedHeap;
class CQVSharedMsgQueue;
struct QVControlRecord;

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

// The control record's pipeline switches, kept within their ranges: the
// record comes from the registry and only its version is checked.
struct QVPipelineSettings {
    bool normalise = true;
    bool averaging = true;
    uint32_t averagingWeight = 25;    // percent of the new frame, 0-100
    uint32_t similarityPercent = 80;  // 0-100
    uint32_t similarityBits = 2;      // top bits of a pixel compared, 1-8

    static QVPipelineSettings From(const QVControlRecord& record);
};

// Stage slot indexes run 0-5: the raw stage takes 1, the contact image 0,
// every other stage the next.
inline constexpr uint32_t kQVStageSlotContact = 0;
inline constexpr uint32_t kQVStageSlotRaw = 1;
inline constexpr uint32_t kQVStageSlotLast = 5;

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

    // Row positions are the image rows taken mod 16 (the chip sends
    // 16-row packets). Equalise shifts each position's pixels by the
    // difference of its mean to the mean of all positions and keeps the
    // means in the header; normalise stretches each position about its
    // mean, the more the lower its contrast (1, 2 or 3 times). Images
    // narrower than 16 columns are left alone.
    static void Equalise(QVImageItem& item);
    static void Normalise(QVImageItem& item);
    // At least `percent` of the pixels agree in their top `bits` bits.
    static bool IsSimilar(const QVImageItem& current, const QVImageItem& previous, uint32_t bits, uint32_t percent);
    // Each average pixel becomes the weighted mean with `weight` percent of
    // the current one.
    static void Average(const QVImageItem& current, QVImageItem& average, uint32_t weight);

    // The raw buffer through the stages into the output buffer. `chipId` is
    // the chip-id register: chips of family 4 need no conditioning and get
    // the turned raw frame. Stage images are posted only with a heap and a
    // queue.
    void ProcessImage(int rotationDegrees, uint8_t chipId, const QVControlRecord& record, uint32_t frameCounter,
                      CQVSharedHeap* heap, CQVSharedMsgQueue* queue);

    // A zeroed record in `heap` with `item`, `name` (11 characters at most)
    // and `slot` (the stage index from then on), appended to `queue`;
    // dropped when the heap is full. The
    // queue keeps the newest kQVMaxQueuedStageImages records this pipeline
    // posted, older ones are freed.
    void PostStageImage(CQVSharedHeap* heap, CQVSharedMsgQueue* queue, uint32_t slot, const char* name,
                        const QVImageItem& item);

    uint32_t stageSlot() const { return m_stageSlot; }

private:
    uint32_t NextStageSlot();

    QVImageGeometry m_geometry;
    std::unique_ptr<std::array<QVImageItem, kBufferCount>> m_buffers;
    uint32_t m_stageSlot = kQVStageSlotLast + 1;
    // Records of ours that may still be queued; an outside viewer may have
    // taken some, so this is an upper bound.
    uint32_t m_queuedStages = 0;
};
