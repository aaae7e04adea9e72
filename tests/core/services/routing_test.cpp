#include <cstring>
#include <functional>

#include "fixture.h"
#include "services/routing.h"

namespace svctest {
namespace {

using svc::Route;

TEST(ServicesRouting, EveryNumberRangeGoesToItsHandlerOrQueue) {
    struct Row {
        QVMsgNumber number;
        Route route;
    };
    const Row rows[] = {
        {0, Route::Default},         {1, Route::Default},          {2, Route::ApiRequest},    {10, Route::ApiRequest},
        {11, Route::Default},        {12, Route::Default},         {13, Route::SensorNotice}, {20, Route::SensorNotice},
        {21, Route::Default},        {23, Route::OpsNotice},       {26, Route::OpsNotice},    {27, Route::Default},
        {28, Route::Default},        {32, Route::Default},         {2048, Route::Default},    {2049, Route::ToSensor},
        {2073, Route::ToSensor},     {2074, Route::Default},       {4096, Route::Default},    {4097, Route::BeginRequest},
        {4101, Route::BeginRequest}, {4102, Route::ToControl},     {4144, Route::ToControl},  {4145, Route::Default},
        {6144, Route::Default},      {6145, Route::ToCallback},    {6156, Route::ToCallback}, {6157, Route::Default},
        {8192, Route::Default},      {10240, Route::Default},      {10241, Route::ToResult},  {10255, Route::ToResult},
        {10256, Route::DetachReply}, {10257, Route::BeginAck},     {10261, Route::BeginAck},  {10262, Route::EndReply},
        {10266, Route::EndReply},    {10267, Route::ToResult},     {10308, Route::ToResult},  {10309, Route::Default},
        {12288, Route::Default},     {12289, Route::ToFingerState}, {12291, Route::ToFingerState}, {12292, Route::Default},
    };
    for (const Row& row : rows) EXPECT_EQ(svc::QVRouteOf(row.number), row.route) << row.number;
}

TEST(ServicesRouting, TransactionsOfBeginsAcknowledgementsAndEndReplies) {
    const QVTransactionState order[] = {QV_TRANSACTION_ACQUIRING, QV_TRANSACTION_ENROLLING, QV_TRANSACTION_VALIDATING,
                                        QV_TRANSACTION_IDENTIFYING, QV_TRANSACTION_VERIFYING};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(svc::QVTransactionOf(static_cast<QVMsgNumber>(4097 + i)), order[i]);
        EXPECT_EQ(svc::QVTransactionOf(static_cast<QVMsgNumber>(10257 + i)), order[i]);
        EXPECT_EQ(svc::QVTransactionOf(static_cast<QVMsgNumber>(10262 + i)), order[i]);
        EXPECT_EQ(svc::QVBeginAckOf(static_cast<QVMsgNumber>(4097 + i)), 10257 + i);
        EXPECT_EQ(svc::QVDoneEventOf(static_cast<QVMsgNumber>(10262 + i)), 6145 + i);
    }
    EXPECT_EQ(svc::QVTransactionOf(10267), QV_TRANSACTION_CLOSED);
}

using ServicesRoutingThread = ServicesTest;

TEST_F(ServicesRoutingThread, ForwardedRecordsReachTheirQueue) {
    route(API_SEN_GET_LED_STATE);
    route(API_OPS_GET_USER_COUNT);
    route(SVC_API_FINGER_ON);
    route(SEN_API_GET_LED_STATE);
    route(OPS_API_GET_USER_COUNT);
    route(SVC_FST_FINGER_OFF);
    EXPECT_TRUE(factory.sensor->waitFor(API_SEN_GET_LED_STATE));
    EXPECT_TRUE(factory.ops->waitFor(API_OPS_GET_USER_COUNT));
    EXPECT_EQ(numbersIn(*q().apiCallback), (std::vector<QVMsgNumber>{SVC_API_FINGER_ON}));
    EXPECT_EQ(numbersIn(*q().apiResult), (std::vector<QVMsgNumber>{SEN_API_GET_LED_STATE, OPS_API_GET_USER_COUNT}));
    EXPECT_EQ(numbersIn(*q().fingerState), (std::vector<QVMsgNumber>{SVC_FST_FINGER_OFF}));
    clearClientQueues();
    while (QVThreadMsg* m = q().fingerState->QVGetMsg()) CQVMsgQueue::QVFreeMsg(m);
}

TEST_F(ServicesRoutingThread, BeginWithoutSensorIsAnsweredAtOnceWithFailure) {
    route(API_OPS_BEGIN_ENROLL);
    QVThreadMsg* ack = q().apiResult->QVGetMsg();
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->number, OPS_API_BEGIN_ENROLL);
    EXPECT_EQ(ack->status, QV_FUNCTION_FAILED);
    CQVMsgQueue::QVFreeMsg(ack);
    EXPECT_EQ(factory.context.focusCalls.load(), 0);
}

TEST_F(ServicesRoutingThread, AcknowledgementsAndDetachSetTheState) {
    open();
    struct Row {
        int32_t before;
        QVMsgNumber number;
        int16_t status;
        int32_t after;
    };
    const Row rows[] = {
        {QV_TRANSACTION_BEGIN_POSTED, OPS_API_BEGIN_ACQUIRE_IMAGE, QV_OK, QV_TRANSACTION_ACQUIRING},
        {QV_TRANSACTION_BEGIN_POSTED, OPS_API_BEGIN_VALIDATE_ID, QV_OK, QV_TRANSACTION_VALIDATING},
        {QV_TRANSACTION_BEGIN_POSTED, OPS_API_BEGIN_VERIFY, QV_OK, QV_TRANSACTION_VERIFYING},
        {QV_TRANSACTION_BEGIN_POSTED, OPS_API_BEGIN_ENROLL, QV_NO_IMAGE, QV_TRANSACTION_IDLE},
        {QV_TRANSACTION_IDLE, SEN_API_DETACH_FROM_SENSOR, QV_FUNCTION_FAILED, QV_TRANSACTION_IDLE},
        {QV_TRANSACTION_IDLE, SEN_API_DETACH_FROM_SENSOR, QV_OK, QV_TRANSACTION_CLOSED},
    };
    for (const Row& row : rows) {
        Access::setState(*mgr, row.before);
        route(row.number, row.status);
        EXPECT_EQ(mgr->QVGetTransactionState(), row.after) << row.number << " status " << row.status;
        EXPECT_EQ(numbersIn(*q().apiResult), std::vector<QVMsgNumber>{row.number});
        clearClientQueues();
    }
    // The detach reply deleted the context on the services thread.
    EXPECT_FALSE(Access::hasSensorContext(*mgr));
    EXPECT_EQ(factory.context.deleted.load(), 1);
}

TEST_F(ServicesRoutingThread, EndRepliesFollowTheTransactionState) {
    open();
    struct Row {
        int32_t state;
        QVMsgNumber reply;
        int16_t status;
        int32_t after;
        bool pending;
        std::vector<QVMsgNumber> result;
        std::vector<QVMsgNumber> events;
    };
    const std::vector<Row> rows = {
        {QV_TRANSACTION_ACQUIRING, OPS_API_END_ACQUIRE_IMAGE, QV_OK, QV_TRANSACTION_ACQUIRING, true, {10262}, {6145}},
        {QV_TRANSACTION_ACQUIRING, OPS_API_END_ACQUIRE_IMAGE, QV_TIMEOUT, QV_TRANSACTION_IDLE, false, {}, {6150}},
        {QV_TRANSACTION_ENROLLING, OPS_API_END_ENROLL, QV_OK, QV_TRANSACTION_ENROLLING, true, {10263}, {6146}},
        {QV_TRANSACTION_VALIDATING, OPS_API_END_VALIDATE_ID, QV_NO_MATCH, QV_TRANSACTION_VALIDATING, true, {10264}, {6147}},
        {QV_TRANSACTION_IDENTIFYING, OPS_API_END_IDENTIFY, QV_OK, QV_TRANSACTION_IDENTIFYING, true, {10265}, {6148}},
        {QV_TRANSACTION_VERIFYING, OPS_API_END_VERIFY, QV_TIMEOUT, QV_TRANSACTION_IDLE, false, {}, {6150}},
        // A reply of another transaction, or one that comes when idle, is dropped.
        {QV_TRANSACTION_IDLE, OPS_API_END_ENROLL, QV_OK, QV_TRANSACTION_IDLE, false, {}, {}},
        {QV_TRANSACTION_ACQUIRING, OPS_API_END_VERIFY, QV_OK, QV_TRANSACTION_ACQUIRING, false, {}, {}},
        {QV_TRANSACTION_ACQUIRING, OPS_API_END_ENROLL, QV_NO_IMAGE, QV_TRANSACTION_ACQUIRING, false, {}, {}},
    };
    for (const Row& row : rows) {
        Access::setState(*mgr, row.state);
        Access::setResultPending(*mgr, false);
        // Every reply that carries data carries what its rules free (ASan
        // reports a leak or a double free otherwise).
        void* data = nullptr;
        if (row.reply == OPS_API_END_ACQUIRE_IMAGE && row.status == QV_OK) {
            auto* reply = static_cast<QVAcquireImageReply*>(std::calloc(1, sizeof(QVAcquireImageReply)));
            reply->exportedItem = static_cast<uint8_t*>(std::malloc(kQVImageItemExportBytes));
            reply->exportedLength = kQVImageItemExportBytes;
            data = reply;
        } else if (row.reply == OPS_API_END_ENROLL && row.status == QV_OK) {
            auto* reply = static_cast<QVEnrollReply*>(std::calloc(1, sizeof(QVEnrollReply)));
            reply->envelopedTemplate = static_cast<uint8_t*>(std::malloc(64));
            reply->exportedImage = static_cast<uint8_t*>(std::malloc(kQVImageItemExportBytes));
            data = reply;
        } else if (row.reply == OPS_API_END_VALIDATE_ID || row.reply == OPS_API_END_IDENTIFY ||
                   row.reply == OPS_API_END_VERIFY) {
            data = fakes::newMatchEndRecord(row.reply);
        }
        route(row.reply, row.status, 0, data);
        SCOPED_TRACE(testing::Message() << row.reply << " in state " << row.state << " status " << row.status);
        EXPECT_EQ(mgr->QVGetTransactionState(), row.after);
        EXPECT_EQ(Access::resultPending(*mgr), row.pending);
        EXPECT_EQ(numbersIn(*q().apiResult), row.result);
        EXPECT_EQ(numbersIn(*q().apiCallback), row.events);
        clearClientQueues();
    }
}

// The client learns of a time-out from its event; an End it calls after
// that says time-out too, once, and only the End of that transaction.
TEST_F(ServicesRoutingThread, AnEndAfterATimeOutReportsTheTimeOut) {
    open();
    struct Row {
        int32_t state;
        QVMsgNumber reply;
        std::function<QVStatus()> end;
        std::function<QVStatus()> otherEnd;
    };
    const Row rows[] = {
        {QV_TRANSACTION_ENROLLING, OPS_API_END_ENROLL, [&] { return mgr->QVEndEnroll(nullptr); },
         [&] { return mgr->QVEndIdentify(nullptr); }},
        {QV_TRANSACTION_IDENTIFYING, OPS_API_END_IDENTIFY, [&] { return mgr->QVEndIdentify(nullptr); },
         [&] { return mgr->QVEndValidateID(nullptr); }},
        {QV_TRANSACTION_VALIDATING, OPS_API_END_VALIDATE_ID, [&] { return mgr->QVEndValidateID(nullptr); },
         [&] { return mgr->QVEndEnroll(nullptr); }},
        {QV_TRANSACTION_ACQUIRING, OPS_API_END_ACQUIRE_IMAGE, [&] { return mgr->QVEndAcquireImage(nullptr); },
         [&] { return mgr->QVEndEnroll(nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        Access::setState(*mgr, row.state);
        route(row.reply, QV_TIMEOUT);
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
        EXPECT_EQ(row.otherEnd(), QV_FUNCTION_FAILED);
        EXPECT_EQ(row.end(), QV_TIMEOUT);
        EXPECT_EQ(row.end(), QV_FUNCTION_FAILED);
        clearClientQueues();
    }
}

}  // namespace
}  // namespace svctest
