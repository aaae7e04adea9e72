#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../heap/trace_capture.h"
#include "core/queue/msgqueue.h"
#include "plat/clock.h"

namespace {

void* payload() { return std::malloc(16); }

struct QueueTest : ::testing::Test {
    // A post that fails leaves the record with us; every test frees what is left.
    ~QueueTest() override {
        while (QVThreadMsg* m = queue.QVGetMsg()) {
            std::free(m->data);
            CQVMsgQueue::QVFreeMsg(m);
        }
    }
    std::vector<QVMsgNumber> numbers() {
        std::vector<QVMsgNumber> out;
        queue.QVLock();
        for (QVPtrNode* pos = queue.GetHeadPosition(); pos;)
            out.push_back(static_cast<QVThreadMsg*>(queue.GetNext(pos))->number);
        queue.QVUnlock();
        return out;
    }

    CQVMsgQueue queue{kQVAPIResultMsgQueueMutex};
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    heaptest::TraceCapture traces;
};

TEST(MessageNumbers, HighByteNamesTheQueue) {
    struct Case { QVMsgNumber number; uint8_t queue; } cases[] = {
        {API_SVC_OPEN_SENSOR_BY_NAME, QV_QUEUE_SERVICES}, {SVC_SVC_FTP_XFER_DONE, QV_QUEUE_SERVICES},
        {SVC_SEN_SHUTDOWN, QV_QUEUE_SENSOR}, {API_SEN_END_IMAGE_STREAM, QV_QUEUE_SENSOR},
        {API_OPS_BEGIN_ACQUIRE_IMAGE, QV_QUEUE_CONTROL}, {SEN_OPS_GAIN_CONTROL_TYPE, QV_QUEUE_CONTROL},
        {SVC_API_ACQUIRE_IMAGE_DONE, QV_QUEUE_API_CALLBACK}, {OPS_API_PDC_CONFIRM, QV_QUEUE_API_CALLBACK},
        {QV_ETRACE_LINE, QV_QUEUE_TRACE}, {QV_ETRACE_SET_DECIMAL, QV_QUEUE_TRACE},
        {SEN_API_GET_LED_STATE, QV_QUEUE_API_RESULT}, {SVC_API_CHIP_TYPE_RESULT, QV_QUEUE_API_RESULT},
        {SVC_FST_FINGER_ON, QV_QUEUE_FINGER_STATE}, {SVC_FST_DATABASE_CHANGED, QV_QUEUE_FINGER_STATE},
    };
    for (const Case& c : cases) EXPECT_EQ(QVMsgDestination(c.number), c.queue) << c.number;
    // A reply swaps source and destination and lives in its destination's range.
    EXPECT_EQ(API_SEN_DETACH_FROM_SENSOR, 2054);
    EXPECT_EQ(SEN_API_DETACH_FROM_SENSOR, 10256);
    EXPECT_EQ(OPS_API_END_ACQUIRE_IMAGE, 10262);
}

TEST_F(QueueTest, EmptyQueueGivesNothing) { EXPECT_EQ(queue.QVGetMsg(), nullptr); }

TEST_F(QueueTest, RecordsArriveInPostingOrderWithTheirFields) {
    int marker = 0;
    ASSERT_EQ(queue.QVPostNewMsg(10262, -5, uintptr_t{1} << 40, &marker), QV_OK);  // pointer-sized parameter
    ASSERT_EQ(queue.QVPostNewMsg(10263, 0, 0, nullptr), QV_OK);
    QVThreadMsg* first = queue.QVGetMsg();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 10262);
    EXPECT_EQ(first->status, -5);
    EXPECT_EQ(first->parameter, uintptr_t{1} << 40);
    EXPECT_EQ(first->data, &marker);
    CQVMsgQueue::QVFreeMsg(first);
    QVThreadMsg* second = queue.QVGetMsg();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->number, 10263);
    CQVMsgQueue::QVFreeMsg(second);
}

TEST_F(QueueTest, PostUniqueLeavesOnlyTheNewRecordAtTheTail) {
    for (QVMsgNumber n : {6145, 7, 6145, 8, 6145}) ASSERT_EQ(queue.QVPostNewMsg(n, 0, 0, payload()), QV_OK);
    void* fresh = payload();
    ASSERT_EQ(queue.QVPostNewUniqueMsg(6145, 1, 0, fresh), QV_OK);  // the three older payloads are freed
    EXPECT_EQ(numbers(), (std::vector<QVMsgNumber>{7, 8, 6145}));
    queue.QVLock();
    auto* tail = static_cast<QVThreadMsg*>(queue.GetAt(queue.GetHeadPosition()->next->next));
    queue.QVUnlock();
    EXPECT_EQ(tail->data, fresh);
    EXPECT_EQ(tail->status, 1);
}

TEST_F(QueueTest, WaitTakesTheWantedRecordAndKeepsTheOthersInOrder) {
    for (QVMsgNumber n : {7, 8, 10262, 9, 10262}) ASSERT_EQ(queue.QVPostNewMsg(n, 0, n, nullptr), QV_OK);
    QVThreadMsg* got = queue.QVWaitForSpecifiedMsg(10262, 5, 1500, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->number, 10262);
    EXPECT_EQ(got->status, 0);
    CQVMsgQueue::QVFreeMsg(got);
    EXPECT_EQ(numbers(), (std::vector<QVMsgNumber>{7, 8, 9, 10262}));
    EXPECT_EQ(clock.elapsedMs(), 0u);
    EXPECT_EQ(traces.count("CQVMsgQueue::QVWaitForSpecifiedMsg(): Encountered message - 8"), 1);
    EXPECT_EQ(traces.count("CQVMsgQueue::QVWaitForSpecifiedMsg(): while looking for message - 10262"), 2);
}

TEST_F(QueueTest, WaitWithDiscardFreesWhatItPasses) {
    for (QVMsgNumber n : {7, 8, 10262, 9}) ASSERT_EQ(queue.QVPostNewMsg(n, 0, 0, payload()), QV_OK);
    QVThreadMsg* got = queue.QVWaitForSpecifiedMsg(10262, 5, 100, true);
    ASSERT_NE(got, nullptr);
    std::free(got->data);
    CQVMsgQueue::QVFreeMsg(got);
    EXPECT_EQ(numbers(), (std::vector<QVMsgNumber>{9}));
}

TEST_F(QueueTest, WaitTimesOutWithAFailureRecord) {
    struct Case { int32_t interval, limit; uint64_t elapsed; } cases[] = {
        {5, 1500, 1500},  // 300 polls
        {10, 25, 30},     // the last interval is slept whole
        {5, 0, 0},        // no limit: at once, without looking
        {5, -1, 0},
        {0, 3, 3},        // a zero interval still uses up the limit
    };
    ASSERT_EQ(queue.QVPostNewMsg(10263, 0, 0, nullptr), QV_OK);
    for (const Case& c : cases) {
        const uint64_t start = clock.elapsedMs();
        traces.clear();
        QVThreadMsg* got = queue.QVWaitForSpecifiedMsg(10262, c.interval, c.limit, false);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->number, 10262);
        EXPECT_EQ(got->status, QV_FUNCTION_FAILED);
        EXPECT_EQ(int32_t(got->parameter), -127);
        EXPECT_EQ(got->data, nullptr);
        CQVMsgQueue::QVFreeMsg(got);
        EXPECT_EQ(clock.elapsedMs() - start, c.elapsed) << c.interval << "/" << c.limit;
        EXPECT_EQ(traces.count("Failed to locate the desired message - 10262"), 1);
    }
    EXPECT_EQ(numbers(), (std::vector<QVMsgNumber>{10263}));
}

TEST_F(QueueTest, ZeroLimitDoesNotTakeAQueuedRecord) {
    ASSERT_EQ(queue.QVPostNewMsg(10262, 0, 0, nullptr), QV_OK);
    QVThreadMsg* got = queue.QVWaitForSpecifiedMsg(10262, 5, 0, false);
    EXPECT_EQ(got->status, QV_FUNCTION_FAILED);
    CQVMsgQueue::QVFreeMsg(got);
    EXPECT_EQ(numbers(), (std::vector<QVMsgNumber>{10262}));
}

// A call gives up; its reply comes late. The next call for the same reply
// flushes before it posts its request, so it gets its own answer.
TEST_F(QueueTest, LateReplyNeverAnswersTheNextCall) {
    QVThreadMsg* gaveUp = queue.QVWaitForSpecifiedMsg(10303, 5, 1500, false);
    EXPECT_EQ(gaveUp->status, QV_FUNCTION_FAILED);
    CQVMsgQueue::QVFreeMsg(gaveUp);
    ASSERT_EQ(queue.QVPostNewMsg(10303, 11, 0, payload()), QV_OK);  // the late reply

    EXPECT_EQ(queue.QVFlushMsgs(10303), 1);  // before the next request goes out
    ASSERT_EQ(queue.QVPostNewMsg(10303, 22, 0, nullptr), QV_OK);  // this call's reply
    QVThreadMsg* got = queue.QVWaitForSpecifiedMsg(10303, 5, 1500, false);
    EXPECT_EQ(got->status, 22);
    CQVMsgQueue::QVFreeMsg(got);
    EXPECT_EQ(queue.QVGetMsg(), nullptr);
}

TEST_F(QueueTest, QueuesOfOneKindShareOneRecursiveMutex) {
    CQVMsgQueue sameKind(kQVAPIResultMsgQueueMutex);
    ASSERT_TRUE(sameKind.QVIsValid());
    ASSERT_TRUE(queue.QVLock());
    EXPECT_EQ(sameKind.QVPostNewMsg(1, 0, 0, nullptr), QV_OK);  // the same thread may take it again
    queue.QVUnlock();
    QVThreadMsg* m = sameKind.QVGetMsg();
    ASSERT_NE(m, nullptr);
    CQVMsgQueue::QVFreeMsg(m);
    EXPECT_EQ(queue.QVGetMsg(), nullptr);  // each queue keeps its own list
}

}  // namespace
