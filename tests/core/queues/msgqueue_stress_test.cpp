// Several threads post to one queue while one receiver takes records both
// in order and by number: nothing is lost, duplicated or reordered per sender.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../heap/trace_capture.h"
#include "core/queue/msgqueue.h"

namespace {

constexpr int kSenders = 4;
constexpr uint32_t kPerSender = 5000;
constexpr QVMsgNumber kPlain = 4097;
constexpr QVMsgNumber kMarked = 4098;  // every 10th record; the receiver waits for these by number

TEST(CQVMsgQueueStress, SendersAndOneReceiver) {
    heaptest::TraceCapture quiet;
    CQVMsgQueue queue(kQVControlMsgQueueMutex);
    ASSERT_TRUE(queue.QVIsValid());

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&queue, s] {
            CQVMsgQueue mine(kQVControlMsgQueueMutex);  // another queue of the kind, contending on the mutex
            for (uint32_t i = 0; i < kPerSender; ++i) {
                const QVMsgNumber n = i % 10 == 9 ? kMarked : kPlain;
                while (queue.QVPostNewMsg(n, int16_t(s), i, nullptr) != QV_OK) {
                }
                if (i % 100 == 0) {
                    mine.QVPostNewUniqueMsg(1, 0, 0, nullptr);
                    if (QVThreadMsg* m = mine.QVGetMsg()) CQVMsgQueue::QVFreeMsg(m);
                }
            }
        });
    }

    std::vector<int64_t> lastPlain(kSenders, -1), lastMarked(kSenders, -1);
    uint32_t plain = 0, marked = 0;
    const uint32_t markedTotal = kSenders * (kPerSender / 10);
    const uint32_t total = kSenders * kPerSender;
    uint32_t spins = 0;
    while (plain + marked < total && spins < 50'000'000) {
        ++spins;
        QVThreadMsg* m = marked < markedTotal && spins % 50 == 0 ? queue.QVWaitForSpecifiedMsg(kMarked, 1, 1, false)
                                                                 : queue.QVGetMsg();
        if (!m) continue;
        if (m->status == QV_FUNCTION_FAILED) {  // the wait's time-out record
            CQVMsgQueue::QVFreeMsg(m);
            continue;
        }
        ASSERT_GE(m->status, 0);
        ASSERT_LT(m->status, kSenders);
        auto& last = m->number == kMarked ? lastMarked : lastPlain;
        EXPECT_GT(int64_t(m->parameter), last[m->status]) << "sender " << m->status;
        last[m->status] = int64_t(m->parameter);
        (m->number == kMarked ? marked : plain)++;
        CQVMsgQueue::QVFreeMsg(m);
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(marked, markedTotal);
    EXPECT_EQ(plain, total - markedTotal);
    EXPECT_EQ(queue.QVGetMsg(), nullptr);
}

}  // namespace
