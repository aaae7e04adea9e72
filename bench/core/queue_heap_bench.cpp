// Round trips through one in-process queue, and allocation on a 1 MiB
// shared heap (named section and mutex, as the sensor context heap).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/queue/msgqueue.h"
#include "core/heap/sharedheap.h"
#include "plat/log.h"

namespace {

// Traces would time the log, not the heap.
const bool g_quiet = (plat::setLogSink([](uint32_t, uint32_t, std::string_view) {}), true);

void BM_PostGetRoundTrip(benchmark::State& state) {
    CQVMsgQueue queue(u"QVBenchMsgQueueMutex");
    for (auto _ : state) {
        queue.QVPostNewMsg(4097, 0, 1, nullptr);
        QVThreadMsg* m = queue.QVGetMsg();
        benchmark::DoNotOptimize(m);
        CQVMsgQueue::QVFreeMsg(m);
    }
}
BENCHMARK(BM_PostGetRoundTrip);

// The wanted reply sits behind `range(0)` other records.
void BM_PostWaitRoundTrip(benchmark::State& state) {
    CQVMsgQueue queue(u"QVBenchMsgQueueMutex");
    for (int64_t i = 0; i < state.range(0); ++i) queue.QVPostNewMsg(6145, 0, 0, nullptr);
    for (auto _ : state) {
        queue.QVPostNewMsg(10262, 0, 1, nullptr);
        QVThreadMsg* m = queue.QVWaitForSpecifiedMsg(10262, 5, 1500, false);
        benchmark::DoNotOptimize(m);
        CQVMsgQueue::QVFreeMsg(m);
    }
    while (QVThreadMsg* m = queue.QVGetMsg()) CQVMsgQueue::QVFreeMsg(m);
}
BENCHMARK(BM_PostWaitRoundTrip)->Arg(0)->Arg(8);

// Alloc + free of `range(0)` bytes on a 1 MiB shared heap that already
// holds `range(1)` live blocks of mixed sizes.
void BM_SharedHeapAllocFree(benchmark::State& state) {
    CQVSharedHeap heap;
    if (heap.QVCreateSharedMemory("QVBenchSharedHeap", 1048576, 8, "QVBenchSharedHeapMutex", false) != QV_OK) {
        state.SkipWithError("no shared heap");
        return;
    }
    std::mt19937 rng(1);
    std::vector<void*> live;
    for (int64_t i = 0; i < state.range(1); ++i) live.push_back(heap.QVLockedAlloc(16 + rng() % 400));
    for (size_t i = 0; i < live.size(); i += 2) heap.QVLockedFree(live[i]);  // holes to walk past
    const auto bytes = uint32_t(state.range(0));
    for (auto _ : state) {
        void* p = heap.QVLockedAlloc(bytes);
        benchmark::DoNotOptimize(p);
        heap.QVLockedFree(p);
    }
}
BENCHMARK(BM_SharedHeapAllocFree)->Args({64, 0})->Args({64, 200})->Args({4096, 200})->Args({64, 2000});

}  // namespace
