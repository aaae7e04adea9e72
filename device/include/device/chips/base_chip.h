#pragma once
// The interface of one fingerprint-sensor chip family, and the logic every
// family shares.
//
// A chip object belongs to one open sensor of one process. It keeps no
// register state of its own: the shadow image of registers 0-63, the
// set-up flags and the saved register sets live in the sensor's shared
// block and the context heap, so that every process using the sensor sees
// the same chip. The sensor thread drives it; the services thread only
// while it opens the sensor or replaces the chip.
//
// What an implementation may rely on: the block view and heap outlive the
// object; `QVFingerprintChipCreate` runs before any other register
// operation. What it must keep: registers at or above the register count
// are never written; command bits never stay in the shadow; a failed write
// is returned as a failure, never as success.
//
// The hold: while a client holds the sensor (the block's hold flag) no
// register pair reaches the board. The chip never waits for the hold to go,
// because the thread that would serve the release is the one writing: the
// pairs are kept in order instead and go out before the next write after
// the release, or when the sensor thread calls `QVSendHeldWrites`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/sensor/control_record.h"
#include "core/imageitem/image_item.h"
#include "core/sensor/sensor_devices.h"
#include "core/heap/sharedlist.h"
#include "core/status.h"
#include "device/chips/chip_description.h"
#include "device/chips/chip_tables.h"
#include "device/transport/commio.h"

class CQVSharedHeap;

// The words of the sensor's shared block that a chip uses. The sensor
// context points them into its block; they stay valid while the chip lives.
struct QVChipBlockView {
    uint32_t* holdWord;            // first byte: a client holds the sensor
    uint32_t* registerBlockCount;  // register sets received from the chip
    uint32_t* chipType;            // the sensor parameters' chip type
    QVControlRecord* controlRecord;
    QVSharedListRoot* savedSetRoot;  // in the context heap
};

// Restore values of the detect set-up after construction.
inline constexpr uint8_t kQVDefaultRestoreThreshold = 126;
inline constexpr uint8_t kQVDefaultRestoreRefResist = 7;
// Frame time when no readout-rate entry fits.
inline constexpr uint16_t kQVDefaultFrameTimeMs = 1200;
// Pairs kept while the sensor is held; more are refused with -125.
inline constexpr std::size_t kQVMaxHeldPairs = 256;

class CQVBaseFingerprintChip : public CQVTransportChip, public IQVFingerprintChip {
public:
    ~CQVBaseFingerprintChip() override;
    CQVBaseFingerprintChip(const CQVBaseFingerprintChip&) = delete;
    CQVBaseFingerprintChip& operator=(const CQVBaseFingerprintChip&) = delete;

    // Operations in slot order. Getters of analog fields take `fromDefaults`:
    // false reads the shadow, true the chip's default register set.
    virtual QVStatus QVFingerprintChipCreate(CQVBaseCommIO* transport);
    virtual void ResetBlockMapState();
    // `block`: a received register set, pairs {0x80 | index, value}.
    virtual bool IsSameChip(std::span<const uint8_t> block) const;
    virtual uint32_t GetRegisterCount() const;
    virtual void QVSaveValue(uint8_t registerNumber, uint8_t value, bool fromChip);
    virtual uint8_t GetValue(uint8_t registerNumber) const;
    QVStatus QVSetValue(uint8_t registerNumber, uint8_t value) override;
    virtual QVStatus SetBits(uint8_t registerNumber, uint8_t bits);
    virtual QVStatus ClearBits(uint8_t registerNumber, uint8_t bits);
    virtual uint8_t GetDefaultPhase(uint8_t frequencyCode) const;
    virtual uint16_t GetImageWidth() const;
    virtual uint16_t GetImageHeight() const;
    virtual uint16_t GetResolution() const;
    virtual int SetResolution(uint16_t dpi);
    virtual int IsDetectTriggered() const;
    virtual uint8_t GetDetectThreshold() const;
    virtual QVStatus SetDetectThreshold(uint8_t value);
    // Null reloads the default set. A set's non-zero first byte is cleared in place.
    virtual QVStatus QVReloadRegisterSet(uint8_t* registerSet);
    virtual QVStatus QVDoSensorMasterReset(bool reload);
    virtual QVStatus QVDoSensorOpsReset() = 0;
    virtual QVStatus QueueSensorOpsReset(QVRegisterWriteBatch& batch) = 0;
    virtual QVStatus QVEnableImage() = 0;
    virtual QVStatus ResetSensor();
    virtual QVStatus PulseDetect();
    virtual QVStatus TriggerOneShot() = 0;
    virtual QVStatus SetReadoutRate(uint8_t readoutCode, uint8_t secondCode);
    virtual int SupportsFoilDetection() const;
    virtual QVStatus SetupFoilImage2();
    virtual QVStatus SetupFoilImage1();
    virtual int SupportsHistogramMode() const;
    virtual int SupportsCombinedMode() const;
    virtual int SetupHistogramMode();
    virtual int SetHistogramControlBit(bool on);
    virtual int IsHistogramModeSet() const;
    // Rows in bands, columns in pixels / 4 (clipped to the last column
    // block); -1 takes the register's default.
    virtual int SetHistogramWindow(int top, int bottom, int left, int right);
    virtual uint8_t GetHistogramWindowTop() const;
    virtual uint8_t GetHistogramWindowBottom() const;
    virtual uint8_t GetHistogramWindowLeft() const;
    virtual uint8_t GetHistogramWindowRight() const;
    virtual int SetLEDState(uint8_t pattern);
    virtual int GetLEDState(uint32_t& pattern) const;
    virtual uint16_t GetRegisterBlockSize() const;
    virtual uint16_t GetHistogramBlockSize() const;
    virtual uint16_t GetImageBlockSize() const;
    virtual uint16_t GetImageHistogramBlockSize() const;
    // False for a block that shows a chip which lost its set-up. May mend
    // known read-back quirks in `block` first.
    virtual bool IsRegisterBlockConfigured(std::span<uint8_t> block) const;
    virtual int IsFingerDetected() const;
    virtual uint8_t GetPixelBits() const;
    virtual uint8_t GetPacketRows() const;
    virtual uint8_t GetFrequency(bool fromDefaults) const;
    virtual QVStatus SetFrequency(uint8_t code);
    virtual uint8_t GetNominalFrequency() const;
    virtual uint8_t GetDrive(bool fromDefaults) const;
    virtual QVStatus SetDrive(uint8_t value);
    virtual uint8_t GetGain1(bool fromDefaults) const;
    virtual QVStatus SetGain1(uint8_t value);
    virtual uint8_t GetGain2(bool fromDefaults) const;
    virtual QVStatus SetGain2(uint8_t value);
    virtual int IncrementGain();
    virtual uint8_t GetOffset(bool fromDefaults) const;
    virtual QVStatus SetOffset(uint8_t value);
    virtual uint8_t GetRefLow(bool fromDefaults) const;
    virtual QVStatus SetRefLow(uint8_t value);
    virtual uint8_t GetRefHigh(bool fromDefaults) const;
    virtual QVStatus SetRefHigh(uint8_t value);
    virtual uint8_t GetZ(bool fromDefaults) const;
    virtual QVStatus SetZ(uint8_t value);
    virtual int SupportsPhaseAdjust() const;
    virtual uint8_t GetPhase(bool fromDefaults) const;
    virtual QVStatus SetPhase(uint8_t value);
    virtual QVStatus SetPhaseFromTable(uint8_t base);
    virtual uint8_t GetDetectFrequency() const;
    virtual QVStatus SetDetectFrequency(uint8_t code);
    virtual uint8_t GetDetectDriveVoltage() const;
    virtual QVStatus QVSetDetectDrvVoltBits(uint8_t value);
    virtual uint8_t GetDetectRefResist() const;
    virtual QVStatus QVSetDetectRefResistBits(uint8_t code);
    virtual uint8_t GetDetectMode() const;
    virtual QVStatus SetDetectMode(uint8_t mode);
    virtual QVStatus PrepareRegSnapShot();
    virtual QVStatus PrepareDutyCyclePoll();
    virtual QVStatus ApplyAnalogSettings(const QVAnalogPresets& presets);
    // -102 for an id outside 0-14.
    virtual QVStatus GetFieldDescriptor(uint8_t fieldId, QVFieldDescriptor& descriptor) const;
    virtual int SupportsCoarseAdjust() const;
    // `histogram` starts at the 0xDE marker; returns the offset after the
    // bins, 0 (nothing changed) when the marker is missing or bytes are short.
    virtual std::size_t ParseHistogram(QVImageItem& item, std::span<const uint8_t> histogram) const;
    virtual int SupportsContactAreaMode() const;
    virtual QVStatus SetupContactAreaMode();
    virtual int ComputeBlockMap(const QVImageItem* item, uint32_t minimumContactPercent);
    virtual void CopyBlockMap(QVImageItem& item) const;
    virtual uint8_t GetBlockMapState() const;

    // Shared operations.
    QVStatus QVAttachCommIO(CQVBaseCommIO* transport);
    void QVSetDefaultControlRecord(QVControlRecord* record) const;
    static uint32_t QVBuildChipRev(uint8_t id, uint8_t type, uint8_t revision);
    QVStatus QVCopyLastRegisterBlock(uint8_t* buffer, const uint32_t* length) const;
    QVStatus QVSaveRegisterSet();
    QVStatus QVRestoreSavedRegisterSet(bool apply);
    void QVDropSavedRegisterSets();
    void QVVerifyRegListIsEmpty();
    // The value is masked to the field's width; a wider one is traced.
    QVStatus QVSetRegisterBits(uint8_t registerNumber, uint8_t mask, uint8_t shift, uint8_t value);
    QVStatus QVFlushRegisterWrites(QVRegisterWriteBatch* batch);
    QVStatus QVQueueRegisterWrite(QVRegisterWriteBatch& batch, uint8_t registerNumber, uint8_t value);
    QVStatus QVQueueSetBits(QVRegisterWriteBatch& batch, uint8_t registerNumber, uint8_t bits);
    QVStatus QVQueueClearBits(QVRegisterWriteBatch& batch, uint8_t registerNumber, uint8_t bits);
    QVStatus QVQueueRegisterSet(QVRegisterWriteBatch& batch, uint8_t* registerSet);
    QVStatus QVSelectReadoutRate(uint16_t rateTarget);
    void QVSetDetectRestoreValues(uint8_t threshold, uint8_t refResist);
    QVStatus QVRestoreDetectSettings();
    static uint32_t QVContactRegion(const QVImageItem& item, std::span<uint8_t> map, uint32_t width, uint32_t height,
                                    uint32_t blockSize);
    uint8_t QVGetPhaseRegister() const;

    // Sends what was written while the sensor was held; 0 when nothing was
    // waiting or the sensor is still held.
    QVStatus QVSendHeldWrites();
    std::size_t QVHeldPairCount() const { return m_held.size(); }

    uint16_t frameTime() const { return m_frameTimeMs; }
    const QVChipDescription& description() const { return m_desc; }
    const QVGainTables& gainTables() const { return m_desc.gains; }
    std::span<const uint8_t> blockMap() const { return {m_blockMap.data(), m_desc.blockMapSize}; }

    // The transport's side.
    uint32_t QVGetChipType() const override;
    std::span<const uint8_t, 64> QVGetRegisterImage() const override;

protected:
    CQVBaseFingerprintChip(const QVChipDescription& description, const QVChipBlockView& block, CQVSharedHeap* heap);

    // Chip extras of a reload: before (a non-default set keeps the chip's
    // output registers) and after (a reset threshold becomes 126).
    virtual void QVKeepOutputRegisters(uint8_t* registerSet) const;
    virtual QVStatus QVFixResetThreshold();
    // Histogram rate target of the default control record.
    virtual uint16_t QVDefaultHistogramRateTarget() const { return 14; }

    // Steps several families share. The ops reset of the chips with two
    // reset bits in the command register (0x02, then 0x04): each pulsed in
    // turn, or both queued, set and then cleared. The one-shot trigger of
    // the control register: the read request cleared, the one-shot bit
    // (0x04) pulsed.
    QVStatus QVPulseTwoOpsResetBits();
    QVStatus QVQueueTwoOpsResetBits(QVRegisterWriteBatch& batch);
    QVStatus QVPulseOneShot();

    uint8_t fieldValue(const QVRegisterField& field, bool fromDefaults) const;
    QVStatus setField(const QVRegisterField& field, uint8_t value);
    bool isHeld() const;
    uint8_t shadowAt(uint8_t index) const;
    void storeShadow(uint8_t index, uint8_t value);
    uint32_t registerBlockCount() const;
    QVControlRecord& record() const { return *m_block.controlRecord; }
    CQVBaseCommIO* transport() const { return m_pHWCommIO; }

    const QVChipDescription& m_desc;
    QVChipBlockView m_block;
    CQVSharedHeap* m_pHeap;
    CQVBaseCommIO* m_pHWCommIO = nullptr;
    uint8_t m_restoreThreshold = kQVDefaultRestoreThreshold;
    uint8_t m_restoreRefResist = kQVDefaultRestoreRefResist;

private:
    QVStatus sendPairs(std::span<const QVRegisterWritePair> pairs);
    QVStatus writeToBoard(std::span<const QVRegisterWritePair> pairs);
    void traceWrite(const QVRegisterWritePair& pair) const;

    uint16_t m_frameTimeMs = kQVDefaultFrameTimeMs;
    std::unique_ptr<CQVSharedList> m_savedSets;
    QVReadoutRateTables m_rateTables;
    uint8_t m_blockMapState = 0;
    std::array<uint8_t, 1024> m_blockMap{};
    std::vector<QVRegisterWritePair> m_held;
};

// The value of register index `index` in a received register set, or -1
// when the set is too short for it.
int QVRegisterValueIn(std::span<const uint8_t> block, uint8_t index);
