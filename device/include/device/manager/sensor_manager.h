#pragma once
// The sensor manager of one services manager and its sensor thread.
//
// The thread serves the sensor queue and, once the services thread has
// attached an open sensor (2049), drives it in cycles of 5 ms: it verifies
// the chip, turns the block's finger word into finger-on and finger-off
// notices, keeps the 30-minute calibration schedule, runs one step of the
// input stream, carries out a holding client's raw reads and writes and
// reopens a transport that went down, every 100 ms, until it comes back.
//
// Threads: only the sensor thread runs the manager's code; every other
// thread reaches it through the sensor queue, whose records the thread owns
// once taken. The shared block's words (hold flag, staged registers,
// calibration request, finger word) are single atomic words, because other
// processes' sensor threads use them too; the focus arbitration of the
// sensor context decides which process drives the hardware in a cycle.
//
// What the owner must keep: the three queues outlive the manager; the
// attached context stays open until the detach (2054) has been answered or
// the thread has ended. The thread ends through the stop hand-shake: 2051 is
// answered with 13 and leaves only 2052 served, which is answered with 14
// and ends the loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/api_records.h"
#include "core/thread/qvthread.h"
#include "core/thread/qvthreadmsg.h"
#include "core/servicesmgr_factory.h"
#include "core/status.h"
#include "device/input/sensor_input.h"

class CQVBaseCommIO;
class CQVBaseFingerprintChip;
class CQVImagePipeline;
class CQVMsgQueue;
class CQVOSKeyBoardHook;
class CQVSensorContext;
struct QVSensorContextBlock;

// The record of a raw read (2058): lives with the client until the reply.
struct QVRawReadRequest {
    uint8_t* buffer;
    uint16_t byteCount;
    uint16_t* received;  // bytes read, 0 when the read failed
    uint16_t timeoutMs;
};

// The record of a raw write (2059).
struct QVRawWriteRequest {
    const uint8_t* buffer;
    uint16_t length;
};

// Runs one calibration of the attached chip; 0 when it succeeded.
using QVCalibrationStep =
    std::function<QVStatus(CQVSensorInput& input, CQVBaseFingerprintChip& chip, CQVBaseCommIO& transport)>;

// What the thread builds its input stream with.
struct QVSensorManagerParts {
    QVGainControlFactory gainControls;  // empty: the stream runs without one
    QVCalibrationStep calibrate;        // empty: a due calibration fails
    std::string keyboardHookLibrary;    // absolute path; empty: the monitor finds none
};

inline constexpr uint32_t kQVSensorCycleMs = 5;
inline constexpr uint32_t kQVReopenIntervalMs = 100;
// FILETIME units (100 ns).
inline constexpr uint64_t kQVFileTimeMinute = 600000000ull;
inline constexpr uint64_t kQVCalibrationPeriod = 30 * kQVFileTimeMinute;
inline constexpr uint64_t kQVCalibrationPostponeAge = 29 * kQVFileTimeMinute;
inline constexpr uint32_t kQVInitialBackOffMinutes = 5;
// Failed calibrations in a row that the health test takes as invalid registers.
inline constexpr uint32_t kQVMaxFailedCalibrations = 2;

class CQVSensorManager final : public IQVManager, private IQVSensorInputOwner {
public:
    enum class Threading {
        OwnThread,  // the constructor starts SensorThreadMain
        Pumped,     // no thread: the owner calls QVRunCycle (tests)
    };

    CQVSensorManager(const QVManagerQueues& queues, QVSensorManagerParts parts = {},
                     Threading threading = Threading::OwnThread);
    // Ends the thread first when it still runs (only when the stop stages
    // could not run), then detaches.
    ~CQVSensorManager() override;
    CQVSensorManager(const CQVSensorManager&) = delete;
    CQVSensorManager& operator=(const CQVSensorManager&) = delete;

    static uint32_t SensorThreadMain(void* self);
    // One cycle of the thread, its closing sleep included. False once the
    // loop has to end.
    bool QVRunCycle();

    void QVDispatchMsg(QVThreadMsg* msg);
    // 1 when the dispatcher is to free the record, 0 when it was re-used.
    int QVProcessSensorMsg(QVThreadMsg* msg);
    static void QVFreeMsgData(QVThreadMsg* msg);
    int QVShouldWeCalibrateNow();
    int QVTestDeviceHealth(uint32_t failedCalibrations);
    void QVApplyQueuedRawRequests();
    void QVDetachSensor();
    // The cycle's finger step: a change of the block's finger word gives a
    // finger-on or finger-off notice; a lift may postpone the calibration.
    void QVFingerEdge();
    bool QVIsChipVerified() const { return m_chipReady; }

    int32_t QVThreadState() const { return m_thread.state.load(); }
    bool QVIsAttached() const { return m_pContext != nullptr; }
    bool QVFocusHeld() const { return m_focusHeld; }
    uint32_t QVBackOffMinutes() const { return m_backOffMinutes; }
    uint32_t QVFailedCalibrations() const { return m_failedCalibrations; }
    CQVSensorInput* QVGetInput() const { return m_pInput.get(); }
    CQVOSKeyBoardHook* QVGetKeyboardHook() const { return m_pKeyboardHook.get(); }

private:
    bool QVIsChipReady() const override { return m_chipReady; }

    void QVAttach(QVThreadMsg* msg);
    void QVChipCheck();
    void QVDriveSensor();
    void QVRunCalibration();
    void QVStep();
    void QVReopen();
    void QVAnswerPendingRaw(QVStatus status);
    void QVReply(QVThreadMsg* msg, QVMsgNumber number, QVStatus status);
    bool QVHeld() const;
    bool QVSetLEDPattern(uint8_t pattern);
    bool QVCommRunning() const;
    QVStatus QVArbitrate();

    QVThreadCtl m_thread;
    CQVBaseFingerprintChip* m_pChip = nullptr;
    CQVMsgQueue* m_pOpsQueue;
    CQVMsgQueue* m_pSensorQueue;
    CQVMsgQueue* m_pServicesQueue;
    CQVSensorContext* m_pContext = nullptr;
    CQVBaseCommIO* m_pCommIO = nullptr;
    std::unique_ptr<CQVImagePipeline> m_pPipeline;
    std::unique_ptr<CQVSensorInput> m_pInput;
    std::unique_ptr<CQVOSKeyBoardHook> m_pKeyboardHook;
    uint32_t m_lastFingerState = 0;
    // The last input step read a block of a touch's stream.
    bool m_touchInProgress = false;
    uint32_t m_inputStepWord = 0;
    QVSensorContextBlock* m_pBlock = nullptr;
    uint32_t m_backOffMinutes = kQVInitialBackOffMinutes;
    bool m_focusHeld = false;
    bool m_attached = false;
    bool m_chipReady = false;
    QVThreadMsg* m_pPendingRead = nullptr;
    QVThreadMsg* m_pPendingWrite = nullptr;
    uint32_t m_pdcLevel = 0;
    char m_pdcDirectory[kQVPDCDirectoryBytes] = {};
    uint32_t m_failedCalibrations = 0;
    QVSensorManagerParts m_parts;
};
