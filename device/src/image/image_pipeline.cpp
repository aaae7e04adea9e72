#include "device/image/image_pipeline.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/sensor/control_record.h"
#include "core/etrace.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "device/image/stage_image.h"

namespace {

constexpr std::size_t kRowPositions = 16;
constexpr std::size_t kHeaderBytes = kQVImagePixelOffset;
// Half the grey range less a margin: a row position whose pixels stray less
// than this from its mean on either side is stretched.
constexpr int32_t kContrastMargin = 92;
constexpr int32_t kContrastStep = 64;
constexpr uint8_t kFamilyWithoutConditioning = 4;

bool Sound(const QVImageItem& item) {
    return item.columns <= kQVImageMaxSide && item.rows <= kQVImageMaxSide;
}

uint8_t ClampGrey(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The image taken as runs of `rows` bytes, run r at row position r mod 16:
// the first (columns / 16) x 16 runs. Calls `visit(position, run)`.
template <typename Visit>
void ForEachRun(QVImageItem& item, Visit visit) {
    const std::size_t length = item.rows;
    const std::size_t runs = item.columns / kRowPositions * kRowPositions;
    for (std::size_t r = 0; r < runs; ++r)
        visit(r % kRowPositions, std::span<uint8_t>(item.pixels + r * length, length));
}

// False when the image has no full set of row positions.
bool RowPositionMeans(QVImageItem& item, std::array<int32_t, kRowPositions>& means) {
    if (!Sound(item) || item.columns < kRowPositions || item.rows == 0) return false;
    std::array<int64_t, kRowPositions> sums{};
    ForEachRun(item, [&](std::size_t j, std::span<uint8_t> run) {
        for (uint8_t p : run) sums[j] += p;
    });
    const int64_t count = int64_t(item.columns / kRowPositions) * item.rows;
    for (std::size_t j = 0; j < kRowPositions; ++j) means[j] = static_cast<int32_t>(sums[j] / count);
    return true;
}

void TraceFrame(const char* text, uint32_t frameCounter) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETraceDword(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO, text, &frameCounter);
}

}  // namespace

QVPipelineSettings QVPipelineSettings::From(const QVControlRecord& record) {
    QVPipelineSettings settings;
    settings.normalise = record.pipelineNormalise != 0;
    settings.averaging = record.pipelineAveraging != 0;
    settings.averagingWeight = std::min<uint32_t>(record.pipelineAveragingWeight, 100);
    settings.similarityPercent = std::min<uint32_t>(record.pipelineSimilarityPercent, 100);
    settings.similarityBits = std::clamp<uint32_t>(record.pipelineSimilarityBits, 1, 8);
    return settings;
}

CQVImagePipeline::CQVImagePipeline(QVImageGeometry geometry)
    : m_geometry(geometry), m_buffers(std::make_unique<std::array<QVImageItem, kBufferCount>>()) {
    ResetBuffers();
}

void CQVImagePipeline::SetupItem(QVImageItem& item, const QVImageGeometry& geometry, uint8_t fill) {
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = std::min<uint16_t>(geometry.columns, kQVImageMaxSide);
    item.rows = std::min<uint16_t>(geometry.rows, kQVImageMaxSide);
    item.itemType = QV_ITEM_RAW;
    item.resolutionDpi = geometry.resolutionDpi;
    item.stabilityCode = 0;
    item.crc = 0;
    std::memset(item.pixels, fill, std::size_t(item.columns) * item.rows);
}

void CQVImagePipeline::ResetBuffers() {
    for (QVImageItem& item : *m_buffers) SetupItem(item, m_geometry, kQVBufferFill);
}

void CQVImagePipeline::Rotate(QVImageItem& item, int degrees) {
    if (!Sound(item)) return;
    const std::size_t w = item.columns;
    const std::size_t h = item.rows;
    uint8_t* p = item.pixels;
    if (degrees == 180) {
        std::reverse(p, p + w * h);
        return;
    }
    if ((degrees != 90 && degrees != 270) || w != h) return;
    // Square: each ring of four pixels moves in place.
    const std::size_t n = w;
    for (std::size_t r = 0; r < n / 2; ++r) {
        for (std::size_t c = r; c < n - 1 - r; ++c) {
            uint8_t& top = p[r * n + c];
            uint8_t& right = p[c * n + (n - 1 - r)];
            uint8_t& bottom = p[(n - 1 - r) * n + (n - 1 - c)];
            uint8_t& left = p[(n - 1 - c) * n + r];
            const uint8_t t = top;
            if (degrees == 90) {
                top = left;
                left = bottom;
                bottom = right;
                right = t;
            } else {
                top = right;
                right = bottom;
                bottom = left;
                left = t;
            }
        }
    }
}

void CQVImagePipeline::CentralHistogram(QVImageItem& item) {
    std::fill(std::begin(item.histogram), std::end(item.histogram), uint16_t{0});
    if (!Sound(item)) return;
    // Rows and columns from half the size less 32 to half the size plus 31,
    // kept inside images smaller than 64.
    const auto span = [](std::size_t side, std::size_t& first, std::size_t& last) {
        first = side / 2 >= 32 ? side / 2 - 32 : 0;
        last = std::min(side, side / 2 + 32);
    };
    std::size_t r0, r1, c0, c1;
    span(item.rows, r0, r1);
    span(item.columns, c0, c1);
    for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) ++item.histogram[7 - (item.pixels[r * item.columns + c] >> 5)];
}

void CQVImagePipeline::Equalise(QVImageItem& item) {
    std::array<int32_t, kRowPositions> means;
    if (!RowPositionMeans(item, means)) return;
    int32_t total = 0;
    for (int32_t m : means) total += m;
    const int32_t overall = total / int32_t(kRowPositions);
    item.rowMeanOfMeans = static_cast<uint8_t>(overall);
    std::copy(means.begin(), means.end(), item.rowMeans);
    ForEachRun(item, [&](std::size_t j, std::span<uint8_t> run) {
        const int32_t shift = overall - means[j];
        for (uint8_t& p : run) p = ClampGrey(p + shift);
    });
}

void CQVImagePipeline::Normalise(QVImageItem& item) {
    std::array<int32_t, kRowPositions> means;
    if (!RowPositionMeans(item, means)) return;
    std::array<int64_t, kRowPositions> lowSum{}, highSum{};
    std::array<int64_t, kRowPositions> lowCount{}, highCount{};
    ForEachRun(item, [&](std::size_t j, std::span<uint8_t> run) {
        for (uint8_t p : run) {
            if (p <= means[j]) {
                lowSum[j] += p;
                ++lowCount[j];
            } else {
                highSum[j] += p;
                ++highCount[j];
            }
        }
    });
    std::array<int32_t, kRowPositions> gains;
    for (std::size_t j = 0; j < kRowPositions; ++j) {
        if (lowCount[j] == 0 || highCount[j] == 0) {
            gains[j] = 256;
            continue;
        }
        const int32_t low = static_cast<int32_t>(lowSum[j] / lowCount[j]);
        const int32_t high = static_cast<int32_t>(highSum[j] / highCount[j]);
        const int32_t narrow =
            std::max(means[j] - high + kContrastMargin, 0) + std::max(low - means[j] + kContrastMargin, 0);
        gains[j] = 256 * (1 + narrow / kContrastStep);
    }
    ForEachRun(item, [&](std::size_t j, std::span<uint8_t> run) {
        for (uint8_t& p : run) p = ClampGrey((((p - means[j]) * gains[j]) >> 8) + 128);
    });
}

bool CQVImagePipeline::IsSimilar(const QVImageItem& current, const QVImageItem& previous, uint32_t bits,
                                 uint32_t percent) {
    const auto mask = static_cast<uint8_t>(0xFF00u >> std::clamp<uint32_t>(bits, 1, 8));
    const std::size_t pixels = Sound(current) ? std::size_t(current.columns) * current.rows : 0;
    std::size_t alike = 0;
    for (std::size_t i = 0; i < pixels; ++i) alike += ((current.pixels[i] ^ previous.pixels[i]) & mask) == 0;
    return alike >= pixels * std::min<uint32_t>(percent, 100) / 100;
}

void CQVImagePipeline::Average(const QVImageItem& current, QVImageItem& average, uint32_t weight) {
    const uint32_t now = 100 * std::min<uint32_t>(weight, 100);
    const uint32_t before = 10000 - now;
    const std::size_t pixels = Sound(current) ? std::size_t(current.columns) * current.rows : 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint32_t mean = (current.pixels[i] * now + average.pixels[i] * before) / 10000;
        average.pixels[i] = static_cast<uint8_t>(std::min<uint32_t>(255, mean));
    }
}

void CQVImagePipeline::ProcessImage(int rotationDegrees, uint8_t chipId, const QVControlRecord& record,
                                    uint32_t frameCounter, CQVSharedHeap* heap, CQVSharedMsgQueue* queue) {
    const QVPipelineSettings settings = QVPipelineSettings::From(record);
    const bool enhance = (chipId >> 4) != kFamilyWithoutConditioning;
    QVImageItem& work = buffer(QV_BUFFER_WORK);
    QVImageItem& average = buffer(QV_BUFFER_AVERAGE);
    QVImageItem& previous = buffer(QV_BUFFER_PREVIOUS);

    std::memcpy(&work, &buffer(QV_BUFFER_RAW), sizeof(QVImageItem));
    PostStageImage(heap, queue, kQVStageSlotRaw, "Raw/AGC", work);
    if (enhance) {
        Equalise(work);
        PostStageImage(heap, queue, NextStageSlot(), "Equalized", work);
        if (settings.normalise) {
            Normalise(work);
            PostStageImage(heap, queue, NextStageSlot(), "Normalized", work);
        }
    }
    Rotate(work, rotationDegrees);

    const bool similar = IsSimilar(work, previous, settings.similarityBits, settings.similarityPercent);
    std::memcpy(&previous, &work, sizeof(QVImageItem));
    if (enhance && settings.averaging && similar) {
        TraceFrame("Averaging Image ", frameCounter);
        Average(work, average, settings.averagingWeight);
        std::memcpy(&average, &work, kHeaderBytes);
        PostStageImage(heap, queue, NextStageSlot(), "Averaged", average);
    } else {
        std::memcpy(&average, &work, sizeof(QVImageItem));
        TraceFrame("Resetting Averaging @ ", frameCounter);
    }
    std::memcpy(&buffer(QV_BUFFER_OUTPUT), &average, sizeof(QVImageItem));
    PostStageImage(heap, queue, NextStageSlot(), "Output", buffer(QV_BUFFER_OUTPUT));
}

uint32_t CQVImagePipeline::NextStageSlot() {
    m_stageSlot = m_stageSlot + 1 > kQVStageSlotLast ? 0 : m_stageSlot + 1;
    return m_stageSlot;
}

void CQVImagePipeline::PostStageImage(CQVSharedHeap* heap, CQVSharedMsgQueue* queue, uint32_t slot,
                                      const char* name, const QVImageItem& item) {
    m_stageSlot = slot;
    if (!heap || !queue) return;
    if (!heap->QVLockHeap()) return;
    // Ours are the only records on the queue: past the bound the oldest goes.
    // An empty queue means the viewer took them all.
    while (m_queuedStages >= kQVMaxQueuedStageImages) {
        QVSharedMsg* oldest = queue->QVGetMsg();
        if (!oldest) {
            m_queuedStages = 0;
            break;
        }
        queue->QVFreeMsg(oldest);
        --m_queuedStages;
    }
    auto* record = static_cast<QVStageImage*>(heap->QVLockedCalloc(1, sizeof(QVStageImage)));
    if (record) {
        record->slot = slot;
        std::memcpy(&record->item, &item, sizeof(QVImageItem));
        std::memcpy(record->name, name, strnlen(name, kQVStageNameBytes - 1));
        record->frameNumber = item.frameNumber;
        // The record is the queue's message, as the monitor records are.
        if (queue->QVPostMsg(static_cast<QVSharedMsg*>(static_cast<void*>(record))))
            ++m_queuedStages;
        else
            heap->QVLockedFree(record);
    }
    heap->QVUnlockHeap();
}
