// The statistics window's lifecycle on its headless view, and its model
// changed from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device/transport/remote_sensor_wnd.h"

namespace {

// Waits for the window thread's step (a failure is the only thing that uses
// the allowance up).
template <typename Predicate>
bool Eventually(Predicate done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A view that is slow to take its window down, and says when it has.
class SlowView final : public IQVRemoteSensorView {
public:
    explicit SlowView(std::shared_ptr<std::atomic<bool>> destroyed) : destroyed_(std::move(destroyed)) {}
    bool Create(const QVRemoteSensorTexts&) override { return true; }
    void Update(const QVRemoteSensorTexts&) override {}
    void Destroy() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *destroyed_ = true;
    }

private:
    std::shared_ptr<std::atomic<bool>> destroyed_;
};

struct HeadlessWindow {
    HeadlessWindow(bool canCreate = true) {
        auto made = std::make_unique<CQVHeadlessRemoteSensorView>(canCreate);
        view = made.get();
        window = std::make_unique<CQVRemoteSensorWnd>(std::move(made));
    }
    CQVHeadlessRemoteSensorView* view;
    std::unique_ptr<CQVRemoteSensorWnd> window;
};

TEST(RemoteSensorWindow, ASecondStartGivesMinus127AndChangesNothing) {
    HeadlessWindow w;
    EXPECT_EQ(w.window->texts(), QVRemoteSensorTexts{});
    ASSERT_EQ(w.window->Start("127.0.0.1", 5045), QV_OK);
    EXPECT_EQ(w.window->threadState(), 2u);
    EXPECT_EQ(w.window->Start("10.0.0.9", 1), QV_FUNCTION_FAILED);
    ASSERT_TRUE(Eventually([&] { return w.view->shown(); }));
    const QVRemoteSensorTexts shown = w.view->texts();
    EXPECT_EQ(shown.address, "127.0.0.1");
    EXPECT_EQ(shown.port, "5045");
    EXPECT_EQ(shown.status, "Waiting Connect...");
    EXPECT_EQ(shown.sent, "0 bytes.");
    EXPECT_EQ(shown.received, "0");
}

TEST(RemoteSensorWindow, ByteCountsAndStatusShowAsTheyAreSet) {
    HeadlessWindow w;
    ASSERT_EQ(w.window->Start("127.0.0.1", 5045), QV_OK);
    w.window->SetByteCounts(1500, 20);
    w.window->SetStatusText("Connected to client.");
    EXPECT_EQ(w.window->texts().sent, "1500");
    EXPECT_EQ(w.window->texts().received, "20");
    ASSERT_TRUE(Eventually([&] { return w.view->texts().status == "Connected to client."; }));
    EXPECT_EQ(w.view->texts().sent, "1500");
    EXPECT_EQ(w.view->texts().received, "20");
    // Totals past 2 GiB stay positive.
    w.window->SetByteCounts(5000000000ull, 0);
    EXPECT_EQ(w.window->texts().sent, "5000000000");
}

TEST(RemoteSensorWindow, DestructionClosesTheWindowAndReturnsOnlyAfterItsThreadEnded) {
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto window = std::make_unique<CQVRemoteSensorWnd>(std::make_unique<SlowView>(destroyed));
    ASSERT_EQ(window->Start("127.0.0.1", 5045), QV_OK);
    window.reset();
    EXPECT_TRUE(*destroyed);
}

TEST(RemoteSensorWindow, AClosedWindowStartsAgainAndOneThatCannotBeMadeEndsItsThread) {
    HeadlessWindow w;
    ASSERT_EQ(w.window->Start("127.0.0.1", 5045), QV_OK);
    ASSERT_TRUE(Eventually([&] { return w.view->shown(); }));
    w.window->Close();
    ASSERT_TRUE(Eventually([&] { return w.window->threadState() == 0; }));
    EXPECT_FALSE(w.view->shown());
    ASSERT_EQ(w.window->Start("127.0.0.2", 6000), QV_OK);
    ASSERT_TRUE(Eventually([&] { return w.view->shown(); }));
    EXPECT_EQ(w.view->texts().address, "127.0.0.2");

    HeadlessWindow failing(false);
    ASSERT_EQ(failing.window->Start("127.0.0.1", 5045), QV_OK);
    ASSERT_TRUE(Eventually([&] { return failing.window->threadState() == 0; }));
    EXPECT_FALSE(failing.view->shown());
    failing.window->SetByteCounts(1, 2);  // no window: only the model changes
    EXPECT_EQ(failing.window->texts().received, "2");
}

TEST(RemoteSensorWindow, TextsSetFromSeveralThreadsReachTheViewWhole) {
    HeadlessWindow w;
    ASSERT_EQ(w.window->Start("127.0.0.1", 5045), QV_OK);
    const std::vector<std::string> statuses = {"Waiting for client connect...", "Connected to client."};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                w.window->SetStatusText(statuses[std::size_t(i + t) % 2]);
                w.window->SetByteCounts(uint64_t(i), uint64_t(t));
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        const std::string status = w.view->texts().status;
        EXPECT_TRUE(status == "Waiting Connect..." || status == statuses[0] || status == statuses[1]) << status;
    }
    for (std::thread& writer : writers) writer.join();
    w.window->SetStatusText("Connected to client.");
    w.window->SetByteCounts(7, 8);
    ASSERT_TRUE(Eventually([&] { return w.view->texts().received == "8"; }));
    EXPECT_EQ(w.view->texts().status, "Connected to client.");
}

}  // namespace
