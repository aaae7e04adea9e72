// Construction, QVCreate and the staged shutdown of QVClose.
#include "core/servicesmgr.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/etrace.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"
#include "core/heap/ptrlist.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/named_event.h"
#include "queues.h"
#include "tuning.h"

using namespace svc;

namespace {

// The services managers whose threads may run. A process that exits with one
// still open has it closed by an exit handler: registered after the trace
// channel, the clock and the platform's tables were made, it runs before
// they are destroyed, so no thread of the stack ever uses them afterwards.
struct OpenManagers {
    std::mutex lock;
    std::vector<CQVServicesMgr*> managers;
    bool handlerRegistered = false;
};

// Never destroyed: the exit handler and late closes still need it.
OpenManagers& openManagers() {
    static auto* const open = new OpenManagers;
    return *open;
}

// Set on the thread that runs the exit handler. A process may exit from a
// callback: its callback thread then closes the managers, and since exit()
// never returns to that thread, the close does not wait for it to end.
thread_local bool t_exiting = false;

void closeOpenManagersAtExit() {
    OpenManagers& open = openManagers();
    t_exiting = true;
    for (;;) {
        CQVServicesMgr* manager = nullptr;
        {
            std::lock_guard guard(open.lock);
            if (open.managers.empty()) return;
            manager = open.managers.back();
            open.managers.pop_back();
        }
        manager->QVClose();
    }
}

void addOpenManager(CQVServicesMgr* manager) {
    OpenManagers& open = openManagers();
    std::lock_guard guard(open.lock);
    if (std::find(open.managers.begin(), open.managers.end(), manager) == open.managers.end())
        open.managers.push_back(manager);
    if (!open.handlerRegistered) open.handlerRegistered = std::atexit(closeOpenManagersAtExit) == 0;
}

void removeOpenManager(CQVServicesMgr* manager) {
    OpenManagers& open = openManagers();
    std::lock_guard guard(open.lock);
    open.managers.erase(std::remove(open.managers.begin(), open.managers.end(), manager), open.managers.end());
}

}  // namespace

CQVServicesMgr::CQVServicesMgr(QVManagerFactory* factory)
    : m_factory(factory),
      m_pServicesThread(std::make_unique<QVThreadCtl>()),
      m_pCallbackThread(std::make_unique<QVThreadCtl>()),
      m_pFingerStateThread(std::make_unique<QVThreadCtl>()),
      m_pImageItemKrypto(std::make_unique<CQVKrypto>()) {
    m_pImageItemExporter = std::make_unique<CQVImportExportImageItem>(m_pImageItemKrypto.get());
}

// A client that never called QVClose still gets every thread ended.
CQVServicesMgr::~CQVServicesMgr() {
    if (QVClose() != QV_TIMEOUT) return;
    // A thread of this manager still runs: what it works with is left to it
    // for good rather than freed under it.
    static auto* const leftToThreads = new std::vector<std::shared_ptr<void>>;
    const auto leave = [](auto& owned) {
        if (owned) leftToThreads->push_back(std::shared_ptr<void>(std::move(owned)));
    };
    leave(m_pSensorManager);
    leave(m_pOpsManager);
    leave(m_queues);
    leave(m_pServicesThread);
    leave(m_pCallbackThread);
    leave(m_pFingerStateThread);
    leave(m_pSensorContext);
    leave(m_pUpload);
    leave(m_pContextHeap);
    leave(m_pBlockList);
    leave(m_pImageItemExporter);
    leave(m_pImageItemKrypto);
    leave(m_pSentPDCParams);
}

QVStatus CQVServicesMgr::QVCreate() {
    if (m_initialised) return QV_OK;
    // A closed object keeps no thread blocks; it is not made again, nor is
    // one whose close left a thread running.
    if (!m_pServicesThread || m_closeTimedOut) return QV_INITALIZE_FAILED;

    // Probed without creating it: two managers starting at the same moment
    // must not take each other's probe for the other server.
    if (plat::namedEventExists(kQVServerRunningEvent)) {
        plat::showMessageBox({.caption = "Norvik - ERROR",
                              .text = "QLServer is runnning!!\nCan't run with QLServer.\nExiting...",
                              .buttons = plat::MessageButtons::Ok});
        return QV_FUNCTION_FAILED;
    }

    if (!m_traceReference) {
        if (!QVCreateETrace()) return QV_INITALIZE_FAILED;
        m_traceReference = true;
    }

    // Without the item cipher every image would be dropped later, one by
    // one: a key file that cannot be had fails the start instead.
    if (!m_itemCipherKeyed) {
        uint32_t keyId = plat::tickCount();
        if (m_pImageItemKrypto->QVSetKey(&keyId) != QV_OK) {
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_FATAL, "%s",
                           "QVServices: the item cipher cannot be keyed (see the key file report), returning: "
                           "QV_INITALIZE_FAILED");
            return QV_INITALIZE_FAILED;
        }
        m_itemCipherKeyed = true;
    }

    if (!m_queues) {
        m_queues = std::make_unique<Queues>();
        m_queues->control = std::make_unique<CQVMsgQueue>(kQVControlMsgQueueMutex);
        m_queues->sensor = std::make_unique<CQVMsgQueue>(kQVSensorMsgQueueMutex);
        m_queues->services = std::make_unique<CQVMsgQueue>(kQVServicesMsgQueueMutex);
        m_queues->apiResult = std::make_unique<CQVMsgQueue>(kQVAPIResultMsgQueueMutex);
        m_queues->apiCallback = std::make_unique<CQVMsgQueue>(kQVAPICallbackMsgQueueMutex);
        m_queues->fingerState = std::make_unique<CQVMsgQueue>(kQVAPIFingerStateMsgQueueMutex);
    }
    for (CQVMsgQueue* q : {m_queues->control.get(), m_queues->sensor.get(), m_queues->services.get(),
                           m_queues->apiResult.get(), m_queues->apiCallback.get(), m_queues->fingerState.get()}) {
        if (!q->QVIsValid()) {
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s",
                           "QVServices: create queue's failed, returning: QV_INITALIZE_FAILED");
            return QV_INITALIZE_FAILED;
        }
    }

    // Each manager counts as running from the moment its thread exists, so
    // that QVClose stops it even when a later step fails.
    addOpenManager(this);
    QVManagerFactory* factory = m_factory ? m_factory : QVGetManagerFactory();
    const QVManagerQueues managerQueues{m_queues->control.get(), m_queues->sensor.get(), m_queues->services.get()};
    if (factory && !m_pOpsManager) {
        m_pOpsManager = factory->QVCreateOpsManager(managerQueues);
        if (m_pOpsManager) m_opsManagerState = QV_MANAGER_RUNNING;
    }
    if (factory && !m_pSensorManager) {
        m_pSensorManager = factory->QVCreateSensorManager(managerQueues);
        if (m_pSensorManager) m_sensorManagerState = QV_MANAGER_RUNNING;
    }
    if (!m_pOpsManager || !m_pSensorManager) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s",
                       "QVServices: create managers failed, returning: QV_INITALIZE_FAILED");
        return QV_INITALIZE_FAILED;
    }

    if (m_pServicesThread->state.load() != QV_THREAD_RUNNING &&
        QVStartThread(ServicesThreadProc, m_pServicesThread.get(), this, kThreadPriority) != 1)
        return QV_INITALIZE_FAILED;

    if (QVCreateSensorContextMemory() != QV_OK) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_FATAL, "%s",
                       "QVServices: Failed to create our Sensor Context memory.");
        return QV_INITALIZE_FAILED;
    }

    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_API_RESULT, "%s", "QVServices: Initialization successfully completed.");
    m_initialised = true;
    return QV_OK;
}

QVStatus CQVServicesMgr::QVCreateSensorContextMemory() {
    if (m_pContextHeap) return QV_OK;
    auto heap = std::make_unique<CQVSharedHeap>();
    if (heap->QVCreateSharedMemory(kQVSharedSensorContextHeap, kQVSharedSensorContextHeapSize,
                                   kQVSharedSensorContextHeapRoot, kQVSharedSensorContextHeapMutex, false) != QV_OK) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_FATAL, "%s",
                       "CQVServicesMgr::QVCreateSensorContextMemory(): Failed to create our Sensor Context memory!");
        return QV_FUNCTION_FAILED;
    }
    // The root holds the list's head and tail offsets, so every process
    // walks the same list; a new heap's root is zero, an empty list.
    if (!heap->QVLockHeap()) return QV_FUNCTION_FAILED;
    m_pBlockList = std::make_unique<CQVSharedList>(heap->QVMemory(), heap.get());
    heap->QVUnlockHeap();
    m_pContextHeap = std::move(heap);
    return QV_OK;
}

bool CQVServicesMgr::QVAllThreadsStopped() const {
    return m_sensorManagerState.load() == QV_MANAGER_ENDED && m_opsManagerState.load() == QV_MANAGER_ENDED &&
           m_pCallbackThread->state.load() == QV_THREAD_ENDED && m_pFingerStateThread->state.load() == QV_THREAD_ENDED;
}

namespace {

// Polls until `done` or until kShutdownLimitMs have passed since `start`;
// false when the time ran out first.
template <class Done>
bool pollUntil(uint32_t start, Done done) {
    while (!done()) {
        if (plat::tickCount() - start >= kShutdownLimitMs) return done();
        plat::sleepMs(kShutdownPollMs);
    }
    return true;
}

}  // namespace

bool CQVServicesMgr::QVStopAllThreads() {
    QVThreadCtl& services = *m_pServicesThread;
    if (services.state.load() == QV_THREAD_ENDED && (m_pOpsManager || m_pSensorManager) &&
        !QVAllThreadsStopped()) {
        // A failed QVCreate may leave managers running without a services
        // thread; the stop stages need that thread, so it runs for them.
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s",
                       "CQVServicesMgr::QVClose(): starting the services thread to stop the managers.");
        QVStartThread(ServicesThreadProc, &services, this, kThreadPriority);
    }
    bool ended = true;
    uint32_t stop = plat::tickCount();  // the threads' time starts with the stop request
    // After a close that ran out of time the services thread may be still
    // finishing: the stages run again, each asking only what is left.
    if (services.state.load() != QV_THREAD_ENDED) {
        if (m_initialised) {
            QVAbortTransaction();
            QVCloseSensor();
            if (m_uploadExists.load()) {
                QVCancelFTPXfer();
                const uint32_t cancel = plat::tickCount();
                while (m_uploadExists.load() && plat::tickCount() - cancel < kCancelLimitMs)
                    plat::sleepMs(kShutdownPollMs);
            }
        }
        stop = plat::tickCount();
        m_queues->services->QVPostNewMsg(SVC_SVC_STOP_MANAGERS, 0, 0, nullptr);
        ended = pollUntil(stop, [&] { return services.state.load() != QV_THREAD_RUNNING; });
        for (auto* word : {&m_sensorManagerState, &m_opsManagerState}) {
            ended = pollUntil(stop, [&] {
                const int32_t s = word->load();
                return s != QV_MANAGER_RUNNING && s != QV_MANAGER_STOP_REQUESTED;
            }) && ended;
        }
        m_queues->services->QVPostNewMsg(SVC_SVC_EXIT_MANAGERS, 0, 0, nullptr);
        ended = pollUntil(stop, [&] { return m_sensorManagerState.load() == QV_MANAGER_ENDED; }) && ended;
        ended = pollUntil(stop, [&] { return m_opsManagerState.load() == QV_MANAGER_ENDED; }) && ended;
    }
    // The client's code on these threads may be waiting for the client lock.
    m_asyncNotification = false;
    const CQVClientLock::Released released(m_clientLock);
    for (QVThreadCtl* worker : {m_pCallbackThread.get(), m_pFingerStateThread.get()}) {
        // The process exits on this thread: it never comes back to the
        // stack, so it counts as ended (and its handle stays with it).
        if (worker == m_pCallbackThread.get() && QVOnCallbackThread()) {
            static auto* const exiting = new std::vector<QVHANDLE>;
            exiting->push_back(worker->handle);
            worker->state = QV_THREAD_ENDED;
            worker->handle = nullptr;
            continue;
        }
        if (worker->state.load() == QV_THREAD_RUNNING) worker->state = QV_THREAD_END_NOW;
        if (!pollUntil(stop, [&] { return worker->state.load() == QV_THREAD_ENDED; })) {
            ended = false;
            continue;  // its handle stays: the thread may still run
        }
        QVCloseHandle(worker->handle);
        worker->handle = nullptr;
    }
    if (!pollUntil(stop, [&] { return services.state.load() == QV_THREAD_ENDED; })) return false;
    plat::sleepMs(kShutdownPollMs);
    QVCloseHandle(services.handle);
    services.handle = nullptr;
    return ended;
}

void CQVServicesMgr::QVDrainQueues() {
    if (!m_queues) return;
    for (CQVMsgQueue* q : {m_queues->services.get(), m_queues->control.get(), m_queues->sensor.get(),
                           m_queues->fingerState.get()}) {
        while (QVThreadMsg* msg = q->QVGetMsg()) QVFreeStrandedMsg(msg);
    }
    QVFlushAPITransactionMsgQueue(0);
    QVFlushAPIResultMsgQueue(0);
}

QVStatus CQVServicesMgr::QVClose() {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s", "CQVServicesMgr::QVClose() - Enter.");
    if (!m_pServicesThread) return QV_OK;
    // The callback threads cannot stop themselves: a close from a callback
    // would wait for ever for its thread to end.
    if ((QVOnCallbackThread() || QVOnAsyncNotificationThread()) && !t_exiting) {
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "%s",
                       "CQVServicesMgr::QVClose(): called from the callback thread, returning: QV_FUNCTION_FAILED");
        return QV_FUNCTION_FAILED;
    }
    removeOpenManager(this);

    if (m_queues) {
        if (!QVStopAllThreads()) {
            // Whatever a running thread may touch stays, so that it never
            // works on freed memory; a later close waits for it again.
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_FATAL, "%s",
                           "CQVServicesMgr::QVClose(): a thread did not end in time, returning: QV_TIMEOUT");
            m_initialised = false;
            m_closeTimedOut = true;
            // Still open for a later close; the exit handler does not come
            // back to it, or it would wait again and again.
            if (!t_exiting) addOpenManager(this);
            return QV_TIMEOUT;
        }
        QVDrainQueues();
    }
    m_closeTimedOut = false;
    m_pSensorManager.reset();
    m_pOpsManager.reset();
    m_pUpload.reset();
    m_uploadExists = false;
    m_queues.reset();

    if (m_pNameList) {
        while (!m_pNameList->IsEmpty()) std::free(m_pNameList->RemoveHead());
    }
    m_pNameList.reset();
    m_pNameContext.reset();
    m_pSensorContext.reset();
    m_pBlockList.reset();
    m_pContextHeap.reset();  // the shared memory stays for the other processes

    m_transactionState = QV_TRANSACTION_CLOSED;
    m_resultPending = false;
    m_pServicesThread.reset();
    m_pCallbackThread.reset();
    m_pFingerStateThread.reset();
    m_pImageItemExporter.reset();
    m_pImageItemKrypto.reset();
    m_pSentPDCParams.reset();

    if (m_traceReference) {
        QVReleaseETrace();
        m_traceReference = false;
    }
    m_initialised = false;
    return QV_OK;
}
