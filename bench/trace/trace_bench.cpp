// Costs of a trace call: masked off (the common case on hot paths), and a
// line written and read back by the viewer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/etrace.h"
#include "trace_viewer.h"

namespace {

// The process's channel with a viewer on slot A, for one benchmark.
struct Channel {
    norviktrace::TraceViewer viewer{{}, "A"};
    CQVETrace* trace;
    Channel() {
        viewer.attach();
        trace = QVCreateETrace();
    }
    ~Channel() { QVReleaseETrace(); }
    std::size_t drain() {
        return viewer.poll([](const norviktrace::Event& e) { benchmark::DoNotOptimize(e.text.data()); });
    }
};

void BM_MaskedOffInt(benchmark::State& state) {
    Channel c;
    int32_t i = 0;
    for (auto _ : state) c.trace->QVETraceInt(QV_TRACE_EXTRACTOR, QV_TRACE_INFO, "ridge count", ++i);
    state.counters["composed"] = double(c.trace->QVCounts().composed);
}
BENCHMARK(BM_MaskedOffInt);

void BM_MaskedOffFormat(benchmark::State& state) {
    Channel c;
    int32_t i = 0;
    for (auto _ : state) QVETraceFormat(QV_TRACE_EXTRACTOR, QV_TRACE_INFO, "block %d of %s: %x", ++i, "sensor", 7u);
    state.counters["composed"] = double(c.trace->QVCounts().composed);
}
BENCHMARK(BM_MaskedOffFormat);

// Written, posted, read by the viewer and freed: the cost of one line end to end.
void BM_LineThroughViewer(benchmark::State& state) {
    Channel c;
    int32_t i = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        c.trace->QVETraceInt(QV_TRACE_EXTRACTOR, QV_TRACE_WARNING, "ridge count", ++i);
        if ((i & 63) == 0) read += c.drain();
    }
    read += c.drain();
    state.counters["dropped"] = double(c.trace->QVCounts().dropped);
    state.counters["read"] = double(read);
}
BENCHMARK(BM_LineThroughViewer);

void BM_FormattedLineThroughViewer(benchmark::State& state) {
    Channel c;
    int32_t i = 0;
    for (auto _ : state) {
        QVETraceFormat(QV_TRACE_EXTRACTOR, QV_TRACE_WARNING, "block %d of %s: %x", ++i, "sensor", 7u);
        if ((i & 63) == 0) c.drain();
    }
    c.drain();
    state.counters["dropped"] = double(c.trace->QVCounts().dropped);
}
BENCHMARK(BM_FormattedLineThroughViewer);

}  // namespace
