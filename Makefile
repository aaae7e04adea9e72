# Thin wrapper over CMake and CTest. See README.md.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps build build-asan build-tsan run test test-asan test-tsan fuzz fuzz-build bench clean

all: build

deps:
	@bash scripts/install-deps

configure = @cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: deps
	$(configure)
	@cmake --build $(BUILD) -j $(JOBS)

# The main job builds only the tools it runs (and the libraries under them).
RUN_TOOLS := norvik-sensor-emu norvik-reg norvik-fingergen norvik-sensor-watch norvik-acquire norvik-demo

# Clang builds the sanitizer build in about two thirds of GCC's time. The
# same build makes the fuzz targets: its code carries libFuzzer's coverage
# hooks, which the sanitizer runtime answers in the test programs. With
# ASAN_FUZZ=OFF (CI on fewer than four cores, where nothing is fuzzed) it
# leaves out the fuzz targets and the hooks.
ASAN_FUZZ ?= ON
ifeq ($(ASAN_FUZZ),ON)
ASAN_FUZZ_ARGS := -DNORVIK_FUZZ=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
else
ASAN_FUZZ_ARGS := -DNORVIK_FUZZ=OFF -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS=
endif

# ASAN_APPS=OFF (CI on fewer than four cores) leaves the programs' windows
# out of the sanitizer build; the plain build still tests them.
ASAN_APPS ?= ON

build-asan: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=ON \
	  -DNORVIK_BENCH=OFF -DNORVIK_APPS=$(ASAN_APPS) $(ASAN_FUZZ_ARGS) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)

run: deps
	$(configure)
	@echo "make run: building the tools it runs (a few minutes the first time)"
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TOOLS) -- --quiet
	@bash scripts/run $(BUILD)

# CTest starts the longest tests first once it knows how long they take. A
# fresh build tree is given the times of the slowest tests (tests/test-costs.txt,
# seconds under the sanitizers, the longer of the two); CTest keeps its own from then on.
seed-test-costs = @test -f $(1)/Testing/Temporary/CTestCostData.txt || \
  install -D -m 644 tests/test-costs.txt $(1)/Testing/Temporary/CTestCostData.txt

# Two more tests at once than there are cores: the soak tests spend most of
# their minutes waiting on the real clock for the emulated board.
test: build
	$(call seed-test-costs,$(BUILD))
	@ctest --test-dir $(BUILD) --output-on-failure -j $$(( $(JOBS) + 2 ))

# Every test but the soak runs (label soak: minutes of enrolments and
# touches on the real clock, whose paths the end-to-end tests take here too).
test-asan: build-asan
	$(call seed-test-costs,$(BUILD_ASAN))
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) -LE soak

# ThreadSanitizer over the platform, core and device tests, every one of
# them: the programs a test starts are instrumented too. Races between
# processes on shared memory are beyond it; the process tests catch those.
# Qt's own hand-overs between threads are suppressed (tests/tsan.supp).
# Clang builds it, as it builds the sanitizer build.
# The build has only these suites, so that one CTest run schedules them all.
TSAN_SUITES := platform;core;device

build-tsan: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_TSAN=ON \
	  "-DNORVIK_TEST_SUITES=$(TSAN_SUITES)" $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target tests/all

test-tsan: build-tsan
	$(call seed-test-costs,$(BUILD_TSAN))
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS)

# The fuzz targets of tests/fuzz/*_fuzz.cpp, built by the sanitizer build,
# each run for a fixed number of inputs with a fixed seed from its checked-in
# corpus. New inputs go to a scratch folder in the build tree, findings to
# $(BUILD_ASAN)/fuzz-findings.
# The template fuzzer matches every template that passes its checks, which
# takes tens of milliseconds, and the database file fuzzer saves and syncs a
# file for every input that loads, so they get fewer runs.
FUZZERS   := $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
FUZZ_RUNS ?= 20000
FUZZ_RUNS_vask_template ?= 1000
FUZZ_RUNS_vask_search ?= 300
FUZZ_RUNS_db_file ?= 3000

fuzz: $(addprefix fuzz-run-,$(FUZZERS))

fuzz-build: build-asan

fuzz-run-%: fuzz-build
	@rm -rf $(BUILD_ASAN)/fuzz-corpus/$*; mkdir -p $(BUILD_ASAN)/fuzz-corpus/$* $(BUILD_ASAN)/fuzz-findings
	@start=$$(date +%s); \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(BUILD_ASAN)/tests/fuzz/$*_fuzz \
	  -runs=$(or $(FUZZ_RUNS_$*),$(FUZZ_RUNS)) -seed=1 -print_final_stats=1 \
	  -artifact_prefix=$(BUILD_ASAN)/fuzz-findings/$*- \
	  $(BUILD_ASAN)/fuzz-corpus/$* tests/fuzz/corpus/$* > $(BUILD_ASAN)/fuzz-corpus/$*.log 2>&1 \
	  || { tail -n 60 $(BUILD_ASAN)/fuzz-corpus/$*.log; exit 1; }; \
	echo "fuzz $*: $$(sed -n 's/^stat::number_of_executed_units: *//p' $(BUILD_ASAN)/fuzz-corpus/$*.log) runs in $$(( $$(date +%s) - start )) s"

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
