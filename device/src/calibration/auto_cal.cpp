#include "device/calibration/auto_cal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/etrace.h"
#include "core/ops/opsmgr.h"
#include "device/chips/base_chip.h"
#include "device/input/sensor_input.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

constexpr int kRegisterSetTries = 3;
constexpr int kFirstThreshold = 2;
constexpr int kTopThreshold = 126;
constexpr int kThresholdLimit = 128;
constexpr uint8_t kNormalResistor = 7;
constexpr uint8_t kWeakResistor = 6;
constexpr int kBackOffSteps[] = {3, 1, 1};
constexpr char kSearch[] = "CQVAutoCal::FindDetectTriggerPoint: ";

constexpr std::size_t kLineBytes = 320;

std::string Search(const char* text) { return std::string(kSearch) + text; }

// Year mod 100, month, day, the hour moved by 19, minute and second of the
// current UTC time.
std::string TimeStamp() {
    const plat::SystemTime now = plat::toSystemTime(plat::fileTime());
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", now.year % 100, now.month, now.day,
                  (now.hour + 19) % 24, now.minute, now.second);
    return text;
}


}  // namespace

CQVAutoCal::CQVAutoCal(CQVBaseFingerprintChip& chip, CQVSensorInput& input, bool requested, uint32_t logLevel,
                       const char* logDirectory)
    : m_chip(chip),
      m_input(input),
      m_requested(requested),
      m_logLevel(logLevel),
      m_logDirectory(logDirectory ? logDirectory : "") {
    // Log text is scrambled without a key of its own; the key is selected as
    // for the other diagnostic logs.
    uint32_t keyId = kQVOpsManagerKeyId;
    m_krypto.QVSetKey(&keyId);
}

uint32_t CQVAutoCal::Elapsed(uint32_t startTick, uint32_t endTick, uint8_t threshold) {
    return ((endTick - startTick) << 16) | threshold;
}

void CQVAutoCal::Log(uint32_t level, const std::string& message) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETrace(QV_TRACE_AUTO_CAL, level, message.c_str());
    if (m_logLevel < 1 || m_logDirectory.empty()) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s %s", TimeStamp().c_str(), message.c_str());
    AppendToFile(line);
}

void CQVAutoCal::Log(uint32_t level, const std::string& message, uint32_t value) {
    if (CQVETrace* trace = QVGetETrace()) trace->QVETraceDword(QV_TRACE_AUTO_CAL, level, message.c_str(), &value);
    if (m_logLevel < 1 || m_logDirectory.empty()) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s %s 0x%x", TimeStamp().c_str(), message.c_str(), unsigned(value));
    AppendToFile(line);
}

void CQVAutoCal::AppendToFile(const char* line) {
    const std::string path = m_logDirectory + kQVAutoCalLogName;
    const std::u16string wide = plat::toWide(path);
    uint64_t bytes = 0;
    if (plat::fileSize(wide, bytes) && bytes > kQVAutoCalLogBytes) {
        const std::u16string rotated = plat::toWide(path.substr(0, path.size() - 4) + "1.txt");
        plat::deleteFile(rotated);
        plat::moveFile(wide, rotated, true);
    }
    // Scrambling keeps the length and makes no NUL: the line is written
    // with its own.
    const std::size_t length = std::strlen(line);
    std::string scrambled(line, length);
    m_krypto.QVScrambleText(scrambled.data());
    std::FILE* file = plat::openFile(wide, "ab", 0600);
    if (!file) return;
    std::fwrite(scrambled.c_str(), 1, length + 1, file);
    std::fclose(file);
}

QVStatus CQVAutoCal::RegisterSetWithRetries() {
    QVStatus status = QV_FUNCTION_FAILED;
    for (int i = 0; i < kRegisterSetTries && status != QV_OK; ++i) status = m_input.QVGetNewRegisterSet(true);
    return status;
}

void CQVAutoCal::Restore(const SavedDetect& saved) {
    m_chip.SetDetectFrequency(saved.detectFrequency);
    m_chip.SetFrequency(saved.frequency);
    m_chip.QVSetDetectDrvVoltBits(saved.detectDriveVoltage);
    m_chip.QVSetDetectRefResistBits(saved.detectRefResist);
    m_chip.SetDetectThreshold(saved.detectThreshold);
    m_chip.SetDrive(saved.drive);
}

QVStatus CQVAutoCal::ProcessAutoCalibrate() {
    Log(QV_TRACE_STATE, "AUTOCAL: STARTING...");
    const uint32_t start = plat::tickCount();
    m_input.QVSetInputMode(QV_INPUT_GET_REG_MODE);
    if (QVStatus got = RegisterSetWithRetries(); got != QV_OK) {
        if (got == QV_NEW_CHIP_TYPE) return got;
        m_chip.QVDoSensorMasterReset(true);
        if (RegisterSetWithRetries() != QV_OK) return QV_FUNCTION_FAILED;
    } else {
        m_chip.QVDoSensorMasterReset(true);
    }

    const SavedDetect saved{m_chip.GetDetectDriveVoltage(), m_chip.GetDetectFrequency(), m_chip.GetDetectRefResist(),
                            m_chip.GetDetectThreshold(),    m_chip.GetDrive(false),      m_chip.GetFrequency(false)};
    m_chip.SetFrequency(saved.frequency);
    m_chip.SetDrive(saved.drive);
    m_chip.SetPhase(m_chip.GetDefaultPhase(saved.frequency));

    uint8_t threshold = 0;
    uint8_t resistor = 0;
    QVStatus status = QV_OK;
    if (!FindDetectTriggerPoint(threshold, resistor)) {
        Restore(saved);
        status = QV_FUNCTION_FAILED;
    } else if (m_input.QVIsFingerResting()) {
        // What tripped the detect may have been the finger.
        m_fingerResting = true;
        Log(QV_TRACE_WARNING, "AUTOCAL: Finger on the sensor! Restoring orig values...");
        Restore(saved);
        status = QV_FUNCTION_FAILED;
    } else if (!m_requested &&
               (std::abs(int(threshold) - int(saved.detectThreshold)) > kQVAutoCalMaxDrift ||
                resistor != saved.detectRefResist)) {
        Log(QV_TRACE_WARNING,
            "AUTOCAL: New Cap value > 10 from org value, or Res value changed! Restoring orig values...");
        Restore(saved);
        status = QV_FUNCTION_FAILED;
    } else {
        m_chip.SetFrequency(saved.frequency);
        m_chip.SetDrive(saved.drive);
    }

    m_elapsed = Elapsed(start, plat::tickCount(), m_chip.GetDetectThreshold());
    if (status == QV_OK) {
        Log(QV_TRACE_STATE, "AUTOCAL: SUCCESS. Elapsed Time/ Cal Point (Hex Ms) =", m_elapsed);
        // The chip puts them back after a reset of its own.
        m_chip.QVSetDetectRestoreValues(threshold, resistor);
    } else {
        Log(QV_TRACE_WARNING, "AUTOCAL: FAILURE. Elapsed Time/ Cal Point (Hex Ms) =", m_elapsed);
    }
    return status;
}

std::optional<bool> CQVAutoCal::Probe(uint8_t threshold, const char* failure, bool flush) {
    m_chip.SetDetectThreshold(threshold);
    if (m_input.QVGetNewRegisterSet(flush) != QV_OK) {
        Log(QV_TRACE_CRITICAL, Search(failure));
        return std::nullopt;
    }
    return m_chip.IsDetectTriggered() != 0;
}

bool CQVAutoCal::FindDetectTriggerPoint(uint8_t& threshold, uint8_t& resistor) {
    m_chip.QVSetDetectRefResistBits(kNormalResistor);
    const std::optional<bool> first = Probe(kFirstThreshold, "1st QVGetNewRegisterSet failed.", false);
    if (!first) return false;
    m_chip.SetDetectThreshold(kTopThreshold);
    if (!*first) {
        m_chip.QVSetDetectRefResistBits(kWeakResistor);
        Log(QV_TRACE_INFO, Search("Setting ref resistor to 6."));
    } else if (m_input.QVGetNewRegisterSet(true) != QV_OK) {
        Log(QV_TRACE_CRITICAL, Search("2nd QVGetNewRegisterSet failed."));
        return false;
    }
    if (!Probe(kTopThreshold, "3rd QVGetNewRegisterSet failed.", false)) return false;

    // Up by the step past a threshold that trips, down by half of it past
    // one that does not: ends on the highest that trips once the step has
    // run out.
    int current = kTopThreshold;
    int candidate = kTopThreshold;
    int step = kTopThreshold;
    for (int round = 0;; ++round) {
        if (candidate < 0 || candidate >= kThresholdLimit || round >= kQVAutoCalMaxRounds) {
            Log(QV_TRACE_CRITICAL, Search("Sensor won't free run!!!"));
            return false;
        }
        current = candidate;
        const std::optional<bool> trips = Probe(uint8_t(current), "4th QVGetNewRegisterSet failed.", false);
        if (!trips) return false;
        if (*trips) {
            if (step == 0) break;
            candidate = current + step + 1;
        } else {
            step /= 2;
            candidate = current - step - 1;
        }
    }
    Log(QV_TRACE_INFO, Search("Found trip point - "), uint32_t(current));
    return BackOff(uint8_t(current), threshold, resistor);
}

bool CQVAutoCal::BackOff(uint8_t tripPoint, uint8_t& threshold, uint8_t& resistor) {
    int value = tripPoint;
    for (int add : kBackOffSteps) {
        value += add;
        if (value >= kThresholdLimit) return false;
        const std::optional<bool> trips = Probe(uint8_t(value), "5th QVGetNewRegisterSet failed.", false);
        if (!trips) return false;
        if (!*trips) {
            threshold = uint8_t(value);
            resistor = m_chip.GetDetectRefResist();
            return true;
        }
    }
    Log(QV_TRACE_CRITICAL, Search("During backoff, Sensor won't stop free running!!!"));
    return false;
}
