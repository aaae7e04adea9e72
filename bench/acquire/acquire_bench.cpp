// Finger placed -> image delivered, through a services manager of this stack
// on an emulated Plessor board published in this process behind the USB
// transport, on the real clock. Each iteration is one touch: an acquisition
// begins, the finger is placed at the prompt, the accepted image is taken,
// and the finger is lifted.
//
// BM_FingerPlacedToImageDelivered places each finger on an idle sensor: the
// next touch waits until the stack has seen the lift and is back in its duty
// cycle (the board powered down between polls). Reported: the median and
// 95th percentile over the touches, split into the finger's detection
// (placed -> finger on: the duty cycle's polls, each with the board's 35 ms
// power-up) and the stream (finger on -> image delivered); the blocks
// (histograms and images) the board sent for each touch; and the floor:
// the board's own frame time, what the emulated board spent making those
// blocks (BoardStats::frameNanoseconds), which no stream can beat since the
// stack waits for each block it asks for. The board sends a block as soon
// as it is made: a chip's readout table carries a line time that the stack
// never applies and a frame time that is the transport's read allowance, so
// there is no chip clock to pace the board by. stream_over_floor is the
// median over the touches of the stream over that touch's floor; the
// floor counts every block of the touch, the one that showed the finger
// too, so the ratio errs low by at most one block in blocks_median.
//
// BM_RemoteFingerPlacedToImageDelivered: the idle touches with the board
// behind the remote sensor server (the emulator's remote client over
// loopback TCP) instead of the USB transport.
//
// BM_QuickLiftAndReplace places the next finger as soon as the stack has
// found the lift (a trigger that found no finger): the stack polls for a
// finger again only once DutyCycleEnterTime (1500 ms) has passed since the
// last image, so such a touch takes about that much longer. Such a touch
// has no finger-on event of its own (the stack never saw the finger go):
// it counts in touches_without_finger_on and not in the detection and
// stream figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "acquire_session.h"
#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "emu/board_family.h"
#include "emu/board_host.h"
#include "emu/remote_client.h"
#include "plat/tcp.h"
#include "stack/manager_factory.h"

namespace {

constexpr uint32_t kTouchAllowanceMs = 10000;

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

// Waits (bounded) until the board has seen a trigger without a finger and,
// with `idle`, until the stack has powered it down in its duty cycle.
void AwaitLiftSeen(emu::Board& board, uint64_t emptyTriggers, bool idle) {
    for (int i = 0; i < 2000; ++i) {
        if (board.stats().triggersWithoutFinger > emptyTriggers && (!idle || !board.powered())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Touches(benchmark::State& state, bool idle, emu::Board& board) {
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    if (manager.QVCreate() != QV_OK || manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED) != QV_OK) std::abort();
    acquiresession::Events events(manager);

    std::vector<double> latencies, detections, streams, blocks, floors, overFloor;
    int failures = 0;
    int withoutFingerOn = 0;
    for (auto _ : state) {
        const emu::BoardStats before = board.stats();
        const int fingerOns = events.count(QV_API_MSG_FINGER_ON);
        std::chrono::steady_clock::time_point placed;
        const acquiresession::Acquired image = acquiresession::AcquireOne(
            manager, events,
            [&] {
                placed = std::chrono::steady_clock::now();
                board.PlaceFinger();
            },
            kTouchAllowanceMs);
        const auto delivered = std::chrono::steady_clock::now();
        const emu::BoardStats after = board.stats();
        const double ms = std::chrono::duration<double, std::milli>(delivered - placed).count();
        // A finger put back before the stack saw it go is the same touch to
        // the stack: no finger-on event, and no detection time of its own.
        const bool sawFingerOn = events.count(QV_API_MSG_FINGER_ON) > fingerOns;
        const double floorMs = double(after.frameNanoseconds - before.frameNanoseconds) / 1e6;
        const double onMs =
            sawFingerOn
                ? std::chrono::duration<double, std::milli>(events.latest(QV_API_MSG_FINGER_ON) - placed).count()
                : -1;
        // Each touch on standard error, for the frames it took.
        std::fprintf(
            stderr,
            "%s touch %zu: %.0f ms (finger on %s %.0f ms), %llu histograms + %llu images made in %.2f ms, status %d\n",
            idle ? "idle" : "quick", latencies.size() + 1, ms, sawFingerOn ? "after" : "not reported,",
            sawFingerOn ? onMs : 0.0, static_cast<unsigned long long>(after.histogramFrames - before.histogramFrames),
            static_cast<unsigned long long>(after.imageFrames - before.imageFrames), floorMs,
            image.done ? int{image.status} : int{QV_TIMEOUT});
        state.SetIterationTime(ms / 1000);
        if (!image.done || image.status != QV_OK) ++failures;
        latencies.push_back(ms);
        floors.push_back(floorMs);
        if (sawFingerOn) {
            detections.push_back(onMs);
            streams.push_back(ms - onMs);
            if (floorMs > 0) overFloor.push_back((ms - onMs) / floorMs);
        } else {
            ++withoutFingerOn;
        }
        blocks.push_back(
            double(after.imageFrames - before.imageFrames + after.histogramFrames - before.histogramFrames));
        const uint64_t emptyTriggers = board.stats().triggersWithoutFinger;
        board.LiftFinger();
        AwaitLiftSeen(board, emptyTriggers, idle);
    }
    manager.QVClose();
    const double medianBlocks = Percentile(blocks, 0.5);
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p95_ms"] = Percentile(latencies, 0.95);
    if (!detections.empty()) {
        state.counters["detect_median_ms"] = Percentile(detections, 0.5);
        state.counters["stream_median_ms"] = Percentile(streams, 0.5);
        state.counters["stream_p95_ms"] = Percentile(streams, 0.95);
    }
    state.counters["touches_without_finger_on"] = withoutFingerOn;
    state.counters["blocks_median"] = medianBlocks;
    state.counters["blocks_max"] = *std::max_element(blocks.begin(), blocks.end());
    state.counters["floor_ms"] = Percentile(floors, 0.5);
    if (!overFloor.empty()) state.counters["stream_over_floor"] = Percentile(overFloor, 0.5);
    state.counters["failed_touches"] = failures;
}

// The board on the USB transport, published in this process.
void OnUsb(benchmark::State& state, bool idle) {
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    if (!emulator.AddBoard("usb:QLUSB-0:plessor", &why)) std::abort();
    Touches(state, idle, emulator.board(0).board());
}

void BM_FingerPlacedToImageDelivered(benchmark::State& state) { OnUsb(state, true); }
void BM_QuickLiftAndReplace(benchmark::State& state) { OnUsb(state, false); }

// The same board behind the remote sensor server: the emulator's remote
// client carries it over loopback TCP, so the difference to the USB figures
// is what the remote link costs.
void BM_RemoteFingerPlacedToImageDelivered(benchmark::State& state) {
    const uint16_t port = plat::TcpListener::Listen(plat::kLoopbackAddress, 0, nullptr)->port();
    CQVRegistryKey sensors(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    if (sensors.QVSetDWORD(none, u"RemoteSensor", 1) != QV_OK ||
        sensors.QVSetDWORD(none, u"RemoteSensor Port", port) != QV_OK)
        std::abort();
    auto board = std::make_shared<emu::Board>(emu::PlessorFamily());
    {
        emu::RemoteClient client(board, plat::kLoopbackAddress, port);
        Touches(state, true, *board);
    }
    sensors.QVDeleteValue(u"RemoteSensor");
    sensors.QVDeleteValue(u"RemoteSensor Port");
}

BENCHMARK(BM_FingerPlacedToImageDelivered)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickLiftAndReplace)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteFingerPlacedToImageDelivered)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
