#pragma once
// The collaborators a services manager makes: the operations and sensor
// managers, the sensor context of an open sensor and the upload object. A
// factory makes them, so that the services manager does not depend on how
// they are built and can be driven by scripted stand-ins.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/api_records.h"
#include "core/status.h"

class CQVMsgQueue;
class CQVPtrList;
struct QVImageItem;
struct QVSensorParams;

// The queues a manager works on; they outlive the manager.
struct QVManagerQueues {
    CQVMsgQueue* control;
    CQVMsgQueue* sensor;
    CQVMsgQueue* services;
};

// An operations or sensor manager. Its constructor starts its thread, which
// reads its own queue (control or sensor) and posts to the services queue.
// It must answer its stop request (4138 / 2051) with its stopping notice
// (23 / 13) and then its exit request (4139 / 2052) with its stopped notice
// (24 / 14), after which its thread ends. The services manager deletes it
// after the stopped notice; the destructor joins the thread, and ends it
// first if it still runs (only when the services thread could not run the
// stop stages).
class IQVManager {
public:
    virtual ~IQVManager() = default;
};

// The services manager's view of one open sensor. Every call comes from the
// services thread, except QVStoreSensorParams and QVEnumSensorNames, which
// come from the client's thread; the object is deleted on the services
// thread (or by QVClose after that thread has ended).
class IQVSensorContext {
public:
    virtual ~IQVSensorContext() = default;

    virtual QVStatus QVOpenSensorByFriendlyName(const char16_t* name, uint32_t commType, uint32_t accessMode) = 0;
    // Opens the next free sensor of the request's transport and writes the
    // device opened into the request's name.
    virtual QVStatus QVOpenNextSensor(QVOpenSensorRequest* request) = 0;
    // Adds the friendly names of one transport's sensors at the head of
    // `names` in enumeration order: malloc'ed NUL-terminated wide texts, or
    // null for a sensor without a name. The caller frees them with free().
    virtual QVStatus QVEnumSensorNames(uint32_t commType, CQVPtrList* names) = 0;
    virtual QVStatus QVStoreSensorParams(const QVSensorParams* params) = 0;
    virtual QVStatus QVSetNewChipType(uint32_t chipRevision) = 0;
    // Waits until this client holds the sensor's focus, for as long as
    // `keepWaiting` answers true: then QV_OK; once it answers false the
    // client leaves the focus queue and QV_FUNCTION_FAILED is returned.
    // Holders and waiters whose thread no longer exists are removed (and
    // traced) while the focus is arbitrated, so that a crashed client never
    // blocks the others.
    virtual QVStatus QVAcquireSensorFocus(const std::function<bool()>& keepWaiting) = 0;
    // Whether another client opened the sensor exclusively: it keeps the
    // focus until it closes, so this client's transactions cannot run.
    virtual bool QVHeldExclusivelyElsewhere() = 0;

    // The shared block's data-collection settings, read and written under
    // the context heap's mutex; false without a block. `directory` is at
    // most kQVPDCDirectoryBytes with its NUL, or null to leave it.
    virtual bool QVGetPDCSettings(QVPDCParams* settings) = 0;
    virtual bool QVSetPDCSettings(uint32_t level, const char* directory) = 0;
    // Copies the item into the block's latest-image area under the mutex.
    virtual void QVStoreLatestImage(const QVImageItem* item) = 0;
    // The chip type of the sensor's parameters when a chip object and a
    // transport are attached and a register set has been applied; else 0.
    virtual uint32_t QVGetAppliedChipType() = 0;
};

// A running upload. Its thread posts 32 with 23 or -98 to the services queue
// when it ends; the destructor waits for that thread.
class IQVUpload {
public:
    virtual ~IQVUpload() = default;
    // 22 when the upload thread runs; any other result leaves no thread.
    virtual QVStatus QVBeginFTPXfer(const QVFTPRequest* request) = 0;
    virtual void QVGetFTPXferProgress(uint32_t* bytesSent, uint32_t* fileSize) = 0;
    virtual void QVCancelFTPXfer() = 0;
};

class QVManagerFactory {
public:
    virtual ~QVManagerFactory() = default;
    // Null when the manager cannot be made.
    virtual std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) = 0;
    virtual std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) = 0;
    virtual std::unique_ptr<IQVSensorContext> QVCreateSensorContext() = 0;
    virtual std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue* services) = 0;
};

// The process's factory, used by services managers made without one. The
// library that links the real managers installs it; it must outlive every
// services manager that uses it. Null: QVCreate fails with -126.
void QVSetManagerFactory(QVManagerFactory* factory);
QVManagerFactory* QVGetManagerFactory();
