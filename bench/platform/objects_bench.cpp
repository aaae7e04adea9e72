// Costs of the named-object primitives the shared heaps and queues lean on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "plat/clock.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"

using plat::NamedMapping;
using plat::NamedMutex;
using plat::Security;

namespace {

std::unique_ptr<NamedMutex> openMutex(const char* name) {
    bool created = false;
    auto m = NamedMutex::createOrOpen(name, Security::Default, created);
    if (created) m->release();
    return m;
}

void BM_MutexWaitRelease(benchmark::State& state) {
    static std::unique_ptr<NamedMutex> m;
    if (state.thread_index() == 0) m = openMutex("BenchMutex");
    for (auto _ : state) {
        m->wait();
        m->release();
    }
    if (state.thread_index() == 0) m.reset();
}
BENCHMARK(BM_MutexWaitRelease)->Threads(1)->Threads(2)->UseRealTime();

void BM_MutexRecursiveAcrossHandles(benchmark::State& state) {
    auto outer = openMutex("BenchRecursive");
    auto inner = openMutex("BenchRecursive");
    for (auto _ : state) {
        outer->wait();
        inner->wait();
        inner->release();
        outer->release();
    }
}
BENCHMARK(BM_MutexRecursiveAcrossHandles);

void BM_MutexCreateClose(benchmark::State& state) {
    for (auto _ : state) {
        auto m = openMutex("BenchFresh");
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BM_MutexCreateClose);

void BM_MappingOpenMapClose(benchmark::State& state) {
    bool existed = false;
    auto holder = NamedMapping::createOrOpen("BenchSection", std::size_t(state.range(0)), Security::Default, existed);
    for (auto _ : state) {
        auto s = NamedMapping::createOrOpen("BenchSection", std::size_t(state.range(0)), Security::Default, existed);
        void* view = s->map();
        benchmark::DoNotOptimize(view);
        NamedMapping::unmap(view);
    }
}
BENCHMARK(BM_MappingOpenMapClose)->Arg(64 << 10)->Arg(4 << 20);

void BM_TickCount(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plat::tickCount());
}
BENCHMARK(BM_TickCount);

}  // namespace
