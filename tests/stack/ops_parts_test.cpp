// The operations manager as this stack builds it serves the idle requests
// with its real database and envelope.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/database/db_context.h"
#include "ops/idle_records.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "stack/manager_factory.h"

namespace {

TEST(StackOpsParts, TheManagerOpensAndUsesARealDatabase) {
    CQVMsgQueue control{kQVControlMsgQueueMutex}, sensor{kQVSensorMsgQueueMutex}, services{kQVServicesMsgQueueMutex};
    CQVStackOpsParts parts;
    CQVOpsManager manager({&control, &sensor, &services}, &parts, CQVOpsManager::Threading::Pumped);
    const auto send = [&](QVMsgNumber number, uintptr_t parameter, void* data) {
        EXPECT_EQ(control.QVPostNewMsg(number, 0, parameter, data), QV_OK);
        manager.QVPumpOnce();
        QVThreadMsg* reply = services.QVGetMsg();
        if (!reply) return QVStatus{-32768};
        const QVStatus status = reply->status;
        CQVMsgQueue::QVFreeMsg(reply);
        return status;
    };
    auto* record = static_cast<QVOpenDatabaseRecord*>(std::calloc(1, sizeof(QVOpenDatabaseRecord)));
    std::u16string(u"C:\\Data\\Stack.qvd").copy(record->path, kQVDatabasePathChars - 1);
    record->accessMode = QV_DB_ACCESS_SHARED;
    ASSERT_EQ(send(API_OPS_OPEN_DATABASE, sizeof(QVOpenDatabaseRecord), record), QV_OK);
    EXPECT_EQ(send(API_OPS_DELETE_USER, 0, const_cast<char16_t*>(u"nobody")), 11);  // user not found
    // An identify of a match template opens it with the envelope first.
    uint8_t garbage[64] = {};
    QVIdentifyMatchTemplateRequest identify{garbage, sizeof garbage};
    EXPECT_EQ(send(API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, &identify), QV_RECORD_UNKNOWN_FORMAT);
    while (QVThreadMsg* msg = sensor.QVGetMsg()) CQVMsgQueue::QVFreeMsg(msg);
}

}  // namespace
