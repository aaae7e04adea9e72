// Benchmarks run in the same private sandbox as the tests, so that they never
// touch a real registry, device folder or named object of an installation.
#include <benchmark/benchmark.h>

#include "testsupport/sandbox.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    testsupport::setUpSandbox();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testsupport::tearDownSandbox();
    return 0;
}
