#pragma once
// The sensor API: one CQVServicesMgr per sensor a client uses. QVCreate
// starts it, the public methods are called one at a time (a client that
// calls from several threads, its callbacks' among them, takes
// QVClientLock() around each call), QVClose ends it (the destructor calls
// QVClose too). The methods never touch the sensor themselves: they post a
// request and wait for its reply on the API result queue, with the platform
// clock's sleeps.
//
// Threads: the services thread routes every record between the managers
// and the client; the API callback thread hands events to the client's
// callback, the notification thread finger notices and database changes to
// the client's handler. The state words below are written by the client
// thread and the services thread and are atomic for that reason.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/api_records.h"
#include "core/apimsg.h"
#include "core/messages.h"
#include "core/ops_records.h"
#include "core/thread/client_lock.h"
#include "core/thread/qvthread.h"
#include "core/servicesmgr_factory.h"
#include "core/status.h"

class CQVImportExportImageItem;
class CQVKrypto;
class CQVMsgQueue;
class CQVPtrList;
class CQVSharedHeap;
class CQVSharedList;
struct QVThreadMsg;

enum QVTransactionState : int32_t {
    QV_TRANSACTION_CLOSED = 0,
    QV_TRANSACTION_IDLE = 1,
    QV_TRANSACTION_BEGIN_POSTED = 2,
    QV_TRANSACTION_ACQUIRING = 3,
    QV_TRANSACTION_ENROLLING = 4,
    QV_TRANSACTION_VALIDATING = 5,
    QV_TRANSACTION_IDENTIFYING = 6,
    QV_TRANSACTION_VERIFYING = 7,
};

// Manager state words.
enum QVManagerState : int32_t {
    QV_MANAGER_ENDED = 0,
    QV_MANAGER_RUNNING = 2,
    QV_MANAGER_STOP_REQUESTED = 3,
    QV_MANAGER_STOPPING = 4,
};

inline constexpr char kQVServerRunningEvent[] = "QuarrinServerRunningSignal";
inline constexpr char kQVSharedSensorContextHeapMutex[] = "QVSharedSensorContextHeapMutex";
inline constexpr uint32_t kQVImageItemExportBytes = kQVExportedItemBytes;

// Operating modes (QVSetOperatingMode).
inline constexpr uint32_t QV_MODE_FIXED_TEMPLATES = 1;
inline constexpr uint32_t QV_MODE_ADAPTIVE_TEMPLATES = 2;

class CQVServicesMgr {
public:
    // Without a factory, QVCreate uses the process's (QVGetManagerFactory).
    explicit CQVServicesMgr(QVManagerFactory* factory = nullptr);
    ~CQVServicesMgr();
    CQVServicesMgr(const CQVServicesMgr&) = delete;
    CQVServicesMgr& operator=(const CQVServicesMgr&) = delete;

    QVStatus QVCreate();
    // QV_OK, or QV_FUNCTION_FAILED at once when called from a callback:
    // the callback thread cannot stop itself.
    QVStatus QVClose();

    QVStatus QVGetNextSensorNameW(char16_t* name);
    QVStatus QVGetNextSensorName(char* name);
    QVStatus QVOpenSensorW(const char16_t* name, uint32_t accessMode);
    QVStatus QVOpenSensor(const char* name, uint32_t accessMode);
    QVStatus QVOpenSpecifiedSensor(QVOpenSensorRequest* request);
    QVStatus QVCloseSensor();
    QVStatus QVStoreSensorParams(const QVSensorParams* params);
    void QVAbortTransaction();
    // 1 while a finger is on the open sensor, as its last finger notice
    // said; 0 without one (also before the sensor has said anything).
    QVStatus QVGetFingerState(uint32_t* state);
    // The chip type and revision of the open sensor once its register set
    // has been applied; 0 before that and without a sensor.
    QVStatus QVGetChipType(uint32_t* chipType);

    QVStatus QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data);
    QVStatus QVEndAcquireImage(uint8_t* buffer);
    // The same, with the accepted frame's detail: `result->imageBuffer`
    // (may be null) receives the exported image.
    QVStatus QVEndAcquireImageEx(QVAcquireResult* result);
    // The sensor's LED pattern (4 bits). The sensor takes it only while
    // this client holds its focus: QV_FUNCTION_FAILED otherwise, and for a
    // closed sensor.
    QVStatus QVSetLEDState(uint32_t pattern);
    // 0: no spoof check; any other level checks each accepted frame for a
    // foil over the sensor, where the sensor's chip can tell.
    QVStatus QVSetSpoofLevel(uint16_t level);
    // What a match does to the template it matched: QV_MODE_FIXED_TEMPLATES
    // leaves it as it is, QV_MODE_ADAPTIVE_TEMPLATES (the default) lets the
    // matcher grow it where the matcher can.
    QVStatus QVGetOperatingMode(uint32_t* mode);
    QVStatus QVSetOperatingMode(uint32_t mode);
    // The finger notices and database changes of the open sensor and
    // database, outside transactions too, as events on a thread of their
    // own: `handler` (the same shape as a transaction's callback) gets each
    // and gives it back with QVReleaseMessage. A null handler ends them;
    // QV_FUNCTION_FAILED when called from the handler itself.
    QVStatus QVSetAsyncNotificationCallback(QVAPICallback handler, void* context);

    // Opens the main database of `path` (fewer than 260 characters; a
    // longer one is refused, never cut), access 1 shared or 2 exclusive,
    // `size` more heap bytes than the default, with the authentication
    // bytes when `authLength` is not 0.
    QVStatus QVOpenDatabaseW(const char16_t* path, uint16_t accessMode, uint32_t size, const uint8_t* auth,
                             uint32_t authLength);
    QVStatus QVOpenDatabase(const char* path, uint16_t accessMode, uint32_t size, const uint8_t* auth,
                            uint32_t authLength);
    QVStatus QVCloseDatabase();

    // The open database's users, fingers, BLOBs and templates. User ids are
    // 8-bit, at most 23 bytes (a longer one is refused, never cut); fingers
    // 1 to 10. Every buffer given is filled only when it holds the whole
    // answer: a smaller one gets QV_BUFFER_TOO_SMALL and is left as it was.
    // Without an open database: QV_DATABASE_NOT_OPEN.
    //
    // The size of a database planned for `users` users of `fingersPerUser`
    // fingers and `blobBytesPerUser` BLOB bytes, with `authBytes` bytes of
    // authentication data; 0 when it cannot be had.
    uint32_t QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                               uint32_t authBytes);
    // Every user, or null (no database open, out of memory). Given back with
    // QVReleaseUserList.
    QVUserList* QVGetListOfAllUsers();
    static void QVReleaseUserList(QVUserList* list);
    QVStatus QVDeleteUser(const char* userId);
    QVStatus QVDeleteAllUsers();
    QVStatus QVDeleteFinger(const char* userId, uint16_t finger);
    // `info->size` is sizeof(QVUserInfo).
    QVStatus QVGetUserInfo(const char* userId, QVUserInfo* info);
    QVStatus QVGetSizeOfBlobData(const char* userId, uint32_t* size);
    // Copies the user's BLOB (0 bytes when it has none); `size` (may be
    // null) receives its length.
    QVStatus QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size);
    // Replaces the user's BLOB; length 0 deletes it.
    QVStatus QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length);
    // The templates of one finger as one envelope: its size, the envelope
    // itself (`written`, may be null, receives its length), and an envelope
    // stored as the finger (QV_DB_FINGER_ALREADY_ENROLLED, nothing changed,
    // when the finger exists and `overwrite` is 0). The envelope's header
    // gives its length.
    QVStatus QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size);
    QVStatus QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                              uint32_t* written);
    QVStatus QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record, uint32_t overwrite);

    // Templates the client holds. Images are exported image items
    // (kQVExportedItemBytes, as QVEndAcquireImage gives them; null where a
    // size query may go without one); templates are enveloped, each as long
    // as its envelope header says. Sizes are 0 when they cannot be had.
    //
    // The enveloped size of the reference template of the sensor's matcher.
    uint32_t QVGetReferenceTemplateSize(const uint8_t* image);
    // The enveloped size of the small form of the image's matcher's
    // reference template (without an image: the largest reference template).
    uint32_t QVGetSmallTemplateSize(const uint8_t* image);
    QVStatus QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination, uint32_t destinationSize,
                                      uint32_t* written);
    // The enveloped size of the match template of the image (without one:
    // of the Vask matcher's).
    uint32_t QVGetMatchTemplateSize(const uint8_t* image);
    QVStatus QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                                  uint32_t* written);
    QVStatus QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params);
    // QV_MATCH or QV_NO_MATCH against the open database; `result` (its
    // image buffer unused) may be null.
    QVStatus QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result);
    // QV_MATCH or QV_NO_MATCH against `count` reference templates (1 to
    // 255); `result` and `updated` as for QVEndVerify.
    QVStatus QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates, uint32_t count,
                                   QVVerifyResult* result, QVTemplateBuffer* updated);
    // The fewest and the most touches an enrolment takes with the image's
    // matcher (without an image: the sensor's).
    QVStatus QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum);
    // The thresholds of every later match: the FAR or the FRR limit (in
    // 1/100 percent) as `params->useFar` says; `params->size` is
    // sizeof(QVMatchParams).
    QVStatus QVSetMatchParams(const QVMatchParams* params);

    // Enrols `finger` (1 to 10) and, with a user id (8-bit, at most 23
    // bytes; a longer one is refused, never cut), stores the template in
    // the open database. `templateSize` receives the size of the buffer the
    // end call fills. An enrolment takes as many touches as the sensor's
    // matcher needs, between its least and its most (QVGetEnrollMaxTouch:
    // 3 and 3 for the Vask and Combo matchers, 5 to 8 for M2): it ends as
    // soon as the template is good after the least. A `touchLimit` of 0 lets
    // it run to the matcher's most; any other value is the most touches it
    // may take, never fewer than the matcher's least.
    QVStatus QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                           uint16_t touchLimit, uint32_t* templateSize);
    // Fills the caller's buffers of `result` (each may be null) from the
    // end reply: the enveloped template and the exported image.
    QVStatus QVEndEnroll(QVEnrollResult* result);

    // Finds the finger among every user of the open database.
    QVStatus QVBeginIdentify(QVAPICallback callback, void* context);
    // Fills `result` (its image buffer may be null) from the end reply.
    QVStatus QVEndIdentify(QVIdentifyResult* result);
    // Matches the finger against the fingers of `userId` (8-bit, at most
    // 23 bytes; a longer one is refused, never cut).
    QVStatus QVBeginValidateID(QVAPICallback callback, void* context, const char* userId);
    QVStatus QVEndValidateID(QVValidateIDResult* result);
    // Matches the finger against `count` (at least 1) enveloped templates,
    // each as long as its envelope header says and at most
    // kQVEnvelopeMaxSize bytes; anything else is refused with
    // QV_INVALID_PARAMETER. The templates are copied: the caller's may go
    // once the call returns.
    QVStatus QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates, uint32_t count);
    // Fills `result` (its image buffer may be null) from the end reply, and
    // `updated` (may be null) with the template the matcher grew on a
    // match: a buffer too small for it receives nothing, and as bytes
    // written the size the template takes (more than the buffer's).
    // The result's own updatedTemplate gets the bytes written and quality.
    QVStatus QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated);

    uint32_t QVGetImageItemSize();
    QVStatus QVGetImageXYSizes(const void* item, int16_t* height, int16_t* width);
    uint32_t QVGetImagePixelBufferSize(const void* item);
    uint8_t* QVGetImagePixelPointer(void* item);
    QVStatus QVCopyImagePixels(uint8_t* destination, const void* item);

    // Polling mode: the next event, or null when none waits.
    QVAPIMsg* QVGetNextMessage();
    void QVReleaseMessage(QVAPIMsg* event);
    QVStatus QVCancelFTPXfer();

    int32_t QVGetTransactionState() const { return m_transactionState.load(); }
    // Taken by a client around each call it makes (see CQVClientLock).
    CQVClientLock& QVClientLock() { return m_clientLock; }

    struct Queues;  // the six queues; private to the implementation

private:
    friend struct CQVServicesMgrAccess;

    // Creation and shutdown.
    QVStatus QVCreateSensorContextMemory();
    // False when a thread did not end within kShutdownLimitMs.
    bool QVStopAllThreads();
    void QVDrainQueues();
    bool QVAllThreadsStopped() const;

    // The services thread and its handlers (1: free the record).
    static uint32_t ServicesThreadProc(void* self);
    void QVRouteMsg(QVThreadMsg* msg);
    void QVCheckPDCParams();
    void QVBeginTransaction(QVThreadMsg* msg);
    void QVEndTransaction(QVThreadMsg* msg);
    int32_t QVProcessAPIMessage(QVThreadMsg* msg);
    int32_t QVProcessSensorMessage(QVThreadMsg* msg);
    int32_t QVProcessOPSMessage(QVThreadMsg* msg);
    int32_t QVProcessDefaultMessage(QVThreadMsg* msg);
    void QVProcessNewImage(QVThreadMsg* msg);
    void QVProcessChipChange(QVThreadMsg* msg);
    void QVAbortAndFlush();
    void QVOpenSensorRequestDone(QVThreadMsg* msg, QVStatus status, const char* sent);
    QVStatus QVCreateSensor(const char16_t* name, uint32_t accessMode);
    QVStatus QVCreateSpecifiedSensor(QVOpenSensorRequest* request);
    QVStatus QVSendPDCParams();
    void QVDeleteSensorContext();

    // Client events.
    static uint32_t APITransactionCallbackThreadProc(void* self);
    QVAPIMsg* QVCreateAPIMsgFromThreadMsg(QVThreadMsg* msg);
    QVStatus QVCreateAPITransactionCallbackThread(QVAPICallback callback, void* context);
    QVStatus QVDestroyAPITransactionCallbackThread();
    static uint32_t AsyncNotificationThreadProc(void* self);
    bool QVOnAsyncNotificationThread() const;
    // Ends the notification thread (when one runs) and drops what waits for it.
    void QVStopAsyncNotifications();
    // The end of an acquisition, `detail` (may be null) receiving the frame's.
    QVStatus QVEndAcquire(const char* op, uint8_t* buffer, QVImageDetail* detail);
    void QVFlushAPIResultMsgQueue(QVMsgNumber number);
    void QVFlushAPITransactionMsgQueue(QVMsgNumber number);

    // Who decides what becomes of the begin a client waits for. The client
    // may give up while the services thread still waits for the sensor
    // focus or for the acknowledgement; one compare-and-swap on this word
    // settles every race. The services thread moves it from Waiting to
    // Forwarded before it passes the begin on, and from Forwarded to
    // Answered before it passes the acknowledgement on; the client, when its
    // wait runs out, moves Waiting or Forwarded to Abandoned. An abandoned
    // begin is dropped, or, once forwarded, aborted and its acknowledgement
    // dropped; then the word is None again.
    enum class BeginClaim : int32_t { None, Waiting, Forwarded, Answered, Abandoned };
    // Waits for the end reply `number` (its time-out record when none came,
    // after aborting the transaction).
    QVThreadMsg* QVAwaitEndReply(QVMsgNumber number);
    // Whether the caller runs on this manager's running callback thread.
    bool QVOnCallbackThread() const;
    // QV_OK when the client is in `transaction`; else why an End call is refused.
    QVStatus QVEndRefused(const char* op, int32_t transaction);
    // Posts a begin and waits for its acknowledgement: its status, or -127
    // when the wait ran out (and the begin then never runs or is aborted).
    // `data` (C heap) goes with the request and is freed wherever it ends;
    // `ackParameter` receives the acknowledgement's parameter.
    // With `keepData` the caller keeps `data` instead: it is never freed here.
    QVStatus QVAwaitBegin(QVMsgNumber request, int16_t status, uintptr_t parameter, QVMsgNumber ack,
                          void* data = nullptr, uintptr_t* ackParameter = nullptr, bool keepData = false);
    // The begin of a match transaction; takes `data` (C heap) in every case.
    QVStatus QVBeginMatch(const char* op, QVAPICallback callback, void* context, QVMsgNumber request,
                          QVMsgNumber ack, void* data);
    // The services thread's step on the awaited begin: false when its client
    // gave up (the word is cleared), true otherwise, also when no client
    // waits for it.
    bool QVAdvanceBegin(BeginClaim from, BeginClaim to);

    // A request and its reply: flushes stale replies of `reply`, posts, and
    // waits; the reply record (status -127 on time-out), or null.
    QVThreadMsg* QVTransact(CQVMsgQueue* queue, QVMsgNumber request, int16_t status, uintptr_t parameter,
                            void* data, QVMsgNumber reply, int32_t pollMs, int32_t limitMs);
    // An idle request whose block (C heap) the operations manager reads and
    // may write until it replies. With `freeOnReply` the block is freed here
    // once the reply came (else the manager frees it, or the caller reads it
    // first); a wait that ran out leaves it to the manager, which may still
    // use it. The reply, or null.
    QVThreadMsg* QVIdleRequest(QVMsgNumber request, int16_t status, uintptr_t parameter, void* block,
                               bool freeOnReply);
    // The same, freeing the block on the reply: the reply's status.
    QVStatus QVIdleStatus(QVMsgNumber request, int16_t status, uintptr_t parameter, void* block);
    // A size query about an exported image (or none): the size, or 0.
    uint32_t QVSizeQuery(QVMsgNumber request, const uint8_t* image);
    // A template built from `source` and written enveloped into the caller's
    // destination when it fits.
    QVStatus QVTemplateBuild(QVMsgNumber request, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t destinationSize, uint32_t* written);
    QVStatus QVNotInitialised(const char* operation) const;
    QVStatus QVReturn(const char* operation, QVStatus status) const;

    QVManagerFactory* m_factory;
    std::unique_ptr<CQVSharedHeap> m_pContextHeap;
    std::unique_ptr<CQVSharedList> m_pBlockList;
    // Made and deleted on the services thread; the lock covers the client
    // thread's own uses (QVStoreSensorParams) against that.
    std::unique_ptr<IQVSensorContext> m_pSensorContext;
    std::mutex m_contextLock;
    std::unique_ptr<QVThreadCtl> m_pServicesThread;
    std::unique_ptr<QVThreadCtl> m_pCallbackThread;
    std::unique_ptr<QVThreadCtl> m_pFingerStateThread;
    std::atomic<int32_t> m_transactionState{QV_TRANSACTION_CLOSED};
    std::atomic<bool> m_resultPending{false};
    // The transaction state a time-out ended, until an End call reports it
    // or the next begin; 0 for none.
    std::atomic<int32_t> m_timedOutTransaction{0};
    std::atomic<BeginClaim> m_beginClaim{BeginClaim::None};
    // When the services thread sent the current transaction's begin on
    // (plat::orderStamp): frames taken before it belong to no transaction.
    // Services thread only.
    uint64_t m_beginStamp = 0;
    std::atomic<bool> m_fingerOn{false};
    std::unique_ptr<IQVUpload> m_pUpload;
    std::atomic<bool> m_uploadExists{false};
    int16_t m_lastUploadStatus = QV_OK;
    bool m_initialised = false;
    // A close ran out of time with a thread still running: everything stays
    // for that thread, and only another close (which waits again) goes on.
    bool m_closeTimedOut = false;
    bool m_traceReference = false;
    bool m_itemCipherKeyed = false;
    std::unique_ptr<QVPDCParams> m_pSentPDCParams;
    std::unique_ptr<Queues> m_queues;
    std::unique_ptr<IQVManager> m_pSensorManager;
    std::atomic<int32_t> m_sensorManagerState{QV_MANAGER_ENDED};
    std::unique_ptr<IQVManager> m_pOpsManager;
    std::atomic<int32_t> m_opsManagerState{QV_MANAGER_ENDED};
    std::unique_ptr<IQVSensorContext> m_pNameContext;
    std::unique_ptr<CQVPtrList> m_pNameList;
    std::atomic<QVAPICallback> m_callback{nullptr};
    std::atomic<void*> m_callbackContext{nullptr};
    // The services thread fills the finger-state queue while this is set.
    std::atomic<bool> m_asyncNotification{false};
    std::atomic<QVAPICallback> m_asyncHandler{nullptr};
    std::atomic<void*> m_asyncContext{nullptr};
    std::atomic<uint32_t> m_operatingMode{QV_MODE_ADAPTIVE_TEMPLATES};
    CQVClientLock m_clientLock;
    // The copies of the latest verify begin's templates and the array of
    // them that the request carries. The operations manager reads them while
    // it handles the begin, so they are let go only once no begin is
    // claimed any more (a begin that timed out may still be read).
    std::vector<std::vector<uint8_t>> m_verifyCopies;
    std::vector<const uint8_t*> m_verifyRecords;
    std::unique_ptr<CQVImportExportImageItem> m_pImageItemExporter;
    std::unique_ptr<CQVKrypto> m_pImageItemKrypto;
};
