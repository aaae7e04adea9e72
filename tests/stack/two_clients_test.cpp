// Two library clients of one emulated board (served from this process to
// theirs), each a program linked only against libnorvik51.so: one holds the
// sensor in a mode, the other opens it in each mode, by name or unnamed,
// begins an acquisition, and closes. The statuses and times of the second
// client's calls, row by row.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/sensor/sensor_context.h"
#include "core/status.h"
#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "stack_fixture.h"

namespace {

// A peer program with its standard input and output on pipes.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv{const_cast<char*>(TWO_CLIENTS_PEER)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(TWO_CLIENTS_PEER, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
    }
    ~Peer() {
        if (input_ >= 0) close(input_);
        if (output_) fclose(output_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The next reported step: its name, status and milliseconds; an empty
    // name once the peer has ended.
    struct Step {
        std::string name;
        int status = 0;
        int ms = 0;
    };
    Step next() {
        char name[16] = "";
        Step step;
        if (!output_ || fscanf(output_, "%15s %d %d", name, &step.status, &step.ms) != 3) return {};
        step.name = name;
        return step;
    }
    void releaseSensor() {
        close(input_);
        input_ = -1;
    }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int input_ = -1;
    FILE* output_ = nullptr;
};

struct Row {
    uint32_t holder;
    uint32_t mode;
    bool named;
    QVStatus open;   // the second client's open
    QVStatus begin;  // its begin, where the open succeeded
};

constexpr uint32_t S = QV_ACCESS_SHARED, X = QV_ACCESS_EXCLUSIVE, U = QV_ACCESS_UNRESTRICTED;
constexpr QVStatus kInUse = QV_SENSOR_ACCESS_DENIED;

std::string ModeName(uint32_t mode) { return mode == S ? "Shared" : mode == X ? "Exclusive" : "Unrestricted"; }

void PrintTo(const Row& r, std::ostream* out) {
    *out << ModeName(r.holder) << " holder, " << ModeName(r.mode) << (r.named ? " by name" : " unnamed");
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    const Row& r = info.param;
    return ModeName(r.holder) + "Holder_" + ModeName(r.mode) + (r.named ? "ByName" : "Unnamed");
}

// The library's waits: a reply within 1.5 s, the detach within 5 s, and one
// retry 5 s after an open refused as in use.
constexpr int kReplyMs = 1500, kRetryMs = 5000, kDetachMs = 5000, kThreadsEndMs = 5000;
constexpr int kSlackMs = 500;  // start-up and scheduling of a loaded machine

class TwoClients : public testing::TestWithParam<Row> {
protected:
    void TearDown() override { stacktest::DeleteSensorRecords(); }

    // Publishes the board and, for the named rows, names it in the
    // registry as the set-up program does.
    void PublishBoard(bool named) {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        if (!named) return;
        CQVQuorvanelDriverCommIO io;
        QVOpenSensorRequest request{};
        const std::u16string device = emulator.board(0).deviceName();
        std::copy(device.begin(), device.end(), request.deviceName);
        ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
        QVSensorParams params{};
        CQVSensorContext::QVSetDefaultSensorParams(params);
        stacktest::SetName(params.friendlyName, u"Left");
        ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
        io.QVCloseCommIO(false);
    }

    emu::Emulator emulator{emu::Publishing::Socket};
};

TEST_P(TwoClients, OpenBeginAndCloseBesideAHolder) {
    const Row row = GetParam();
    ASSERT_NO_FATAL_FAILURE(PublishBoard(row.named));
    const char* kind = row.named ? "named" : "unnamed";

    Peer holder({"hold", std::to_string(row.holder), kind});
    const Peer::Step held = holder.next();
    ASSERT_EQ(held.name, "open");
    ASSERT_EQ(held.status, QV_OK) << "the holder could not open the sensor";

    Peer second({"try", std::to_string(row.mode), kind});
    std::map<std::string, Peer::Step> steps;
    for (Peer::Step s = second.next(); !s.name.empty(); s = second.next()) steps[s.name] = s;
    EXPECT_EQ(second.wait(), 0);
    holder.releaseSensor();
    std::map<std::string, Peer::Step> holderSteps;
    for (Peer::Step s = holder.next(); !s.name.empty(); s = holder.next()) holderSteps[s.name] = s;
    EXPECT_EQ(holder.wait(), 0);

    ASSERT_TRUE(steps.count("open") && steps.count("close") && steps.count("quit"));
    const Peer::Step& open = steps["open"];
    EXPECT_EQ(open.status, row.open);
    // Refused as in use, the open is tried once more after its pause.
    if (row.open == kInUse) {
        EXPECT_GE(open.ms, kRetryMs);
        EXPECT_LE(open.ms, kRetryMs + 2 * kReplyMs + kSlackMs);
    } else {
        EXPECT_LE(open.ms, kReplyMs + kSlackMs);
    }
    if (row.open == QV_OK) {
        ASSERT_TRUE(steps.count("begin"));
        EXPECT_EQ(steps["begin"].status, row.begin);
        EXPECT_LE(steps["begin"].ms, kReplyMs + kSlackMs);
    } else {
        EXPECT_FALSE(steps.count("begin"));
    }
    EXPECT_EQ(steps["close"].status, QV_OK);
    EXPECT_LE(steps["close"].ms, kReplyMs + kDetachMs);
    EXPECT_EQ(steps["quit"].status, QV_OK);
    EXPECT_LE(steps["quit"].ms, kThreadsEndMs + kSlackMs);
    EXPECT_EQ(holderSteps["close"].status, QV_OK);
    EXPECT_EQ(holderSteps["quit"].status, QV_OK);

    std::printf("holder %-12s second %-12s %-8s open %4d %5d ms  begin %4d %4d ms  close %d %4d ms  quit %d %4d ms\n",
                ModeName(row.holder).c_str(), ModeName(row.mode).c_str(), kind, open.status, open.ms,
                steps.count("begin") ? steps["begin"].status : 0, steps.count("begin") ? steps["begin"].ms : 0,
                steps["close"].status, steps["close"].ms, steps["quit"].status, steps["quit"].ms);
}

// A second client may share with a sharer; nobody joins an exclusive holder
// but an unrestricted client, whose begin that holder refuses at once; an
// unrestricted holder counts for nobody.
const Row kRows[] = {
    {X, S, true, kInUse, 0},        {X, S, false, kInUse, 0},
    {X, X, true, kInUse, 0},        {X, X, false, kInUse, 0},
    {X, U, true, QV_OK, kInUse},    {X, U, false, QV_OK, kInUse},
    {S, S, true, QV_OK, QV_OK},     {S, S, false, QV_OK, QV_OK},
    {S, X, true, kInUse, 0},        {S, X, false, kInUse, 0},
    {S, U, true, QV_OK, QV_OK},     {S, U, false, QV_OK, QV_OK},
    {U, S, true, QV_OK, QV_OK},     {U, S, false, QV_OK, QV_OK},
    {U, X, true, QV_OK, QV_OK},     {U, X, false, QV_OK, QV_OK},
    {U, U, true, QV_OK, QV_OK},     {U, U, false, QV_OK, QV_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, TwoClients, testing::ValuesIn(kRows), RowName);

}  // namespace
