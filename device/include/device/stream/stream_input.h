#pragma once
// One step of the sensor's input stream: read one block, tell its kind and
// hand it on. Register sets go to the stream's register input; histograms
// and images with the register set behind them become image items, are run
// through gain control and the image pipeline, and the finished items are
// posted to the services queue.
//
// The stream's modes, its register input and the foil checks belong to the
// sensor input that owns this object (`IQVStreamHost`); the values taken from
// the sensor context come in `QVStreamSettings`. One sensor thread drives it.
#include <array>
#include <cstdint>
#include <span>

#include "core/imageitem/image_item.h"
#include "core/status.h"
#include "device/image/image_pipeline.h"
#include "device/stream/stream_blocks.h"

class CQVBaseCommIO;
class CQVBaseFingerprintChip;
class CQVMsgQueue;
class CQVSharedHeap;
class CQVSharedMsgQueue;
struct QVControlRecord;
struct QVReadRequest;

inline constexpr uint16_t kQVReadBufferSize = 8704;

// Step results beside the statuses.
inline constexpr int kQVStepNothingReceived = 2;
inline constexpr int kQVStepImage = 8;
inline constexpr int kQVStepHistogram = 26;

// Gain controller kind whose stability allows the early release.
inline constexpr int kQVHistogramGainController = 2;
// Stability code of an item posted for a frame that is not authenticated.
inline constexpr int16_t kQVUnauthenticatedStability = 15;

// What the stream asks of a gain controller.
class IQVGainController {
public:
    virtual ~IQVGainController() = default;
    virtual int QVGainControlKind() const = 0;
    virtual void QVGainControlGetRegisterSnapshot(QVImageItem& item) = 0;
    virtual uint8_t QVGainControlGetStability(const uint16_t (&bins)[16]) = 0;
    virtual int QVGainControlCheckFrequency() = 0;
    virtual void QVGainControlPostMonitorRecord(const QVImageItem& item) = 0;
    virtual void QVGainControlRun(uint32_t frameCounter, QVImageItem& item, bool histogramMode) = 0;
    virtual void QVGainControlDoFingerOffReset() = 0;
};

// What the sensor input that owns the stream supplies.
class IQVStreamHost {
public:
    virtual ~IQVStreamHost() = default;
    // The context block's hold flag: a client holds the sensor.
    virtual bool QVIsHeld() const = 0;
    // Applies a received register set to the shadow and the stream state.
    virtual QVStatus QVRecvRegisterInput(std::span<const uint8_t> registerSet) = 0;
    virtual void QVBeginStreaming() = 0;
    virtual QVStatus QVStartStream(uint8_t mode) = 0;
    // The foil steps of modes 5 and 6; `histogram` starts at its 0xDE byte.
    virtual int QVFoilStep(uint8_t mode, std::span<const uint8_t> histogram,
                           std::span<const uint8_t> registerSet) = 0;
};

// The stream's state between steps.
struct QVStreamState {
    uint8_t mode = 0;
    bool endImageStream = false;
    uint32_t frameCounter = 0;
    uint16_t agcPuntCount = 0;
    bool agcPuntPending = false;
};

// From the sensor context.
struct QVStreamSettings {
    int rotationDegrees = 0;
    uint32_t minContactPercent = 0;
    bool removeLRPixels = false;
    bool fromSimulator = false;  // the capture-file transport
    // The working images ("Enable Working Images"): both or neither.
    CQVSharedHeap* stageHeap = nullptr;
    CQVSharedMsgQueue* stageQueue = nullptr;
};

class CQVStreamInput {
public:
    CQVStreamInput(CQVBaseCommIO& transport, CQVBaseFingerprintChip& chip, QVControlRecord& record,
                   CQVImagePipeline& pipeline, CQVMsgQueue& servicesQueue, IQVStreamHost& host,
                   QVStreamSettings settings);

    // Null is tolerated: steps then run without gain control.
    void SetGainController(IQVGainController* controller) { m_gain = controller; }

    QVStreamState& state() { return m_state; }
    const QVStreamSettings& settings() const { return m_settings; }

    // Fills `request` for `mode`, reads unless the sensor is held, classifies
    // and stores the kind in request.blockType. `request.buffer` holds
    // `request.capacity` bytes. Returns the transport's status.
    QVStatus QVGetNextInputBlock(QVReadRequest& request, uint8_t mode, uint16_t timeoutMs);
    // One read and dispatch: 2 when nothing came, -123 for an unknown kind,
    // the kind handler's result otherwise. Blocks with pixels are ignored
    // without an item.
    int QVGetNextImageOrRegisters(QVImageItem* item, uint16_t timeoutMs);

    int QVProcessRegisterBlock(std::span<const uint8_t> registerSet);
    // `histogram` starts at its 0xDE byte.
    int QVProcessHistogramBlock(QVImageItem* item, std::span<const uint8_t> histogram,
                                std::span<const uint8_t> registerSet);
    // `block` is the whole block; `histogram` (from its 0xDE byte) is empty
    // for kinds that carry none.
    int QVProcessImageBlock(QVImageItem* item, const QVBlockLayout& layout, std::span<const uint8_t> block,
                            std::span<const uint8_t> registerSet, std::span<const uint8_t> histogram);

    // Posts a copy to the services queue (SEN_SVC_NEW_IMAGE, the queue frees
    // it); an unauthenticated frame's copy carries stability 15. The record's
    // parameter is when the frame was taken (plat::orderStamp), 0 for a frame
    // that is no longer among the last few to arrive. The frame number is
    // cleared either way.
    QVStatus QVPostImage(QVImageItem& item);

    // Called as a frame is triggered. The chip takes a frame when triggered,
    // and the next trigger comes only once that frame has arrived, so a
    // frame was taken at the last trigger before it arrived; without one,
    // at its arrival.
    void QVNoteTrigger();

private:
    void StampFrame(QVImageItem& item);
    void RemoveLRPixels(QVImageItem& item, uint8_t packetRows) const;
    void QVRunGainControl(QVImageItem& item);
    int ContactAreaImage(const QVBlockLayout& layout, std::span<const uint8_t> block);
    bool UnpackInto(QVImageItem& item, const QVBlockLayout& layout, std::span<const uint8_t> block);

    CQVBaseCommIO& m_transport;
    CQVBaseFingerprintChip& m_chip;
    QVControlRecord& m_record;
    CQVImagePipeline& m_pipeline;
    CQVMsgQueue& m_services;
    IQVStreamHost& m_host;
    QVStreamSettings m_settings;
    IQVGainController* m_gain = nullptr;
    QVStreamState m_state;
    // When the last frames were taken, by frame number: a frame is processed
    // after the next one has been triggered, so its image is posted after
    // the sensor may have found the finger gone.
    struct Taken {
        uint32_t frame = 0;
        uint64_t stamp = 0;
    };
    std::array<Taken, 4> m_taken{};
    uint64_t m_lastTrigger = 0;
};
