#pragma once
// The operations manager: one per services manager. Its thread reads the
// control queue, runs the transactions and the requests that need no finger,
// posts replies and events to the services queue and requests to the sensor
// queue, and forwards records that were posted to it by mistake.
//
// Everything below is touched by the operations thread alone, except the
// thread control block; other threads reach the manager only through its
// queue. All working values are members, so several managers (one per
// sensor) run side by side in one process.
//
// Stop and exit: the services manager posts SVC_OPS_STOP_MANAGER, which is
// answered with OPS_SVC_MGR_STOPPING; from then on every request except
// SVC_OPS_EXIT_MANAGER is dropped without a reply; SVC_OPS_EXIT_MANAGER is
// answered with OPS_SVC_MGR_STOPPED and the thread ends.
#include <cstdint>
#include <memory>
#include <string>

#include "core/imageitem/image_item.h"
#include "core/messages.h"
#include "core/ops/ops_parts.h"
#include "core/ops_records.h"
#include "core/ops/ops_settings.h"
#include "core/thread/qvthread.h"
#include "core/servicesmgr_factory.h"
#include "core/status.h"

class CQVIdleRequests;
class CQVImportExportImageItem;
class CQVKrypto;
class CQVMsgQueue;
class CQVRegistryKey;
struct QVThreadMsg;

enum QVOpsMode : uint16_t {
    QV_OPS_MODE_IDLE = 0,
    QV_OPS_MODE_ENROLL = 1,
    QV_OPS_MODE_VERIFY = 2,
    QV_OPS_MODE_IDENTIFY = 3,
    QV_OPS_MODE_VALIDATE_ID = 4,
    QV_OPS_MODE_ACQUIRE_IMAGE = 5,
    QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG = 6,
    QV_OPS_MODE_SPOOF_CHECK_WAIT = 7,
};

// Queue idleness after which a transaction ends with QV_TIMEOUT. The acquire
// limit applies only while it waits for a spoof answer.
inline constexpr uint32_t kQVOpsAcquireInactivityLimitMs = 30000;
inline constexpr uint32_t kQVOpsEnrollInactivityLimitMs = 60000;
inline constexpr uint32_t kQVOpsMatchInactivityLimitMs = 10000;
// The finger wait between enrol views counts from the view request.
inline constexpr uint32_t kQVOpsFingerWaitLimitMs = 60000;
// An empty poll sleeps this long and adds it to the inactivity counter.
inline constexpr uint32_t kQVOpsPollMs = 10;
inline constexpr uint32_t kQVOpsManagerKeyId = 0x51D0C3A7;
inline constexpr uint16_t kQVOpsWorkBufferCount = 4;
inline constexpr char kQVOpsRegistryPath[] = "Software\\Quorvanel\\Norvik\\OPS";
// A spoof answer that has not come this long after the request ends the transaction.
inline constexpr uint32_t kQVOpsSpoofAnswerLimitMs = 10000;

// The API result number of a client request to the operations manager; 0
// for a request without one.
QVMsgNumber QVOpsReplyNumber(QVMsgNumber request);

// The inactivity limit a transaction of `mode` sets when it begins; 0 for
// modes without one.
uint32_t QVOpsInactivityLimit(uint16_t mode);

// Takes the user id of an enrol request (a record of kQVUserIdChars wide
// characters) whole into `userId`, or refuses it with QV_DB_INVALID_USER_ID:
// 1 to 23 characters, well-formed, whose 8-bit form fits as many bytes.
QVStatus QVCheckEnrollUserId(const char16_t* record, char16_t (&userId)[kQVUserIdChars]);

class CQVOpsManager final : public IQVManager {
public:
    enum class Threading {
        OwnThread,  // the constructor starts MainThreadProc
        Pumped,     // no thread: the owner calls QVPumpOnce (tests)
    };

    // Without a parts factory, the stand-ins on the process's clock.
    CQVOpsManager(const QVManagerQueues& queues, QVOpsPartsFactory* parts = nullptr,
                  Threading threading = Threading::OwnThread);
    // Ends the thread first when it still runs (only when the stop stages
    // could not run).
    ~CQVOpsManager() override;
    CQVOpsManager(const CQVOpsManager&) = delete;
    CQVOpsManager& operator=(const CQVOpsManager&) = delete;

    static uint32_t MainThreadProc(void* self);
    // One pass of the thread loop: one record, or one empty poll with its
    // checks. False once the loop has to end.
    bool QVPumpOnce();

    int32_t QVThreadState() const { return m_thread.state.load(); }

    // Frees the data of the requests whose data the sender allocated for the
    // receiver and sets the field to null; every other record's data stays
    // with its sender.
    static void QVFreeMessageData(QVThreadMsg* msg);

    // Frame tests of the transactions (the thresholds are the registry's).
    void QVReadOpsSettings();
    const QVOpsSettings& QVSettings() const { return m_settings; }
    // Core class and core offsets from the image centre; the quality is left.
    void QVSetImageDetail(QVImageDetail* detail, int32_t coreColumn, int32_t coreRow, uint16_t width,
                          uint16_t height);
    // 1 good, 0 not; writes the class tag (NUL-terminated, cut to tagChars)
    // and, for a frame without a core, the prompt type.
    int32_t QVClassifyImage(uint16_t mode, const IQVImageSegmenter* segmenter, uint16_t& promptType, char16_t* tag,
                            uint32_t tagChars);
    int32_t QVEarlyOutQualityAchieved(const QVImageQuality& quality);
    void QVSendMoistPct(int16_t stability, int16_t badBlockPct, int16_t dampPct, uint8_t phase, uint8_t frequency);
    // The frame gate: whether a frame is analysed at all, and whether the
    // matcher runs on an analysed one (which includes the wait for a punt).
    bool QVFrameAnalysed(const QVImageItem& item) const;
    bool QVMatcherMayRun(const QVImageItem& item, int16_t badBlockPct);

    // Gain control and the spoof check.
    void QVBeginAGCTransaction();
    void QVRequestAGCPunt(const QVImageItem& item);
    // 1 while the frame is from before the requested punt (not to be used).
    int32_t QVWaitForAGCPunt(const QVImageItem& item);
    enum class QVPuntStep { Continue, Punted, GiveUp };
    // After each matcher evaluation of a transaction: counts it against the
    // punt limit, asks for the one punt of the transaction when the count
    // reaches the limit (only while `qualityBelowEarlyOut` in enrol and
    // match), and gives up when it reaches the limit after the punt.
    QVPuntStep QVCountMatcherEvaluation(int16_t& evaluations, const QVImageItem& item, bool qualityBelowEarlyOut);
    // Forgets the punt of the previous transaction or enrol view.
    void QVResetAGCPunt() { m_agcPuntRequested = false; }
    // Asks for a spoof check of the frame the caller copied into the saved item.
    void QVSpoofCheck(uint32_t sensorFrameNumber);

private:
    friend struct CQVOpsManagerAccess;
    friend class CQVIdleRequests;

    int32_t QVProcessMessage(QVThreadMsg* msg);
    // 1 when the request was one of those every mode honours (and is done).
    bool QVProcessAnyModeMessage(QVThreadMsg* msg, int32_t& result);
    void QVFinishOpsTransaction(QVMsgNumber reply, QVStatus status, uintptr_t parameter, void* record,
                                QVThreadMsg* reuse);
    void QVCheckInactivity();
    void QVTimeOut(QVMsgNumber reply, const char* text);
    void QVCloseVerifyDatabase();
    // Sets the transaction mode and the inactivity limit it begins with.
    void QVEnterMode(uint16_t mode);

    // Mode handlers (1: the thread frees the record).
    int32_t QVIdle(QVThreadMsg* msg);
    // The requests that need no finger; false for any other record.
    bool QVServeIdleRequest(QVThreadMsg* msg);
    int32_t QVEnroll(QVThreadMsg* msg);
    int32_t QVMatch(QVThreadMsg* msg);
    int32_t QVAcquireImage(QVThreadMsg* msg);
    // The acquire begin request in idle mode.
    void QVBeginAcquireImage(QVThreadMsg* msg);
    // 1: the thread frees the record; 0: it went out with the end reply.
    int32_t QVAcquireImageFrame(QVThreadMsg* msg);
    int32_t QVAcquireSpoofAnswer(QVThreadMsg* msg);
    // Posts the end reply on `reuse`; takes `item` (C heap) in every case.
    void QVFinishAcquireImageTransaction(QVStatus status, QVImageItem* item, const QVImageDetail& detail,
                                         QVThreadMsg* reuse);
    // A C-heap buffer of the export size holding `item` exported; freed on failure.
    QVStatus QVExportImageItem(uint8_t** out, QVImageItem* item, uint32_t* outLength, bool watermark);
    // The enrol begin request in idle mode.
    void QVBeginEnroll(QVThreadMsg* msg);
    // 1: the thread frees the record; 0: it went out with the end reply.
    int32_t QVEnrollFrame(QVThreadMsg* msg);
    // Ends the view and asks for the next touch.
    void QVNextView();
    // Stores the template the matcher grew for the matched user and finger.
    void QVStoreGrownTemplate();
    // The view after which an enrolment ends without a good template.
    uint16_t QVEnrollLastView() const;
    // Stores the final template when `good` and a user was named; the
    // store's status, QV_OK when nothing was to be stored.
    QVStatus QVSaveEnrollData(bool good);
    // Posts the end reply on `reuse` and frees its image item.
    void QVFinishEnroll(QVThreadMsg* reuse);
    // The end reply record of a good template, or the failure.
    QVStatus QVBuildEnrollReply(QVEnrollReply** out);
    // The match transactions: the three begin requests in idle mode, one
    // frame, the spoof answer, and the end reply.
    void QVBeginVerify(QVThreadMsg* msg);
    void QVBeginIdentify(QVThreadMsg* msg);
    void QVBeginValidateID(QVThreadMsg* msg);
    // Resets the match state, asks for the finger and acknowledges `msg`.
    void QVInitMatchData(QVMsgNumber reply, QVThreadMsg* msg);
    int32_t QVMatchFrame(QVThreadMsg* msg);
    int32_t QVMatchSpoofAnswer(QVThreadMsg* msg);
    void QVUpdateBestFrame(const QVImageQuality& quality);
    // Posts the end reply; a record only for QV_MATCH and QV_NO_MATCH, with
    // `item` (not taken) exported as the image.
    void QVEndMatch(QVStatus status, const QVMatchDetail& detail, QVImageItem* item);
    int32_t QVWaitForFingerOnMsg(QVThreadMsg* msg);
    int32_t QVSpoofCheckWait(QVThreadMsg* msg);
    // True when `msg` is a spoof answer that must not reach a handler: one
    // that answers an earlier request than the one being waited for, or
    // arrives when none is awaited.
    bool QVDropStaleSpoofAnswer(const QVThreadMsg* msg);

    // The choice of adapter; null when none fits or it is missing.
    CQVBaseMatcher* QVGetMatcher(QVMatcherKind kind) const;
    CQVBaseMatcher* QVGetSensorMatcher(uint32_t chipRevision);
    CQVBaseMatcher* QVGetImageMatcher(const QVImageItem* item);
    CQVBaseMatcher* QVGetMatchTemplateMatcher(uint32_t type);
    CQVBaseMatcher* QVGetReferenceTemplateMatcher(uint32_t type);
    // That of the image's adapter; without an image or an adapter, that of
    // the M2 adapter (0 when it is missing).
    uint16_t QVGetReferenceTemplateSize(const QVImageItem* item);
    // That adapter's size, else the M2 adapter's.
    uint16_t QVGetMaxReferenceTemplateSize(CQVBaseMatcher* matcher);

    // Puts `length` bytes of template data of `type` as the one item of a
    // container and seals it into `destination` (room for `capacity`).
    // QV_FUNCTION_FAILED without an envelope or for data no container holds;
    // the envelope's status otherwise.
    QVStatus QVGetExportDataFromRecord(const uint8_t* data, uint32_t length, uint32_t type, uint8_t* destination,
                                       uint32_t capacity, uint32_t* written);
    // Opens the `envelopedLength` bytes of an enveloped template (old records
    // too) and copies its first item into `buffer` (room for `capacity`).
    // QV_FUNCTION_FAILED without an envelope or an item; QV_BUFFER_TOO_SMALL;
    // QV_OUT_OF_MEMORY; the envelope's status otherwise.
    QVStatus QVGetRecordFromImportData(const uint8_t* enveloped, uint32_t envelopedLength, uint8_t* buffer,
                                       uint32_t capacity, uint32_t* type, uint32_t* length);

    // Posting that never loses a record: a record the queue refuses is freed.
    void QVPostServices(QVThreadMsg* msg);
    void QVPostNewServices(QVMsgNumber number, QVStatus status, uintptr_t parameter, void* data);
    void QVEndSensorTransaction();

    CQVMsgQueue* m_pControlQueue;
    CQVMsgQueue* m_pSensorQueue;
    CQVMsgQueue* m_pServicesQueue;
    QVThreadCtl m_thread;
    std::unique_ptr<QVOpsPartsFactory> m_ownParts;
    QVOpsPartsFactory* m_parts;
    plat::Clock& m_clock;

    std::unique_ptr<CQVBaseMatcher> m_pM2Matcher;
    std::unique_ptr<CQVBaseMatcher> m_pVaskMatcher;
    std::unique_ptr<CQVBaseMatcher> m_pComboMatcher;
    CQVBaseMatcher* m_pSensorMatcher = nullptr;
    CQVBaseMatcher* m_pCurrentMatcher = nullptr;

    std::unique_ptr<IQVDatabase> m_pMainDatabase;
    std::unique_ptr<IQVDatabase> m_pVerifyDatabase;
    bool m_mainDatabaseOpen = false;
    bool m_verifyDatabaseLoaded = false;

    std::unique_ptr<uint8_t[]> m_workBuffers[kQVOpsWorkBufferCount];
    uint16_t m_workBufferSize = 0;

    QVMatchParams m_matchParams{sizeof(QVMatchParams), 100, 0, 1};

    std::unique_ptr<CQVKrypto> m_pKrypto;
    std::unique_ptr<IQVRecordEnvelope> m_pEnvelope;
    std::unique_ptr<CQVImportExportImageItem> m_pImportExport;
    std::unique_ptr<CQVBasePDC> m_pPDC;
    std::unique_ptr<CQVRegistryKey> m_pRegistry;

    uint16_t m_agcPuntLimit = 2;
    bool m_agcPuntRequested = false;
    uint16_t m_savedAgcPuntCount = 0;
    uint16_t m_spoofLevel = 0;
    // Spoof requests the sensor manager has not answered yet. It answers
    // each once, in order, and an answer carries no request identity: only
    // the answer that brings this back to 0 is the current request's.
    uint16_t m_spoofAnswersOwed = 0;
    QVOpsSettings m_settings;
    uint16_t m_templateUpdate = 1;

    uint16_t m_mode = QV_OPS_MODE_IDLE;
    uint16_t m_savedMode = QV_OPS_MODE_IDLE;
    uint32_t m_inactivityMs = 0;
    uint32_t m_inactivityLimitMs = 0;

    uint16_t m_viewCount = 0;
    // Views added by template updates since the last update without a previous template.
    uint16_t m_updateViewCount = 0;
    // The data-collection transaction id of the template-update series.
    std::string m_updateSeriesTid;
    uint16_t m_frameCount = 0;
    uint32_t m_viewRequestTick = 0;
    uint32_t m_spoofCheckTick = 0;
    uint32_t m_lastAcquisitionTick = 0;
    // Until the first acquisition ends there is no last-acquisition time to compare.
    bool m_acquiredBefore = false;

    char m_transactionTag[8] = {};
    std::unique_ptr<uint8_t[]> m_pSavedImage;

    // Working values of the running transaction: members, not process-wide,
    // because several managers may share a process.
    QVImageDetail m_imageDetail{sizeof(QVImageDetail), 0, 0, QV_NO_CORE, 0, 0};
    int16_t m_matcherEvals = 0;

    // The enrolment: who and which finger, whether to store, the best frame
    // of the view (its image in the saved item), the template being built,
    // the image the adapter took for it and the prompt of the next view.
    char16_t m_enrollUserId[kQVUserIdChars] = {};
    uint16_t m_enrollFinger = 0;
    // The most touches the client allows this enrolment; 0: the matcher's.
    uint16_t m_enrollTouchLimit = 0;
    bool m_storeEnrollment = false;
    QVEnrollViewRecord m_bestView{};
    QVEnrollViewRecord m_finalView{};
    std::unique_ptr<uint8_t[]> m_pEnrollImage;
    uint16_t m_promptType = 0;

    // The match: whom a validation asks for, what the latest search found,
    // the best frame so far, the transaction's match detail and the
    // template a verify search grew (in the fourth work buffer).
    char16_t m_validationUserId[kQVUserIdChars] = {};
    QVFindUserResult m_matchResult{};
    int32_t m_bestFrame = -1;
    uint16_t m_bestScore = 0;
    QVImageDetail m_bestDetail{};
    QVMatchDetail m_matchDetail{};
    QVStatus m_matchStatus = QV_BAD_IMAGE;
    QVTemplateTarget m_updatedTemplate{};
};

// The real operations manager for a services manager's factory; null when
// it cannot be made.
std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues, QVOpsPartsFactory* parts = nullptr);
