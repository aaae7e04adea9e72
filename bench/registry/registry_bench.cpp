// The operations manager reads its thresholds with QVGetDWORD on every
// transaction: the read of an existing value must stay cheap (target: median
// well under 100 us).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/registry/registry_key.h"

namespace {

void BM_GetDWORDExisting(benchmark::State& state) {
    CQVRegistryKey key(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    key.QVSetDWORD(u"OPS", u"Match Threshold", 40);
    for (auto _ : state) benchmark::DoNotOptimize(key.QVGetDWORD(u"OPS", u"Match Threshold", 7));
}
BENCHMARK(BM_GetDWORDExisting)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_QueryDWORDMissing(benchmark::State& state) {
    CQVRegistryKey key(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    key.QVSetDWORD(nullptr, u"Other", 1);
    uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(key.QVQueryDWORD(nullptr, u"RemoteSensor", &v));
}
BENCHMARK(BM_QueryDWORDMissing)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_SetDWORD(benchmark::State& state) {
    CQVRegistryKey key(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    uint32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(key.QVSetDWORD(u"OPS", u"Counter", ++i));
}
BENCHMARK(BM_SetDWORD)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
