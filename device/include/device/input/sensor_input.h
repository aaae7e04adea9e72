#pragma once
// The input stream of one attached sensor: keeps the chip in one of the
// input modes, takes one stream block per step, watches for a finger while
// the sensor is idle by powering it up briefly at a slow and a fast poll rate
// (the duty cycle), verifies the chip and makes its gain controller, asks for
// fresh register sets and stores the sensor parameters when they changed.
//
// Threads: every call comes from the sensor thread of the sensor manager
// that made the object; it steps the stream with `QVProcessNextInput` each
// cycle and with `QVDutyCycleStep` when that step read nothing. Other
// processes change only the block's single words (hold flag, staged
// registers, calibration request), which are read through atomics.
//
// What the manager may rely on: no call waits on the wall clock (time goes
// through the platform clock); the gain controller may be missing (every
// call into it is skipped); after a poll finds another chip the object lets
// go of the sensor (`QVIsAttached` false) and the manager detaches it when
// it handles message 19.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/sensor/sensor_block.h"
#include "core/status.h"
#include "device/image/image_pipeline.h"
#include "device/stream/stream_input.h"

class CQVBaseCommIO;
class CQVBaseFingerprintChip;
class CQVMsgQueue;
class CQVSensorContext;
class CQVSharedMsgQueue;
class CQVSharedHeap;

enum QVInputMode : uint16_t {
    QV_INPUT_FLUSH_MODE = 0,
    QV_INPUT_GET_REG_MODE = 1,
    QV_INPUT_GET_CONTACT_AREA = 2,
    QV_INPUT_HISTOGRAM_MODE = 3,
    QV_INPUT_GET_IMAGE_MODE = 4,
    QV_INPUT_GET_FOIL_SPOOF_IMAGE1 = 5,
    QV_INPUT_GET_FOIL_SPOOF_IMAGE2 = 6,
    QV_INPUT_GET_COMBINED_MODE = 8,
    QV_INPUT_DUTY_CYCLE_MODE_OFF = 9,
};

// Gain-controller kinds, as posted with SEN_OPS_GAIN_CONTROL_TYPE.
inline constexpr int kQVNoGainController = 0;
inline constexpr int kQVAGCController = 1;
inline constexpr int kQVSGCController = 2;

// Finger-poll results beside the statuses.
inline constexpr int kQVPollFingerSeen = 10;  // a detect on two snapshots running

// Streams that run this long without an empty read are stalled.
inline constexpr uint32_t kQVMaxConsecutiveImages = 900;
inline constexpr uint32_t kQVMaxConsecutiveHistograms = 6000;
inline constexpr uint32_t kQVParameterStoreIntervalMs = 300000;

// The settings of "Software\Quorvanel\Norvik\SensorInput" (HKLM).
struct QVSensorInputSettings {
    uint32_t minContactPercent = 40;
    uint32_t dutyCycleEnterTimeMs = 1500;
    uint32_t dutyCycleSlowPollTimeMs = 100;
    uint32_t dutyCycleFastPollTimeMs = 40;
    uint32_t removeLRPixels = 1;
};
// Reads them; the two read with a default write a missing value back.
QVSensorInputSettings QVReadSensorInputSettings();

// What the input stream asks of its gain controller beyond a frame's work.
class IQVSensorGainControl : public IQVGainController {
public:
    virtual void QVSetLogParams(uint32_t level, const char* directory) = 0;
    virtual void QVGainControlSetMoistPct(uint32_t a, uint32_t b) = 0;
    virtual void QVGainControlRestoreFrequency() = 0;
    // After a calibration of the detect: the phase and frequency the
    // controller starts from, and its analog presets.
    virtual void QVGainControlInitPhaseAndFreq() = 0;
    virtual void QVGainControlApplyPresets() = 0;
    virtual void QVGainControlBeginTransaction() = 0;
    virtual void QVGainControlEndTransaction() = 0;
};

// What a new gain controller is given.
struct QVGainControlSetup {
    CQVBaseFingerprintChip* chip;
    QVControlRecord* controlRecord;
    CQVMsgQueue* sensorQueue;
    CQVSharedMsgQueue* monitorQueue;  // may be null
    CQVSharedHeap* monitorHeap = nullptr;  // the queue's heap; may be null
};
// Makes the controller of `kind` (kQVAGCController or kQVSGCController),
// or none.
using QVGainControlFactory =
    std::function<std::unique_ptr<IQVSensorGainControl>(int kind, const QVGainControlSetup& setup)>;

// The sensor manager's side.
class IQVSensorInputOwner {
public:
    virtual ~IQVSensorInputOwner() = default;
    // The manager's chip check has passed (its chip-ready flag).
    virtual bool QVIsChipReady() const = 0;
};

// The sensor the stream works on: from the client's sensor context, or put
// together by a test.
struct QVSensorInputParts {
    CQVBaseFingerprintChip* chip = nullptr;
    CQVBaseCommIO* transport = nullptr;
    QVSensorContextBlock* block = nullptr;
    CQVSensorContext* context = nullptr;  // may be null: no monitor queue
    // Null when the context has no chip, transport or block of the device layer.
    static std::optional<QVSensorInputParts> Of(CQVSensorContext& context);
};

class CQVSensorInput final : private IQVStreamHost {
public:
    CQVSensorInput(IQVSensorInputOwner& manager, const QVSensorInputParts& parts, CQVMsgQueue& sensorQueue,
                   CQVMsgQueue& servicesQueue, CQVImagePipeline& pipeline, QVGainControlFactory gainControls = {});
    ~CQVSensorInput() override;
    CQVSensorInput(const CQVSensorInput&) = delete;
    CQVSensorInput& operator=(const CQVSensorInput&) = delete;

    void QVSetLogParams(uint32_t level, const char* directory);
    // 0, a failure status, or -101 (QV_NEW_CHIP_TYPE) when another chip answered.
    QVStatus QVVerifyChipType();

    // One input step: 2 nothing read (or idle in the duty cycle), 8 an image,
    // 26 a histogram, -97 the stream stalled, -123 a comm error, or another
    // block result. `deadline` is the duty cycle's, in ticks.
    int QVProcessNextInput(uint32_t& deadline);
    // The idle step, after an input step that returned 2.
    void QVDutyCycleStep(uint32_t& deadline);

    // One auto-calibration of the detect: a requested one when the sensor
    // context's request flag is set, a scheduled one otherwise; the input
    // enters the duty cycle afterwards, or, when the calibration found a
    // finger resting on the sensor, streams that finger's touch. 0, -101 or
    // -127.
    QVStatus QVCalibrate();
    // 2 (QV_TIMEOUT) when no register set came.
    QVStatus QVGetNewRegisterSet(bool flush);
    // A finger touches the sensor: a one-shot trigger brings a frame. The
    // stream is emptied afterwards.
    bool QVIsFingerResting();
    QVStatus QVEmptyInputStream(uint16_t timeoutMs);
    // An unknown mode (7 among them) is refused with -123 and not stored.
    QVStatus QVSetInputMode(uint16_t mode);
    uint16_t QVGetInputMode() const;
    // A touch is being streamed: the mode is one of its, from the contact
    // image on.
    bool QVIsStreamingTouch() const;
    // Sends the registers other clients staged; nothing while the sensor is held.
    void QVWritePendingRegisters();

    void QVRequestSpoofCheck() { m_spoofCheck = true; }
    void QVRequestEndImageStream() { m_stream.state().endImageStream = true; }
    void QVSetMoistPct(uint32_t a, uint32_t b);
    void QVRequestAGCPunt() { m_stream.state().agcPuntPending = true; }
    void QVRequestEndTransaction() { m_endTransaction = true; }

    bool QVIsAttached() const { return m_attached; }
    int gainControllerKind() const { return m_gainKind; }
    const QVSensorInputSettings& settings() const { return m_settings; }
    uint32_t consecutiveImages() const { return m_consecutiveImages; }
    uint32_t consecutiveHistograms() const { return m_consecutiveHistograms; }

private:
    // The stream's host side.
    bool QVIsHeld() const override;
    QVStatus QVRecvRegisterInput(std::span<const uint8_t> registerSet) override;
    void QVBeginStreaming() override;
    QVStatus QVStartStream(uint8_t mode) override;
    int QVFoilStep(uint8_t mode, std::span<const uint8_t> histogram, std::span<const uint8_t> registerSet) override;
    void QVAppendFoilLine(const std::string& line);

    bool QVEndStreaming(QVImageItem& item);
    void QVEndTransactionHandling();
    QVStatus QVSetUpMode(uint16_t mode, uint16_t old);
    QVStatus QVLeaveDutyCycle();
    QVStatus QVPulseRegisterRequest();
    QVStatus QVGetRegSnapShot();
    int QVPollDetect();
    void QVCommFailed(QVImageItem& item);
    void QVStoreParamsWhenDue();
    void QVStoreMode(uint16_t mode);
    uint32_t registerSetCount() const;

    IQVSensorInputOwner& m_manager;
    CQVMsgQueue& m_sensorQueue;
    CQVMsgQueue& m_servicesQueue;
    std::unique_ptr<IQVSensorGainControl> m_gain;
    CQVImagePipeline& m_pipeline;
    CQVBaseFingerprintChip& m_chip;
    CQVBaseCommIO& m_transport;
    CQVSensorContext* m_context;
    QVSensorContextBlock& m_block;
    QVGainControlFactory m_gainControls;
    QVSensorInputSettings m_settings;
    CQVStreamInput m_stream;

    uint32_t m_detectHistory = 0;
    uint32_t m_nextParamStore;
    int m_gainKind = kQVNoGainController;
    bool m_spoofCheck = false;
    uint16_t m_foilWhiteCount = 0;  // of the first foil frame
    bool m_foilLogFailed = false;
    bool m_endTransaction = false;
    bool m_attached = true;
    uint32_t m_consecutiveImages = 0;
    uint32_t m_consecutiveHistograms = 0;
    uint32_t m_pdcLevel = 0;
    char m_pdcDirectory[260] = {};
};
