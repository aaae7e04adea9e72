#include "device/stream/stream_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "device/chips/base_chip.h"
#include "core/sensor/control_record.h"
#include "device/link/frame_unpack.h"
#include "device/transport/commio.h"
#include "plat/clock.h"

namespace {

constexpr uint8_t kChipIdIndex = 29;
constexpr uint8_t kRevisionIndex = 31;
constexpr uint8_t kPhaseIndex = 12;
constexpr uint8_t kSearchMode = 9;
constexpr uint8_t kHistogramMode = 3;
constexpr uint8_t kContactAreaMode = 2;
constexpr uint8_t kCombinedMode = 8;
constexpr int16_t kEarlyReleaseStability = 16;
constexpr uint8_t kHistogramFill = 128;

// Unknown data may be part of an image, and the trace channel is readable
// by every local process: only its length and first 16 bytes are written.
void TraceUnknownData(std::span<const uint8_t> data) {
    CQVETrace* trace = QVGetETrace();
    if (!trace || !trace->QVIsTraced(QV_TRACE_SENSOR_MGR, QV_TRACE_WARNING)) return;
    char text[128];
    int used = std::snprintf(text, sizeof text, "QVGetNextInputBlock: unknown data type. %zu bytes:", data.size());
    for (std::size_t i = 0; i < data.size() && i < 16 && used > 0 && std::size_t(used) + 4 < sizeof text; ++i)
        used += std::snprintf(text + used, sizeof text - used, " %02X", data[i]);
    trace->QVETrace(QV_TRACE_SENSOR_MGR, QV_TRACE_WARNING, text);
}

}  // namespace

CQVStreamInput::CQVStreamInput(CQVBaseCommIO& transport, CQVBaseFingerprintChip& chip, QVControlRecord& record,
                               CQVImagePipeline& pipeline, CQVMsgQueue& servicesQueue, IQVStreamHost& host,
                               QVStreamSettings settings)
    : m_transport(transport),
      m_chip(chip),
      m_record(record),
      m_pipeline(pipeline),
      m_services(servicesQueue),
      m_host(host),
      m_settings(settings) {}

QVStatus CQVStreamInput::QVGetNextInputBlock(QVReadRequest& request, uint8_t mode, uint16_t timeoutMs) {
    uint16_t wanted = 0;
    switch (mode) {
        case 0:
        case kSearchMode: wanted = request.capacity ? uint16_t(request.capacity - 1) : 0; break;
        case 1: wanted = m_chip.GetRegisterBlockSize(); break;
        case kContactAreaMode:
            wanted = m_chip.SupportsCombinedMode() ? m_chip.GetImageHistogramBlockSize() : m_chip.GetImageBlockSize();
            break;
        case kHistogramMode:
        case 5:
        case 6: wanted = m_chip.GetHistogramBlockSize(); break;
        case 4: wanted = m_chip.GetImageBlockSize(); break;
        case kCombinedMode: wanted = m_chip.GetImageHistogramBlockSize(); break;
        default: break;
    }
    if (wanted > request.capacity) wanted = request.capacity;
    request.received = 0;
    request.wanted = wanted;
    // Without a time-out of the step the transport's allowance for the size
    // is taken; in histogram mode both are the chip's frame time.
    const uint16_t chipDefault = m_chip.frameTime();
    if (timeoutMs) {
        request.timeoutMs = timeoutMs;
    } else {
        request.timeoutMs = mode == kHistogramMode ? chipDefault : uint16_t(m_transport.GetReadTimeout(wanted));
    }
    request.frameTimeMs = chipDefault;
    request.blockType = QV_BLOCK_NONE;

    QVStatus status = QV_OK;
    if (!m_host.QVIsHeld() && wanted) status = m_transport.QVReadInputData(request);
    if (request.received > request.capacity) request.received = request.capacity;
    if (status != QV_OK) {
        qvtrace::sensor.text(QV_TRACE_WARNING, "QVGetNextInputBlock dicarding unknown data: ");
        request.received = 0;
        return status;
    }
    if (request.received == 0) return QV_OK;

    qvtrace::sensor.dword(QV_TRACE_INFO, "QVGetNextInputBlock: Number of bytes read from sensor:", request.received);
    const std::span<uint8_t> buffer(request.buffer, request.capacity);
    uint16_t kind = QVClassifyBlock(buffer.first(request.received));
    if (kind == QV_BLOCK_UNKNOWN && mode == kSearchMode) kind = QVFindRegisterSet(buffer, request.received);
    if (kind == QV_BLOCK_UNKNOWN && mode != 0) {
        TraceUnknownData(buffer.first(request.received));
        char text[96];
        std::snprintf(text, sizeof text, "QVGetNextInputBlock: Num bytes requested / received: %u / %u",
                      unsigned(request.wanted), unsigned(request.received));
        qvtrace::sensor.text(QV_TRACE_WARNING, text);
    }
    request.blockType = kind;
    return QV_OK;
}

int CQVStreamInput::QVGetNextImageOrRegisters(QVImageItem* item, uint16_t timeoutMs) {
    uint8_t data[kQVReadBufferSize];
    QVReadRequest request{kQVReadBufferSize, 0, 0, 0, 0, 0, data};
    const uint8_t mode = m_state.mode;
    int result = QVGetNextInputBlock(request, mode, timeoutMs);
    if (result == QV_OK) {
        const std::span<const uint8_t> block(data, request.received);
        const QVBlockLayout* layout = QVBlockLayoutOfKind(request.blockType);
        if (request.blockType == QV_BLOCK_NONE) {
            result = kQVStepNothingReceived;
        } else if (!layout) {
            result = QV_COMM_ERROR;
        } else {
            if (mode != 0 && mode != kSearchMode)
                qvtrace::sensor.dword(QV_TRACE_INFO, "QVGetNextImageOrRegisters processing block type ", layout->kind);
            const auto registers = block.subspan(layout->registersAt, 2u * layout->registerPairs);
            // A multi-row histogram block hands on every row.
            const auto histogram =
                layout->frontHistograms ? block.first(std::size_t(layout->frontHistograms) * layout->histogramBytes)
                : layout->histogramAt   ? block.subspan(layout->histogramAt, layout->histogramBytes)
                                        : std::span<const uint8_t>{};
            if (!layout->hasImage() && !layout->hasHistogram()) {
                result = QVProcessRegisterBlock(registers);
            } else if (!layout->hasImage()) {
                result = QVProcessHistogramBlock(item, histogram, registers);
            } else if (!item) {
                result = 0;
            } else {
                result = QVProcessImageBlock(item, *layout, block, registers, histogram);
            }
        }
    }
    if (mode != kSearchMode) plat::currentClock().sleep(1);
    return result;
}

int CQVStreamInput::QVProcessRegisterBlock(std::span<const uint8_t> registerSet) {
    switch (m_state.mode) {
        case 1:
        case kSearchMode: return m_host.QVRecvRegisterInput(registerSet);
        case kHistogramMode:
        case 4:
        case kCombinedMode:
            qvtrace::sensor.dword(QV_TRACE_WARNING, "Unexpected register set in mode", m_state.mode);
            return m_host.QVRecvRegisterInput(registerSet);
        default: return QV_OK;
    }
}

int CQVStreamInput::QVProcessHistogramBlock(QVImageItem* item, std::span<const uint8_t> histogram,
                                            std::span<const uint8_t> registerSet) {
    const uint8_t mode = m_state.mode;
    int result = QV_OK;
    switch (mode) {
        case 0: return QV_OK;
        case 1: m_chip.ResetSensor(); return QV_OK;
        case kHistogramMode: {
            m_host.QVBeginStreaming();
            const QVStatus applied = m_host.QVRecvRegisterInput(registerSet);
            if (applied != QV_OK) {
                m_host.QVStartStream(m_state.mode);
                return applied;
            }
            qvtrace::sensor.text(QV_TRACE_INFO, "Processed histogram: ");
            if (item) {
                m_chip.ParseHistogram(*item, histogram);
                std::memset(item->pixels, kHistogramFill, kQVImageMaxPixels);
                StampFrame(*item);
                QVRunGainControl(*item);
                if (item->stabilityCode >= 0 && uint32_t(item->stabilityCode) >= m_record.combinedStabilityThreshold) {
                    m_state.mode = kCombinedMode;
                    item->stabilityCode = 0;
                }
            }
            result = kQVStepHistogram;
            break;
        }
        case 4:
        case kCombinedMode: {
            m_host.QVBeginStreaming();
            const QVStatus applied = m_host.QVRecvRegisterInput(registerSet);
            if (applied != QV_OK) return applied;
            m_chip.QVEnableImage();
            break;
        }
        case 5:
        case 6: result = m_host.QVFoilStep(mode, histogram, registerSet); break;
        default: return QV_COMM_ERROR;
    }
    m_host.QVStartStream(m_state.mode);
    return result;
}

int CQVStreamInput::QVProcessImageBlock(QVImageItem* item, const QVBlockLayout& layout, std::span<const uint8_t> block,
                                        std::span<const uint8_t> registerSet, std::span<const uint8_t> histogram) {
    switch (m_state.mode) {
        case 0:
        case kHistogramMode: return QV_OK;
        case 1: m_chip.ResetSensor(); return QV_OK;
        case kContactAreaMode: return ContactAreaImage(layout, block);
        case 4:
        case kCombinedMode: break;
        default: return QV_COMM_ERROR;
    }
    if (!item || !layout.hasImage()) return QV_OK;

    m_host.QVBeginStreaming();
    StampFrame(*item);
    // A block of another chip's geometry cannot be placed: unknown data.
    if (!UnpackInto(*item, layout, block)) return QV_COMM_ERROR;
    m_chip.CopyBlockMap(*item);
    if (!histogram.empty()) {
        m_chip.ParseHistogram(*item, histogram);
    } else {
        CQVImagePipeline::CentralHistogram(*item);
    }

    const QVStatus applied = m_host.QVRecvRegisterInput(registerSet);
    if (applied != QV_OK) return applied;
    if (m_state.endImageStream) {
        m_host.QVStartStream(m_state.mode);
        return QV_OK;
    }
    QVRunGainControl(*item);
    if (m_gain && m_gain->QVGainControlKind() == kQVHistogramGainController && m_record.earlyRelease &&
        item->stabilityCode >= kEarlyReleaseStability) {
        m_gain->QVGainControlDoFingerOffReset();
        m_state.endImageStream = true;
    }
    m_host.QVStartStream(m_state.mode);
    m_pipeline.ProcessImage(m_settings.rotationDegrees, m_chip.GetValue(0x80 | kChipIdIndex), m_record,
                            m_state.frameCounter, m_settings.stageHeap, m_settings.stageQueue);
    qvtrace::sensor.dword(QV_TRACE_INFO, "Received Image: ", m_state.frameCounter);
    return kQVStepImage;
}

int CQVStreamInput::ContactAreaImage(const QVBlockLayout& layout, std::span<const uint8_t> block) {
    auto contact = std::make_unique<QVImageItem>();
    const QVImageGeometry geometry{m_chip.GetImageWidth(), m_chip.GetImageHeight(), m_chip.GetResolution()};
    CQVImagePipeline::SetupItem(*contact, geometry, 0);
    StampFrame(*contact);
    if (!UnpackInto(*contact, layout, block)) return QV_COMM_ERROR;
    CQVImagePipeline::Rotate(*contact, m_settings.rotationDegrees);
    m_pipeline.PostStageImage(m_settings.stageHeap, m_settings.stageQueue, kQVStageSlotContact, "Contact", *contact);
    m_chip.ComputeBlockMap(contact.get(), m_settings.minContactPercent);
    m_chip.CopyBlockMap(*contact);
    m_chip.QVRestoreSavedRegisterSet(true);
    m_state.mode = kHistogramMode;
    m_host.QVStartStream(m_state.mode);
    return QV_OK;
}

void CQVStreamInput::StampFrame(QVImageItem& item) {
    item.frameNumber = ++m_state.frameCounter;
    item.agcPuntCount = m_state.agcPuntCount;
    m_taken[item.frameNumber % m_taken.size()] = {item.frameNumber,
                                                   m_lastTrigger != 0 ? m_lastTrigger : plat::orderStamp()};
}

void CQVStreamInput::QVNoteTrigger() { m_lastTrigger = plat::orderStamp(); }

bool CQVStreamInput::UnpackInto(QVImageItem& item, const QVBlockLayout& layout, std::span<const uint8_t> block) {
    const uint8_t packetRows = m_chip.GetPacketRows();
    const qvlink::QVFrameLayout frame{item.rows, item.columns, packetRows, m_chip.GetPixelBits(),
                                      layout.histogramAt != 0 && layout.histogramAt < layout.endMarkerAt};
    // The chip's geometry must be the block's, or the pixels would be read
    // from the wrong places.
    if (!frame.valid() || frame.packetCount() != layout.packets || frame.packetBytes() != layout.packetBytes)
        return false;
    const auto result = qvlink::QVUnpackImageRows(
        block.first(std::size_t(layout.endMarkerAt) + 1 + qvlink::kTrailerBytes), frame,
        {item.pixels, std::size_t(item.rows) * item.columns}, m_transport.frameAuthentication(), item.frameNumber,
        m_settings.fromSimulator);
    if (result == qvlink::QVUnpackResult::BadInput) return false;
    if (m_settings.removeLRPixels) RemoveLRPixels(item, packetRows);
    return true;
}

// Chips with known bad pixel rows inside each packet get them from the row
// above.
void CQVStreamInput::RemoveLRPixels(QVImageItem& item, uint8_t packetRows) const {
    const uint8_t id = m_chip.GetValue(0x80 | kChipIdIndex);
    const uint8_t revision = m_chip.GetValue(0x80 | kRevisionIndex);
    struct Repair {
        uint8_t columnModulus, column, row, from;
    };
    Repair repairs[2];
    std::size_t count = 0;
    if (id == 69) {
        repairs[count++] = {16, 7, 7, 6};
    } else if (id == 49 && revision == 7) {
        repairs[count++] = {8, 3, 4, 3};
        repairs[count++] = {8, 3, 12, 11};
    }
    const std::size_t w = item.columns;
    for (std::size_t base = 0; base + packetRows <= item.rows; base += packetRows)
        for (std::size_t k = 0; k < count; ++k) {
            const Repair& r = repairs[k];
            if (r.row >= packetRows) continue;
            for (std::size_t c = r.column; c < w; c += r.columnModulus)
                item.pixels[(base + r.row) * w + c] = item.pixels[(base + r.from) * w + c];
        }
}

void CQVStreamInput::QVRunGainControl(QVImageItem& item) {
    if (!m_gain) return;
    m_gain->QVGainControlGetRegisterSnapshot(item);
    item.gainRegister12 = m_chip.GetValue(0x80 | kPhaseIndex);
    item.stabilityCode = m_gain->QVGainControlGetStability(item.histogram);
    const bool histogramMode = m_state.mode == kHistogramMode;
    if (m_state.agcPuntPending) {
        ++m_state.agcPuntCount;
        m_state.agcPuntPending = false;
        if (m_gain->QVGainControlCheckFrequency()) {
            m_state.endImageStream = true;
            m_gain->QVGainControlPostMonitorRecord(item);
            return;
        }
    }
    m_gain->QVGainControlRun(m_state.frameCounter, item, histogramMode);
}

QVStatus CQVStreamInput::QVPostImage(QVImageItem& item) {
    static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "the stamp rides in the record's parameter");
    if (!m_transport.frameAuthentication().IsFrameAuthenticated(item.frameNumber))
        item.stabilityCode = kQVUnauthenticatedStability;
    const uint32_t frame = item.frameNumber;
    const Taken& taken = m_taken[frame % m_taken.size()];
    const uint64_t takenAt = frame != 0 && taken.frame == frame ? taken.stamp : 0;
    QVStatus status = QV_OUT_OF_MEMORY;
    if (void* copy = std::malloc(sizeof(QVImageItem))) {
        std::memcpy(copy, &item, sizeof(QVImageItem));
        status = m_services.QVPostNewMsg(SEN_SVC_NEW_IMAGE, 0, static_cast<uintptr_t>(takenAt), copy);
        if (status == QV_OK) {
            qvtrace::sensor.dword(QV_TRACE_INFO, "Sensor Manager: POSTED NEW IMAGE # ", frame);
        } else {
            std::free(copy);
        }
    } else {
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "Unable to allocate memory for output image ");
    }
    item.frameNumber = 0;
    return status;
}
