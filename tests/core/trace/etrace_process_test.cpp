// Trace slots shared by real processes, and the viewer command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/etrace.h"
#include "core/heap/sharedheap.h"
#include "plat/clock.h"
#include "plat/named_object.h"
#include "slot_access.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"
#include "trace_viewer.h"

namespace {

using norviktrace::Event;
using testsupport::Child;

std::string path(const std::string& name) { return testsupport::sandboxDir() + "/" + name; }

// Waits for a helper's file (a start-up hand-shake, not a time-out under test).
std::string waitForFile(const std::string& file) {
    for (int i = 0; i < 4000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

void touch(const std::string& file) { std::ofstream(file).put('x'); }

// A slot holder in its own process.
struct Holder {
    explicit Holder(const std::string& name) : file(path(name)), child(TRACE_OWNER, {"hold", file}) {}
    char letter() {
        const std::string text = waitForFile(file);
        return text.size() == 1 ? text[0] : '?';
    }
    int stop() {
        touch(file + ".stop");
        return child.wait();
    }
    std::string file;
    Child child;
};

int claimInChild() { return Child(TRACE_OWNER, {"claim"}).wait(); }

TEST(TraceSlots, ClaimedInOrderAndFreeAgainWhenTheOwnerCloses) {
    for (const bool viewerMapsTheSlots : {false, true}) {
        SCOPED_TRACE(viewerMapsTheSlots ? "viewer running" : "no viewer");
        std::unique_ptr<norviktrace::TraceViewer> viewer;
        if (viewerMapsTheSlots) {
            viewer = std::make_unique<norviktrace::TraceViewer>();
            ASSERT_EQ(viewer->attach(), kQVETraceSlotCount);
        }
        Holder first("first" + std::to_string(viewerMapsTheSlots));
        ASSERT_EQ(first.letter(), 'A');
        char pid[16];
        std::snprintf(pid, sizeof pid, "-0x%x", static_cast<unsigned>(first.child.pid()));
        EXPECT_EQ(SlotAccess(0).owner(), std::string(TRACE_OWNER) + " hold " + first.file + pid);
        Holder second("second" + std::to_string(viewerMapsTheSlots));
        ASSERT_EQ(second.letter(), 'B');
        EXPECT_EQ(first.stop(), 0);
        EXPECT_EQ(claimInChild(), 10 + 0);  // "A" again
        EXPECT_EQ(second.stop(), 0);
    }
}

TEST(TraceSlots, TwentyFiveOwnersAtMostAndAKilledOwnersSlotIsReused) {
    // The viewer keeps every slot mapped, so a killed owner's text stays.
    norviktrace::TraceViewer viewer;
    ASSERT_EQ(viewer.attach(), kQVETraceSlotCount);
    std::vector<std::unique_ptr<Holder>> holders;
    std::string letters;
    for (int i = 0; i < kQVETraceSlotCount; ++i) holders.push_back(std::make_unique<Holder>("h" + std::to_string(i)));
    for (auto& h : holders) letters += h->letter();
    std::string sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    std::vector<std::pair<Event::Kind, char>> events;
    const auto record = [&](const Event& e) { events.emplace_back(e.kind, e.slot); };
    viewer.poll(record);
    EXPECT_EQ(events.size(), std::size_t{kQVETraceSlotCount});

    // The 26th process: no channel (so QVCreate fails with -126).
    EXPECT_EQ(QVCreateETrace(), nullptr);
    EXPECT_EQ(QVGetETrace(), nullptr);
    CQVETrace probe;
    EXPECT_EQ(probe.QVOpenETraceChannel(), QV_FUNCTION_FAILED);
    EXPECT_FALSE(probe.QVIsActive());
    EXPECT_EQ(claimInChild(), 3);

    const std::size_t victim = letters.find('H');
    holders[victim]->child.kill(SIGKILL);
    EXPECT_EQ(holders[victim]->child.wait(), 128 + SIGKILL);
    EXPECT_NE(SlotAccess('H' - 'A').owner(), "");  // the dead owner's text is still there

    // The viewer asks after its owners' lives now and then, not on every pass.
    events.clear();
    for (int pass = 0; pass < 100 && events.empty(); ++pass) viewer.poll(record);
    EXPECT_EQ(events, (std::vector<std::pair<Event::Kind, char>>{{Event::Kind::Released, 'H'}}));

    EXPECT_EQ(claimInChild(), 10 + ('H' - 'A'));
    CQVETrace* channel = QVCreateETrace();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->QVSlotLetter(), 'H');
    QVReleaseETrace();

    for (std::size_t i = 0; i < holders.size(); ++i)
        if (i != victim) {
            EXPECT_EQ(holders[i]->stop(), 0) << letters[i];
        }
}

TEST(TraceSlots, ReturningFromMainWithTheChannelOpenExitsCleanly) {
    norviktrace::TraceViewer viewer;  // keeps the slot, and so its owner text, after the process
    ASSERT_EQ(viewer.attach(), kQVETraceSlotCount);
    EXPECT_EQ(Child(TRACE_OWNER, {"exit"}).wait(), 0);
    EXPECT_EQ(SlotAccess(0).owner(), "");
}

// Another account holds slot A's section: made by hand, private to it, and
// holding no heap. A slot like that is passed over, and the channel comes up
// on B. Without root the squatter runs under the test's own account.
TEST(TraceSlots, ASlotHeldByAnotherAccountIsPassedOver) {
    const bool asNobody = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    const std::string section = plat::namedObjectPath(plat::ObjectKind::Mapping, QVETraceHeapName(0));
    ASSERT_NE(section, "");
    int ready[2], stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        const int fd = ::open(section.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::ftruncate(fd, kQVSharedEtraceHeapSize) != 0 || ::flock(fd, LOCK_SH) != 0) ::_exit(3);
        char byte = 'x';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        while (::read(stop[0], &byte, 1) > 0) {  // held until the test closes its end
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char byte = 0;
    const bool squatted = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    CQVETrace* channel = squatted ? QVCreateETrace() : nullptr;
    const char letter = channel ? channel->QVSlotLetter() : 0;
    if (channel) QVReleaseETrace();
    ::close(stop[1]);
    int status = -1;
    ::waitpid(squatter, &status, 0);
    ASSERT_TRUE(squatted) << "squatter status " << status;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(letter, 'B');
}

TEST(TraceSlots, SeveralHeapfulsOfLinesThroughTheViewer) {
    // The slot heap holds about 700 lines: the writer fills it again and
    // again while the viewer frees behind it.
    constexpr int kLines = 5000;
    norviktrace::TraceViewer viewer;
    ASSERT_EQ(viewer.attach(), kQVETraceSlotCount);
    const std::string done = path("written");
    Child writer(TRACE_OWNER, {"write", std::to_string(kLines), done});

    int received = 0, outOfOrder = 0;
    char slot = 0;
    const auto sink = [&](const Event& e) {
        if (e.kind != Event::Kind::Line) return;
        slot = e.slot;
        // "<tick> line <number>", the number in hexadecimal.
        const std::size_t blank = e.text.rfind(' ');
        if (e.text.compare(e.text.find(' '), 6, " line ") != 0 ||
            std::stoul(e.text.substr(blank + 1), nullptr, 16) != static_cast<unsigned long>(received))
            ++outOfOrder;
        ++received;
    };
    for (int idle = 0; received < kLines && idle < 20000;) {
        if (viewer.poll(sink) > 0) {
            idle = 0;
        } else {
            ++idle;
            if (std::filesystem::exists(done) && idle > 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(writer.wait(), 0);
    viewer.poll(sink);
    EXPECT_EQ(received, kLines);
    EXPECT_EQ(outOfOrder, 0);

    // Every line and record went back: the heap is as free as a new one.
    ASSERT_NE(slot, 0);
    CQVSharedHeap fresh;
    ASSERT_EQ(fresh.QVCreateLocalSharedMemory(kQVSharedEtraceHeapSize, kQVSharedEtraceHeapRoot, nullptr), QV_OK);
    EXPECT_EQ(SlotAccess(slot - 'A').freeBytes(), fresh.LMGetFreeBytes());
}

// Runs the viewer command and returns what it printed, and its exit status.
std::pair<std::string, int> runViewer(const std::string& arguments) {
    std::FILE* pipe = ::popen((std::string(NORVIK_TRACE) + " " + arguments).c_str(), "r");
    if (!pipe) return {"", -1};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(TraceViewerCommand, ShowsLinesWithSlotAndOwnerAndSendsSettings) {
    plat::ManualClock clock(123456);
    plat::ScopedClock scoped(clock);
    CQVETrace* channel = QVCreateETrace();
    ASSERT_NE(channel, nullptr);
    const std::string owner = SlotAccess(0).owner();
    ASSERT_NE(owner, "");

    channel->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "hello\x1b[2J");
    channel->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "not yet");
    auto [out, status] = runViewer("--once --slots A");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "A claimed: " + owner + "\nA " + owner + " | 0x1e240 hello\\x1b[2J\n");

    std::tie(out, status) = runViewer("--once --mask 'Ops Mgr=Fatal+Info' --decimal 1");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "A claimed: " + owner + "\n");
    channel->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "now");
    channel->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "masked off");
    std::tie(out, status) = runViewer("-1 -n 5");
    EXPECT_EQ(out, "A claimed: " + owner + "\nA " + owner + " | 123456 now\n");
    EXPECT_EQ(channel->QVGetMask(QV_TRACE_OPS_MGR), QV_TRACE_FATAL | QV_TRACE_INFO);

    // A count stops the viewer without taking the lines past it.
    for (const char* text : {"one", "two", "three"}) channel->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_FATAL, text);
    const std::string prefix = "A " + owner + " | 123456 ";
    EXPECT_EQ(runViewer("--count 2").first, "A claimed: " + owner + "\n" + prefix + "one\n" + prefix + "two\n");
    EXPECT_EQ(runViewer("--once").first, "A claimed: " + owner + "\n" + prefix + "three\n");
    QVReleaseETrace();
}

TEST(TraceViewerCommand, HelpOnStandardOutputAndUsageErrorsOnStandardError) {
    const auto [help, helpStatus] = runViewer("--help 2>/dev/null");
    EXPECT_EQ(helpStatus, 0);
    EXPECT_TRUE(help.starts_with("usage: norvik-trace")) << help;
    EXPECT_EQ(runViewer("-h 2>/dev/null"), std::make_pair(help, 0));

    for (const std::string bad :
         {"--mask 2=Loud", "--mask 10=Fatal", "--decimal 2", "--slots Z", "--count 0", "--count", "--bogus"}) {
        const auto [error, status] = runViewer(bad + " 2>&1 >/dev/null");
        EXPECT_EQ(status, 2) << bad;
        EXPECT_TRUE(error.starts_with("norvik-trace: ")) << bad << ": " << error;
        EXPECT_NE(error.find("usage: norvik-trace"), std::string::npos) << bad;
    }
    EXPECT_EQ(runViewer("--bogus 2>/dev/null"), std::make_pair(std::string(), 2));
}

// The named objects of this test's namespace, the platform's guard aside.
std::vector<std::string> namedObjects() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.find(testsupport::objectNamespace()) != std::string::npos && !name.ends_with(".guard"))
            names.push_back(name);
    }
    return names;
}

TEST(TraceViewerCommand, StoppedBySignalLeavesNoObjectBehind) {
    const std::string lastSlot =
        plat::namedObjectPath(plat::ObjectKind::Mapping, QVETraceHeapName(kQVETraceSlotCount - 1));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Child viewer(NORVIK_TRACE, {});
        for (int i = 0; i < 4000 && !std::filesystem::exists(lastSlot); ++i)  // start-up hand-shake
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(namedObjects().size(), 2u * kQVETraceSlotCount);  // a section and a mutex each
        viewer.kill(signal);
        EXPECT_EQ(viewer.wait(), 0);
        EXPECT_EQ(namedObjects(), std::vector<std::string>{});
    }
}

}  // namespace
