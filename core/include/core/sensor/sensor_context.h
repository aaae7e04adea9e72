#pragma once
// One client's use of one sensor: its own transport and chip object, and its
// view of the sensor's block in the shared heap "QVSharedSensorContextHeap",
// which every client of the sensor, in every process, shares (access mode,
// clients, focus queue and holder, parameters, the latest image).
//
// Threads: the context is made, opened, closed and deleted on one thread (a
// manager's services thread), whose id is the context's owner id in the
// focus queue and holder; that thread must outlive the context's open.
// QVArbitrateSensorFocus and QVReleaseSensorFocus may also come from the
// sensor thread of the same manager.
//
// Locking: every access to the block list, a block's clients, open count,
// access mode, focus words and parameters holds the context heap's mutex.
// The focus is never waited for with that mutex held. A holder, waiter or
// client whose thread or process no longer exists is removed (and traced)
// whenever the block is worked on under the mutex, so a crashed client never
// blocks the others. When the mutex comes to us abandoned (its owner died in
// the middle of an update), every block is checked before it is used again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/thread/qvthread.h"
#include "core/sensor/sensor_block.h"
#include "core/sensor/sensor_devices.h"
#include "core/servicesmgr_factory.h"

class CQVSharedHeap;
class CQVSharedList;
class CQVSharedMsgQueue;

// The outcome of a requested access mode against a block's mode.
struct QVSensorAccess {
    QVStatus status;      // 0, QV_SENSOR_ACCESS_DENIED or QV_FUNCTION_FAILED
    int32_t mode;         // the block's mode once the request is counted in
    const char* refusal;  // the warning traced for a refusal, else null
};
QVSensorAccess QVCheckSensorAccess(uint32_t requested, int32_t blockMode);

// The chip family of a chip type (its revision byte ignored); none for a
// type this stack knows no chip for.
std::optional<QVChipFamily> QVChipFamilyOf(uint32_t chipType);

// QVArbitrateSensorFocus results.
enum : QVStatus {
    QV_FOCUS_GIVEN_UP = 14,  // this client held the focus and another waits
    QV_FOCUS_ELSEWHERE = 15,
    QV_FOCUS_TAKEN = 16,
};

class CQVSensorContext : public IQVSensorContext {
public:
    // `devices` makes the transports and chips and outlives the context.
    // Reads the "RemoteSensor" switch once.
    explicit CQVSensorContext(QVSensorDeviceFactory* devices);
    // Gives up the focus, releases the block (the last client stores the
    // parameters and powers the sensor off), deletes the chip, closes the
    // transport without powering off and deletes it.
    ~CQVSensorContext() override;
    CQVSensorContext(const CQVSensorContext&) = delete;
    CQVSensorContext& operator=(const CQVSensorContext&) = delete;

    QVStatus QVOpenSensorByFriendlyName(const char16_t* name, uint32_t commType, uint32_t accessMode) override;
    QVStatus QVOpenNextSensor(QVOpenSensorRequest* request) override;
    QVStatus QVEnumSensorNames(uint32_t commType, CQVPtrList* names) override;
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override;
    QVStatus QVSetNewChipType(uint32_t chipType) override;
    QVStatus QVAcquireSensorFocus(const std::function<bool()>& keepWaiting) override;
    // Waits for the focus without a limit.
    QVStatus QVAcquireSensorFocus() { return QVAcquireSensorFocus([] { return true; }); }
    bool QVHeldExclusivelyElsewhere() override;
    bool QVGetPDCSettings(QVPDCParams* settings) override;
    bool QVSetPDCSettings(uint32_t level, const char* directory) override;
    void QVStoreLatestImage(const QVImageItem* item) override;
    uint32_t QVGetAppliedChipType() override;

    // Once per sensor-thread cycle: 0 holding with nobody else waiting;
    // QV_FOCUS_GIVEN_UP; QV_FOCUS_ELSEWHERE; QV_FOCUS_TAKEN. A client that
    // opened the sensor exclusively keeps the focus until it lets go.
    QVStatus QVArbitrateSensorFocus();
    void QVReleaseSensorFocus();

    // The requested mode against this context's block; with `commit` an
    // allowed request counts this client in. -127 without a block.
    QVStatus QVValidateSensorAccess(uint32_t accessMode, bool commit);

    // The gain-control monitor heap "QVSharedAGCMonitorHeap" with the
    // monitor queue and/or the working-image queue: 0; -127 without a
    // transport or with neither flag; -126 when the heap cannot be made.
    QVStatus QVCreateAGCMonitorMemory(bool monitor, bool workingImages);
    CQVSharedMsgQueue* QVGetAGCMonitorQueue() const { return m_pAGCMonitorQueue.get(); }
    CQVSharedHeap* QVGetAGCMonitorHeap() const { return m_pAGCMonitorHeap.get(); }
    CQVSharedMsgQueue* QVGetWorkingImageQueue() const { return m_pWorkingImageQueue.get(); }

    // The defaults of a new sensor; the friendly name and the control record
    // are left as they are.
    static void QVSetDefaultSensorParams(QVSensorParams& params);

    // 2 or more makes every open use the capture-file simulator.
    void QVSetSimulatorSelector(uint32_t selector) { m_simulatorSelector = selector; }
    bool QVRemoteSensor() const { return m_remoteSensor != 0; }

    QVSensorContextBlock* QVGetBlock() const { return m_pBlock; }
    IQVCommIO* QVGetCommIO() const { return m_pHWCommIO.get(); }
    IQVFingerprintChip* QVGetChip() const { return m_pChip.get(); }
    CQVSharedHeap* QVGetContextHeap() const { return m_pContextHeap.get(); }
    uint32_t QVOwnerId() const { return m_ownerId; }
    bool QVHoldsFocus() const { return m_focusHeld.load(); }

private:
    QVStatus QVAttachContextHeap();
    bool QVLockBlocks();
    void QVUnlockBlocks();
    void QVCheckBlocksAfterAbandon();

    QVSensorContextBlock* QVFindOpenSensor(const char16_t* name);
    QVSensorContextBlock* AllocateNewSensorMemBlock(uint32_t accessMode);
    void QVReleaseSensorMemBlock();
    void QVFreeBlock(QVSensorContextBlock* block);
    bool QVAddClient(QVSensorContextBlock* block, uint32_t accessMode);
    void QVRemoveEndedClients(QVSensorContextBlock* block);
    void QVRecountClients(QVSensorContextBlock* block);
    void QVRemoveEndedFocusOwners();
    // Takes this client's entry out of the focus queue; the heap mutex is held.
    void QVLeaveFocusQueue();
    bool QVOtherClientWaits() const;

    QVStatus QVCreateCommIO(QVCommKind kind);
    void QVDeleteCommIO(bool close);
    QVStatus QVCreateFingerprintChip();
    // False when the block that existed has a control record of another build.
    bool QVCheckControlRecord(bool existed, bool nextSensor, const char* operation);
    void QVResetControlArea();
    bool QVTakeReloadMark();
    void QVJoinBlock(QVSensorContextBlock* block);

    QVSensorDeviceFactory* m_devices;
    std::unique_ptr<IQVFingerprintChip> m_pChip;
    std::unique_ptr<IQVCommIO> m_pHWCommIO;
    QVSensorContextBlock* m_pBlock = nullptr;
    std::unique_ptr<CQVSharedHeap> m_pContextHeap;
    std::unique_ptr<CQVSharedList> m_pBlockList;
    std::unique_ptr<CQVSharedList> m_pFocusQueue;
    std::unique_ptr<CQVSharedHeap> m_pAGCMonitorHeap;
    std::unique_ptr<CQVSharedMsgQueue> m_pAGCMonitorQueue;
    std::unique_ptr<CQVSharedMsgQueue> m_pWorkingImageQueue;
    QVHANDLE m_hBlockMutex = nullptr;
    const uint32_t m_ownerId;
    uint32_t m_accessMode = 0;
    std::atomic<bool> m_focusHeld{false};
    bool m_opened = false;
    bool m_openedByName = false;
    uint32_t m_remoteSensor = 0;
    uint32_t m_simulatorSelector = 0;
};
