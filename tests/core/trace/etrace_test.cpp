// The channel in one process, read by the viewer's own code through a
// second mapping of the slot, as the outside viewer reads it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/thread/qvthreadmsg.h"
#include "plat/clock.h"
#include "plat/log.h"
#include "slot_access.h"
#include "trace_viewer.h"

namespace {

using norviktrace::Event;

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(viewer_.attach(), 1);
        channel_ = QVCreateETrace();
        ASSERT_NE(channel_, nullptr);
        ASSERT_EQ(channel_->QVSlotLetter(), 'A');
        ASSERT_TRUE(slot_.ok());
        lines();
        freeAfterClaim_ = slot_.freeBytes();
    }
    void TearDown() override {
        if (channel_) QVReleaseETrace();
    }

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        viewer_.poll([&](const Event& e) {
            if (e.kind == Event::Kind::Line) out.push_back(e.text);
        });
        return out;
    }
    std::vector<std::string> linesOf(const std::function<void()>& trace) {
        trace();
        return lines();
    }

    plat::ManualClock clock_{123456};
    plat::ScopedClock scopedClock_{clock_};
    norviktrace::TraceViewer viewer_{{}, "A"};  // keeps slot A mapped, as the outside viewer does
    SlotAccess slot_;
    CQVETrace* channel_ = nullptr;
    uint32_t freeAfterClaim_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(ChannelTest, DefaultMasksTraceFatalCriticalWarning) {
    const struct {
        uint32_t level;
        bool traced;
    } levels[] = {
        {QV_TRACE_FATAL, true},       {QV_TRACE_CRITICAL, true}, {QV_TRACE_WARNING, true},
        {QV_TRACE_STATE, false},      {QV_TRACE_API_RESULT, false}, {QV_TRACE_INFO, false},
    };
    for (uint32_t module = 0; module < kQVETraceModuleCount; ++module)
        for (const auto& l : levels)
            EXPECT_EQ(linesOf([&] { channel_->QVETrace(module, l.level, "x"); }).size(), l.traced ? 1u : 0u)
                << "module " << module << " level " << std::hex << l.level;
    EXPECT_EQ(linesOf([&] { channel_->QVETrace(10, QV_TRACE_FATAL, "x"); }), Lines{});
    EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_MATCHER, QV_TRACE_WARNING, "match"); }),
              Lines{"0x1e240 match"});
}

TEST_F(ChannelTest, ControlMessages) {
    // Module 10 does not exist: nothing changes.
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_MASK, 10, 0xFC000000));
    // Not a control message: ignored, and freed.
    ASSERT_TRUE(slot_.post(8195, 0, 1));
    EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_SERVICES_MGR, QV_TRACE_INFO, "x"); }), Lines{});
    for (uint32_t module = 0; module < kQVETraceModuleCount; ++module)
        EXPECT_EQ(channel_->QVGetMask(module), kQVETraceDefaultMask);
    EXPECT_FALSE(channel_->QVIsDecimal());

    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_MASK, QV_TRACE_OPS_MGR, 0xFC000000));
    for (uint32_t i = 0; i < kQVETraceLevelCount; ++i)
        EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_OPS_MGR, 0x80000000u >> i, "ops"); }).size(), 1u)
            << kQVETraceLevelNames[i];
    EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_AUTO_CAL, QV_TRACE_INFO, "x"); }), Lines{});

    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_MASK, QV_TRACE_OPS_MGR, 0));
    EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_FATAL, "x"); }), Lines{});
    // Every record the viewer sent went back to the heap.
    EXPECT_EQ(slot_.freeBytes(), freeAfterClaim_);
}

TEST_F(ChannelTest, DecimalFlagSwitchesEveryNumber) {
    const int16_t status = QV_FUNCTION_FAILED;
    const auto trace = [&] { channel_->QVETraceShort(QV_TRACE_SERVICES_MGR, QV_TRACE_WARNING, "status", &status); };
    EXPECT_EQ(linesOf(trace), Lines{"0x1e240 status 0xff81"});
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_DECIMAL, 0, 1));
    EXPECT_EQ(linesOf(trace), Lines{"123456 status 65409"});
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_DECIMAL, 0, 0));
    EXPECT_EQ(linesOf(trace), Lines{"0x1e240 status 0xff81"});
}

TEST_F(ChannelTest, CallForms) {
    const uint32_t dword = 0xDEADBEEF;
    const int16_t status = -127;
    const uint8_t byte = 0xAB;
    QVThreadMsg msg{};
    msg.number = QV_ETRACE_LINE;
    msg.status = -1;
    constexpr uint32_t m = QV_TRACE_CHIP_IO, l = QV_TRACE_CRITICAL;
    const std::string longText(300, 'x');

    struct Case {
        const char* name;
        std::function<void(CQVETrace&)> trace;
        const char* hex;
        const char* decimal;
    };
    const Case cases[] = {
        {"text", [&](CQVETrace& t) { t.QVETrace(m, l, "plain"); }, "0x1e240 plain", "123456 plain"},
        {"null text", [&](CQVETrace& t) { t.QVETrace(m, l, nullptr); }, "0x1e240 ", "123456 "},
        {"wide", [&](CQVETrace& t) { t.QVETraceW(m, l, u"Sensor \u00e9\u4e2d"); }, "0x1e240 Sensor \xc3\xa9\xe4\xb8\xad",
         "123456 Sensor \xc3\xa9\xe4\xb8\xad"},
        {"dword", [&](CQVETrace& t) { t.QVETraceDword(m, l, "dw", &dword); }, "0x1e240 dw 0xdeadbeef",
         "123456 dw -559038737"},
        {"null dword", [&](CQVETrace& t) { t.QVETraceDword(m, l, "dw", nullptr); }, "0x1e240 dw", "123456 dw"},
        {"int", [&](CQVETrace& t) { t.QVETraceInt(m, l, "int", -5); }, "0x1e240 int 0xfffffffb", "123456 int -5"},
        {"msg", [&](CQVETrace& t) { t.QVETraceMsg(m, l, "msg", &msg); }, "0x1e240 msg 0x2000", "123456 msg 8192"},
        {"short", [&](CQVETrace& t) { t.QVETraceShort(m, l, "st", &status); }, "0x1e240 st 0xff81", "123456 st 65409"},
        {"byte", [&](CQVETrace& t) { t.QVETraceByte(m, l, "b", &byte); }, "0x1e240 b 0xab", "123456 b 171"},
        {"300-char text", [&](CQVETrace& t) { t.QVETraceShort(m, l, longText.c_str(), &status); }, "0x1e240  0xff81",
         "123456  65409"},
        {"format", [&](CQVETrace&) { QVETraceFormat(m, l, "%s has %d", "sensor", 3); }, "0x1e240 sensor has 3",
         "123456 sensor has 3"},
        {"outside text stays text", [&](CQVETrace&) { QVETraceFormat(m, l, "name %s", "%s%n%x"); },
         "0x1e240 name %s%n%x", "123456 name %s%n%x"},
        // The module-bound tracer: the same lines through the process's channel.
        {"tracer text", [&](CQVETrace&) { qvtrace::chipIO.text(l, "plain"); }, "0x1e240 plain", "123456 plain"},
        {"tracer prefix", [&](CQVETrace&) { qvtrace::chipIO.text(l, "CQVUsbCommIO::", "Open()"); },
         "0x1e240 CQVUsbCommIO::Open()", "123456 CQVUsbCommIO::Open()"},
        {"tracer dword", [&](CQVETrace&) { qvtrace::chipIO.dword(l, "dw", dword); }, "0x1e240 dw 0xdeadbeef",
         "123456 dw -559038737"},
        {"tracer prefixed dword", [&](CQVETrace&) { qvtrace::chipIO.dword(l, "CQVUsbCommIO::", "Read() error", 5); },
         "0x1e240 CQVUsbCommIO::Read() error 0x5", "123456 CQVUsbCommIO::Read() error 5"},
        {"tracer status", [&](CQVETrace&) { qvtrace::chipIO.status(l, "st", status); }, "0x1e240 st 0xff81",
         "123456 st 65409"},
        {"tracer format", [&](CQVETrace&) { qvtrace::chipIO.format(l, "%s has %d", "sensor", 3); },
         "0x1e240 sensor has 3", "123456 sensor has 3"},
    };
    for (const bool decimal : {false, true}) {
        ASSERT_TRUE(slot_.post(QV_ETRACE_SET_DECIMAL, 0, decimal));
        for (const auto& c : cases)
            EXPECT_EQ(linesOf([&] { c.trace(*channel_); }), Lines{decimal ? c.decimal : c.hex}) << c.name;
    }
}

TEST_F(ChannelTest, MaskedOutLevelCostsNoFormatting) {
    const uint32_t dword = 1;
    const int16_t status = 2;
    const uint8_t byte = 3;
    const QVThreadMsg msg{};
    constexpr uint32_t m = QV_TRACE_EXTRACTOR, l = QV_TRACE_INFO;
    const auto before = channel_->QVCounts().composed;
    channel_->QVETrace(m, l, "x");
    channel_->QVETraceW(m, l, u"x");
    channel_->QVETraceDword(m, l, "x", &dword);
    channel_->QVETraceInt(m, l, "x", 4);
    channel_->QVETraceMsg(m, l, "x", &msg);
    channel_->QVETraceShort(m, l, "x", &status);
    channel_->QVETraceByte(m, l, "x", &byte);
    QVETraceFormat(m, l, "%d", 5);
    const QVTracer tracer{m};
    EXPECT_FALSE(tracer.traced(l));
    tracer.text(l, "x");
    tracer.text(l, "prefix", "x");
    tracer.dword(l, "x", dword);
    tracer.dword(l, "prefix", "x", dword);
    tracer.status(l, "x", status);
    tracer.format(l, "%d", 5);
    EXPECT_EQ(channel_->QVCounts().composed, before);
    EXPECT_EQ(lines(), Lines{});
    EXPECT_TRUE(tracer.traced(QV_TRACE_FATAL));

    QVETraceFormat(m, QV_TRACE_FATAL, "%d", 5);
    EXPECT_EQ(channel_->QVCounts().composed, before + 1);
}

TEST_F(ChannelTest, FullHeapDropsLinesUntilTheViewerReads) {
    // Nobody reads: lines fill the heap until fewer than 4096 bytes are free.
    int traced = 0;
    while (channel_->QVCounts().dropped == 0 && traced < 10000) {
        channel_->QVETraceInt(QV_TRACE_HEAP_MGR, QV_TRACE_WARNING, "filling", traced);
        ++traced;
    }
    const auto counts = channel_->QVCounts();
    ASSERT_EQ(counts.dropped, 1u);
    EXPECT_LT(slot_.freeBytes(), 4096u);
    EXPECT_GT(slot_.freeBytes(), 4096u - 256u);

    // Control messages still fit, and the viewer gets every posted line.
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_DECIMAL, 0, 1));
    channel_->QVProcessControlMsgs();
    EXPECT_TRUE(channel_->QVIsDecimal());
    const Lines got = lines();
    ASSERT_EQ(got.size(), counts.posted);
    EXPECT_EQ(got.front(), "0x1e240 filling 0x0");
    EXPECT_EQ(slot_.freeBytes(), freeAfterClaim_);

    EXPECT_EQ(linesOf([&] { channel_->QVETrace(QV_TRACE_HEAP_MGR, QV_TRACE_WARNING, "again"); }),
              Lines{"123456 again"});
}

TEST_F(ChannelTest, PlatformReportsBecomeLinesOfTheirModule) {
    plat::log(plat::kLogModuleHeap, plat::kLogWarning, "Mutex \"QVX\" was abandoned by its owner; taken over");
    plat::log(plat::kLogModuleServices, plat::kLogInfo, "masked off");
    EXPECT_EQ(lines(), Lines{"0x1e240 Mutex \"QVX\" was abandoned by its owner; taken over"});

    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_MASK, QV_TRACE_HEAP_MGR, 0));
    plat::log(plat::kLogModuleHeap, plat::kLogWarning, "now masked");
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(ChannelTest, ReferencesAndDeletion) {
    EXPECT_EQ(QVCreateETrace(), channel_);
    QVReleaseETrace();
    EXPECT_EQ(QVGetETrace(), channel_);
    EXPECT_NE(slot_.owner(), "");

    std::vector<Event::Kind> events;
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_DECIMAL, 0, 1));
    channel_->QVETrace(QV_TRACE_SERVICES_MGR, QV_TRACE_FATAL, "last words");
    QVReleaseETrace();
    channel_ = nullptr;
    EXPECT_EQ(QVGetETrace(), nullptr);
    EXPECT_EQ(slot_.owner(), "");

    // The last line waits for the viewer after its owner is gone.
    Lines got;
    viewer_.poll([&](const Event& e) {
        events.push_back(e.kind);
        if (e.kind == Event::Kind::Line) got.push_back(e.text);
    });
    EXPECT_EQ(got, Lines{"123456 last words"});
    EXPECT_EQ(events, (std::vector<Event::Kind>{Event::Kind::Released, Event::Kind::Line}));
    EXPECT_EQ(slot_.freeBytes(), freeAfterClaim_);
    // Reports no longer reach the slot.
    plat::log(plat::kLogModuleHeap, plat::kLogFatal, "to stderr");
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(ChannelTest, ThreadsTraceWhileTheViewerReads) {
    constexpr int kThreads = 4, kLinesEach = 3000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) channel_->QVETraceInt(t, QV_TRACE_WARNING, "n", i);
            --running;
        });
    // A control message applied while they trace.
    ASSERT_TRUE(slot_.post(QV_ETRACE_SET_MASK, 0, 0xFC000000));
    std::size_t got = 0;
    while (running > 0) got += lines().size();
    for (auto& t : threads) t.join();
    got += lines().size();
    const auto counts = channel_->QVCounts();
    EXPECT_EQ(counts.posted + counts.dropped, std::size_t{kThreads * kLinesEach});
    EXPECT_EQ(got, counts.posted);
    EXPECT_EQ(channel_->QVGetMask(0), 0xFC000000u);
    EXPECT_EQ(slot_.freeBytes(), freeAfterClaim_);
}

}  // namespace
