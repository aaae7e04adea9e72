#pragma once
// Scripted stand-ins for the services manager's collaborators. The manager
// fakes follow the stop/exit protocol (optionally late), log every record
// they receive and answer requests from a script; the sensor context fake
// answers from fields a test sets.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/queue/msgqueue.h"
#include "core/servicesmgr.h"
#include "core/servicesmgr_factory.h"

namespace fakes {

// Shared order of protocol steps across both managers ("sensor:2051", ...).
class EventLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> entries_;
};

struct Received {
    QVMsgNumber number;
    int16_t status;
    uintptr_t parameter;
};

// Answers a request: returns true when it posted its reply itself. It owns
// nothing of the record; the fake frees it afterwards.
using Answer = std::function<void(const QVThreadMsg& request, CQVMsgQueue& services)>;

class FakeManager final : public IQVManager {
public:
    enum class Kind { Sensor, Ops };
    // While `holdExit` is set the manager sits on its exit request: a
    // manager thread that does not end.
    FakeManager(Kind kind, const QVManagerQueues& queues, EventLog* log, std::chrono::milliseconds ackDelay,
                std::map<QVMsgNumber, Answer> script, const std::atomic<bool>* holdExit = nullptr);
    ~FakeManager() override;

    std::vector<Received> received() const;
    // Waits (real time, bounded) until a record of `number` has come.
    bool waitFor(QVMsgNumber number, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    bool threadEnded() const { return ended_.load(); }

private:
    void run();
    void handle(QVThreadMsg* msg);

    Kind kind_;
    QVManagerQueues queues_;
    EventLog* log_;
    std::chrono::milliseconds ackDelay_;
    std::map<QVMsgNumber, Answer> script_;
    const std::atomic<bool>* holdExit_;
    mutable std::mutex m_;
    std::vector<Received> received_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class FakeSensorContext final : public IQVSensorContext {
public:
    struct Script {
        std::atomic<QVStatus> openStatus{QV_OK};
        std::atomic<bool> serialFindsNone{false};  // serial opens answer QV_COMM_ERROR
        std::atomic<int> openCalls{0};
        std::atomic<bool> openBlocked{false};  // opens wait while set
        std::atomic<int> focusCalls{0};
        std::atomic<bool> focusBlocked{false};  // QVAcquireSensorFocus waits while set
        // Cleared, the wait goes on after its client gave up, as a focus
        // that comes late does.
        std::atomic<bool> focusHeedsGiveUp{true};
        std::atomic<bool> heldExclusivelyElsewhere{false};
        std::atomic<QVStatus> chipChangeStatus{QV_OK};
        std::atomic<int> deleted{0};
        std::vector<const char16_t*> usbNames;  // in enumeration order; null = unnamed
        std::vector<const char16_t*> serialNames;
        std::mutex m;
        QVPDCParams pdc{};
        bool hasBlock = true;
        std::vector<uint8_t> latestImage;
        uint32_t chipType = 0;
    };
    explicit FakeSensorContext(Script& script) : s_(script) {}
    ~FakeSensorContext() override { ++s_.deleted; }

    QVStatus QVOpenSensorByFriendlyName(const char16_t*, uint32_t, uint32_t) override;
    QVStatus QVOpenNextSensor(QVOpenSensorRequest* request) override;
    QVStatus QVEnumSensorNames(uint32_t commType, CQVPtrList* names) override;
    QVStatus QVStoreSensorParams(const QVSensorParams*) override { return QV_OK; }
    QVStatus QVSetNewChipType(uint32_t) override { return s_.chipChangeStatus.load(); }
    QVStatus QVAcquireSensorFocus(const std::function<bool()>& keepWaiting) override;
    bool QVHeldExclusivelyElsewhere() override;
    bool QVGetPDCSettings(QVPDCParams* settings) override;
    bool QVSetPDCSettings(uint32_t level, const char* directory) override;
    void QVStoreLatestImage(const QVImageItem* item) override;
    uint32_t QVGetAppliedChipType() override { return s_.chipType; }

private:
    Script& s_;
};

class FakeUpload final : public IQVUpload {
public:
    QVStatus QVBeginFTPXfer(const QVFTPRequest*) override { return QV_FTP_XFER_STARTED; }
    void QVGetFTPXferProgress(uint32_t* sent, uint32_t* size) override {
        *sent = 10;
        *size = 100;
    }
    void QVCancelFTPXfer() override {}
};

// Makes the fakes and keeps pointers to the managers it made.
class Factory final : public QVManagerFactory {
public:
    std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) override;
    std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) override;
    std::unique_ptr<IQVSensorContext> QVCreateSensorContext() override;
    std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue*) override { return std::make_unique<FakeUpload>(); }

    bool failOps = false;
    bool failSensor = false;
    std::chrono::milliseconds sensorAckDelay{0};
    std::chrono::milliseconds opsAckDelay{0};
    std::atomic<bool> holdOpsExit{false};
    std::map<QVMsgNumber, Answer> opsScript = defaultOpsScript();
    std::map<QVMsgNumber, Answer> sensorScript = defaultSensorScript();
    FakeSensorContext::Script context;
    EventLog log;
    FakeManager* ops = nullptr;
    FakeManager* sensor = nullptr;

    static std::map<QVMsgNumber, Answer> defaultOpsScript();
    static std::map<QVMsgNumber, Answer> defaultSensorScript();
};

// Answers with a new reply record {number, status}.
Answer replyWith(QVMsgNumber number, QVStatus status);

// A sound raw image item of rows x columns with the given stability code,
// from the C heap, in a block of the export size (so that, with its type
// changed, it stands for an exported item too).
QVImageItem* newImageItem(int16_t stability, uint16_t rows = 8, uint16_t columns = 8, uint8_t fill = 0xAA);

// The record an identify, validate or verify end reply carries, from the C
// heap as the operations manager builds it: it owns an exported image and,
// for verify, an updated template.
void* newMatchEndRecord(QVMsgNumber number);

}  // namespace fakes
