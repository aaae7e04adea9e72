// Once per process, before the first input: the test sandbox (so that nothing
// a reader does can reach a real registry, key file or named object), the
// fixed test key file, and a silent log, since hostile inputs are expected
// to be reported and millions of reports would only slow the run down.
#include <cstdlib>

#include "fuzz_support.h"
#include "plat/log.h"
#include "testsupport/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testsupport::setUpSandbox();
    std::atexit(testsupport::tearDownSandbox);
    setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1);
    plat::setLogSink([](uint32_t, uint32_t, std::string_view) {});
    return 0;
}
