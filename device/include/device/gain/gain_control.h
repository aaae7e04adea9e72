#pragma once
// What both gain controllers share: the register snapshot an item carries,
// the two buffered diagnostic logs (the controller's info log and the
// registers log) and their settings.
//
// A controller belongs to the input stream of one sensor and is driven only by
// its sensor thread. Logging never stops that thread: lines go into bounded
// buffers that are appended to their files when they fill or once a second,
// and a folder or file that cannot be written loses the buffered lines and is
// reported once, never retried in a loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/krypto.h"
#include "device/input/sensor_input.h"

struct QVAGCMonitorRecord;

// The data-collection level from which the controllers log.
inline constexpr uint32_t kQVGainLogLevel = 2;
inline constexpr std::size_t kQVGainLogBufferBytes = 16384;
// A buffer with more than this many bytes used is flushed.
inline constexpr std::size_t kQVGainLogFlushBytes = 15359;
inline constexpr uint32_t kQVGainLogFlushMs = 1000;
// A log file above this size is moved aside to "<name>1.txt".
inline constexpr uint64_t kQVGainLogRotateBytes = 5120000;

// One log file and the lines waiting for it. Lines are kept scrambled, each
// with its NUL, as they are written.
class CQVGainLogBuffer {
public:
    CQVGainLogBuffer(const char* fileName, std::vector<const char*> headerLines, CQVKrypto& krypto);

    // More than kQVGainLogFlushBytes used, or the next-flush tick has passed.
    bool IsDue(uint32_t now) const;
    // Flushes a due buffer before and after the line.
    void Append(std::string_view line, const std::string& directory);
    // Appends the used bytes to the file (after its header when the file is
    // new); the bytes are gone either way, and the next flush is due a second
    // from now.
    void Flush(const std::string& directory);
    std::size_t used() const { return m_used; }
    const char* fileName() const { return m_fileName; }
    // Failed flushes that were reported: one at most.
    int failuresReported() const { return m_failuresReported; }

private:
    bool WriteOut(const std::string& directory);
    std::size_t Scrambled(std::string_view text, char* out, std::size_t room) const;

    const char* m_fileName;
    std::vector<const char*> m_header;
    CQVKrypto& m_krypto;
    char m_buffer[kQVGainLogBufferBytes];
    std::size_t m_used = 0;
    uint32_t m_nextFlush;
    int m_failuresReported = 0;
};

class CQVBaseGainControl : public IQVSensorGainControl {
public:
    // `infoLog` and `infoHeader` name the controller's own info log.
    CQVBaseGainControl(const QVGainControlSetup& setup, const char* infoLog, const char* infoHeader);
    // Flushes the registers log.
    ~CQVBaseGainControl() override;
    CQVBaseGainControl(const CQVBaseGainControl&) = delete;
    CQVBaseGainControl& operator=(const CQVBaseGainControl&) = delete;

    // Stores the level and, when given, the directory. A directory that
    // climbs out of itself ("..") is refused and logging stays where it was.
    void QVSetLogParams(uint32_t level, const char* directory) override;

    // The item's 20-byte snapshot of the analog settings.
    void QVGainControlGetRegisterSnapshot(QVImageItem& item) override;
    // The snapshot from the chip's registers, or with `fromPresets` from the
    // control record's presets; nothing without a control record.
    void QVGainControlGetRegisterSnapshot(QVAnalogPresets& snapshot, bool fromPresets) const;

    virtual void QVGainControlLogInfo(const QVImageItem& item) = 0;
    virtual void QVGainControlFlushInfoLog() = 0;
    bool QVGainControlIsInfoLogDue() const;

    // A zeroed monitor record in the monitor heap with the item's frame,
    // size, histogram bins up to `bins`, pixels and the chip's registers; null
    // without a heap and queue or when the heap is full.
    QVAGCMonitorRecord* QVNewMonitorRecord(const QVImageItem& item, std::size_t bins);
    // Appends it to the monitor queue, or gives it back to the heap.
    void QVQueueMonitorRecord(QVAGCMonitorRecord* record);

    // The frame and the chip's registers, 16 to a line.
    void QVAppendRegistersLog(const QVImageItem& item);
    void QVFlushRegistersLog();

    // "YYMMDDhhmmss" of the current UTC time, the hour shifted as the
    // data-collection logs shift it.
    const char* QVGetTimeStamp();

    uint32_t logLevel() const { return m_logLevel; }
    const std::string& logDirectory() const { return m_logDirectory; }

protected:
    bool logging() const { return m_logLevel >= kQVGainLogLevel && !m_logDirectory.empty(); }

    CQVBaseFingerprintChip& m_chip;
    QVControlRecord* m_record;
    CQVMsgQueue* m_sensorQueue;
    CQVSharedMsgQueue* m_monitorQueue;
    CQVSharedHeap* m_monitorHeap;
    CQVKrypto m_krypto;
    CQVGainLogBuffer m_info;

private:
    uint32_t m_logLevel = 0;
    std::string m_logDirectory;
    char m_timeStamp[14] = {};
    CQVGainLogBuffer m_registers;
};
