#pragma once
// Auto-calibration of the finger detect: finds the highest detect threshold
// at which the empty sensor still free-runs (detects a finger that is not
// there) and backs off from it until the detect stays quiet. Built on the
// sensor thread's stack for one calibration step.
//
// A scheduled calibration only accepts a result close to the threshold it
// had (within kQVAutoCalMaxDrift, same resistor): a finger resting on the
// sensor or a fault would otherwise move the detect far away unnoticed. A
// requested one accepts any result.
#include <cstdint>
#include <optional>
#include <string>

#include "core/krypto.h"
#include "core/status.h"

class CQVBaseFingerprintChip;
class CQVSensorInput;

inline constexpr int kQVAutoCalMaxDrift = 10;
inline constexpr char kQVAutoCalLogName[] = "AutoCalLog.txt";
// Past this size the log moves aside to "AutoCalLog1.txt".
inline constexpr uint64_t kQVAutoCalLogBytes = 1048576;
// The search halves its step each time the detect stays quiet and never
// needs more than about 15 rounds; a sensor that answers inconsistently
// could keep it going, so it is stopped after this many.
inline constexpr int kQVAutoCalMaxRounds = 32;

class CQVAutoCal {
public:
    // `requested`: the sensor context's calibration request flag. From
    // data-collection level 1 every message also goes to "AutoCalLog.txt" in
    // `logDirectory` (which ends with its separator), scrambled.
    CQVAutoCal(CQVBaseFingerprintChip& chip, CQVSensorInput& input, bool requested, uint32_t logLevel = 0,
               const char* logDirectory = nullptr);

    // 0; -101 when another chip type answered; -127 otherwise, the detect
    // settings as they were.
    QVStatus ProcessAutoCalibrate();
    // True when a trip point was found: the first threshold above it at
    // which the detect is quiet, with the chip's reference resistor.
    bool FindDetectTriggerPoint(uint8_t& threshold, uint8_t& resistor);

    // The last run found a finger on the sensor at its end, so its result
    // was undone: the trip point may have been the finger's.
    bool fingerResting() const { return m_fingerResting; }
    // The last run's (duration in ms << 16) | detect threshold.
    uint32_t elapsed() const { return m_elapsed; }
    static uint32_t Elapsed(uint32_t startTick, uint32_t endTick, uint8_t threshold);

private:
    // In the order they are saved.
    struct SavedDetect {
        uint8_t detectDriveVoltage;
        uint8_t detectFrequency;
        uint8_t detectRefResist;
        uint8_t detectThreshold;
        uint8_t drive;
        uint8_t frequency;
    };

    QVStatus RegisterSetWithRetries();
    void Restore(const SavedDetect& saved);
    bool BackOff(uint8_t tripPoint, uint8_t& threshold, uint8_t& resistor);
    // Sets the threshold and reads whether the detect trips; none (and
    // `failure` logged) when no register set came.
    std::optional<bool> Probe(uint8_t threshold, const char* failure, bool flush);
    void Log(uint32_t level, const std::string& message);
    void Log(uint32_t level, const std::string& message, uint32_t value);
    void AppendToFile(const char* line);

    CQVBaseFingerprintChip& m_chip;
    CQVSensorInput& m_input;
    bool m_requested;
    uint32_t m_logLevel;
    std::string m_logDirectory;
    CQVKrypto m_krypto;
    uint32_t m_elapsed = 0;
    bool m_fingerResting = false;
};
