// The shared part of the gain controllers: snapshot, registers log, settings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ops/opsmgr.h"
#include "device/chips/base_chip.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "device/gain/gain_control.h"
#include "device/gain/monitor_record.h"
#include "core/etrace.h"
#include "plat/clock.h"

namespace {

constexpr const char* kRegistersLog = "RegistersLog.txt";
constexpr std::size_t kMaxDirectoryChars = 259;

// A directory as the log paths use it: with its trailing separator (a
// backslash unless it is written with "/"), or empty when it is unsafe.
std::string LogDirectory(const char* directory) {
    std::string out(directory, strnlen(directory, kMaxDirectoryChars + 1));
    if (out.empty() || out.size() > kMaxDirectoryChars) return {};
    // A folder set by a client must not lead the rotation's delete and rename
    // elsewhere.
    for (std::size_t at = 0; (at = out.find("..", at)) != std::string::npos; at += 2) {
        const bool startsPart = at == 0 || out[at - 1] == '\\' || out[at - 1] == '/';
        const bool endsPart = at + 2 == out.size() || out[at + 2] == '\\' || out[at + 2] == '/';
        if (startsPart && endsPart) return {};
    }
    const char separator = out.find('/') != std::string::npos ? '/' : '\\';
    if (out.back() != '\\' && out.back() != '/') out += separator;
    return out;
}

}  // namespace

CQVBaseGainControl::CQVBaseGainControl(const QVGainControlSetup& setup, const char* infoLog, const char* infoHeader)
    : m_chip(*setup.chip),
      m_record(setup.controlRecord),
      m_sensorQueue(setup.sensorQueue),
      m_monitorQueue(setup.monitorQueue),
      m_monitorHeap(setup.monitorHeap),
      m_info(infoLog, {infoHeader}, m_krypto),
      m_registers(kRegistersLog,
                  {"SFRAME", " 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F",
                   " 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F",
                   " A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
                   " B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF", " "},
                  m_krypto) {
    // The scrambling of log text needs no key of its own; the key is selected
    // as for the other diagnostic logs so that the object is complete.
    uint32_t keyId = kQVOpsManagerKeyId;
    m_krypto.QVSetKey(&keyId);
}

CQVBaseGainControl::~CQVBaseGainControl() { QVFlushRegistersLog(); }

void CQVBaseGainControl::QVSetLogParams(uint32_t level, const char* directory) {
    m_logLevel = level;
    if (!directory || !*directory) return;
    std::string checked = LogDirectory(directory);
    if (checked.empty()) {
        qvtrace::sensor.text(QV_TRACE_WARNING, "Gain control: the log directory is refused");
        return;
    }
    m_logDirectory = std::move(checked);
}

void CQVBaseGainControl::QVGainControlGetRegisterSnapshot(QVImageItem& item) {
    QVAnalogPresets snapshot{};
    std::memcpy(&snapshot, &item.registerSnapshotPresent, sizeof snapshot);
    QVGainControlGetRegisterSnapshot(snapshot, false);
    std::memcpy(&item.registerSnapshotPresent, &snapshot, sizeof snapshot);
}

void CQVBaseGainControl::QVGainControlGetRegisterSnapshot(QVAnalogPresets& snapshot, bool fromPresets) const {
    if (!m_record) return;
    if (fromPresets) {
        const QVAnalogPresets& presets = m_record->presets;
        snapshot = presets;
    } else {
        snapshot.frequency = m_chip.GetFrequency(false);
        snapshot.phase = m_chip.GetPhase(false);
        snapshot.drive = m_chip.GetDrive(false);
        snapshot.gain1 = m_chip.GetGain1(false);
        snapshot.gain2 = m_chip.GetGain2(false);
        snapshot.offset = m_chip.GetOffset(false);
        snapshot.referenceHigh = m_chip.GetRefHigh(false);
        snapshot.referenceLow = m_chip.GetRefLow(false);
        snapshot.zBit = m_chip.GetZ(false);
    }
    snapshot.valid = 1;
    snapshot.bestStability = 0;
}

bool CQVBaseGainControl::QVGainControlIsInfoLogDue() const { return m_info.IsDue(plat::tickCount()); }

void CQVBaseGainControl::QVAppendRegistersLog(const QVImageItem& item) {
    if (!logging() || !m_record) return;
    char line[64];
    std::snprintf(line, sizeof line, "%6d", int(item.frameNumber));
    m_registers.Append(line, m_logDirectory);
    const uint32_t count = std::min<uint32_t>(m_chip.GetRegisterCount(), kQVShadowRegisterCount);
    for (uint32_t first = 0; first < count; first += 16) {
        std::size_t used = 0;
        for (uint32_t index = first; index < count && index < first + 16; ++index)
            used += std::snprintf(line + used, sizeof line - used, " %02x", m_chip.GetValue(uint8_t(0x80 | index)));
        m_registers.Append(std::string_view(line, used), m_logDirectory);
    }
}

QVAGCMonitorRecord* CQVBaseGainControl::QVNewMonitorRecord(const QVImageItem& item, std::size_t bins) {
    if (!m_monitorHeap || !m_monitorQueue) return nullptr;
    auto* record = static_cast<QVAGCMonitorRecord*>(m_monitorHeap->QVLockedCalloc(1, sizeof(QVAGCMonitorRecord)));
    if (!record) return nullptr;
    record->recordSize = kQVMonitorRecordBytes;
    record->chipRev = m_chip.QVGetChipType();
    record->frameNumber = item.frameNumber;
    record->columns = item.columns;
    record->rows = item.rows;
    std::memcpy(record->histogram, item.histogram, std::min<std::size_t>(bins, 16) * sizeof(uint16_t));
    if (m_record) std::memcpy(record->registers, m_record->shadow, sizeof record->registers);
    const std::size_t room = std::min(sizeof record->pixels, sizeof item.pixels);
    const std::size_t pixels = std::min<std::size_t>(std::size_t(item.columns) * item.rows, room);
    std::memcpy(record->pixels, item.pixels, pixels);
    return record;
}

void CQVBaseGainControl::QVQueueMonitorRecord(QVAGCMonitorRecord* record) {
    if (!record) return;
    // The queue's records are the heap's: the monitor record is one of them.
    if (!m_monitorQueue->QVPostMsg(static_cast<QVSharedMsg*>(static_cast<void*>(record))))
        m_monitorHeap->QVLockedFree(record);
}

void CQVBaseGainControl::QVFlushRegistersLog() { m_registers.Flush(m_logDirectory); }

const char* CQVBaseGainControl::QVGetTimeStamp() {
    const plat::SystemTime now = plat::toSystemTime(plat::fileTime());
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", now.year % 100, now.month, now.day,
                  (now.hour + 19) % 24, now.minute, now.second);
    std::memcpy(m_timeStamp, text, sizeof m_timeStamp - 1);
    return m_timeStamp;
}
