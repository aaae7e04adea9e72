// norvik-trace: shows the trace lines of every process of the stack.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/clock.h"
#include "plat/log.h"
#include "trace_viewer.h"
#include "viewer_args.h"

namespace {

constexpr uint32_t kIdleSleepMs = 10;
// Slots that could not be mapped are tried again after this many idle passes.
constexpr int kReattachPasses = 100;

const char kUsage[] =
    "usage: norvik-trace [options]\n"
    "Shows the trace lines of every process of the sensor stack, each with its\n"
    "slot letter and owner, until stopped.\n"
    "  -s, --slots LETTERS     watch only these slots (default: A to Y)\n"
    "  -m, --mask MODULE=MASK  level mask of a module, sent to every owner; MODULE\n"
    "                          is 0-9, a name (\"Ops Mgr\") or \"all\"; MASK a number\n"
    "                          (0xFC000000), level names joined by '+'\n"
    "                          (Fatal+Warning+Info) or none; may be repeated\n"
    "  -d, --decimal 0|1       numbers in hexadecimal (0) or decimal (1)\n"
    "  -1, --once              print the waiting lines and stop\n"
    "  -n, --count N           stop after N lines\n"
    "  -h, --help              this text\n"
    "modules: 0 Services Mgr, 1 Sensor Mgr, 2 Ops Mgr, 3 Auto-Cal, 4 Gain Control,\n"
    "  5 Extractor, 6 Matcher, 7 Heap Mgr, 8 Database Mgr, 9 Chip I/O\n"
    "levels: Fatal, Critical, Warning, State, API Result, Info\n";

// Set by Ctrl-C or a termination request: the viewer then leaves through
// its destructors, which close every slot it holds, so that no object of
// the stack is left behind. A lock-free atomic: the signal may be handled on
// any of the viewer's threads.
std::atomic<bool> g_stop = false;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) { g_stop = true; }

struct Options {
    norviktrace::Settings settings;
    std::string slots;
    bool once = false;
    uint64_t count = 0;  // 0: no limit
};

[[noreturn]] void usageError(const char* what, std::string_view value) {
    std::fprintf(stderr, "norvik-trace: %s '%.*s'\n%s", what, static_cast<int>(value.size()), value.data(), kUsage);
    std::exit(2);
}

bool setMask(norviktrace::Settings& settings, std::string_view spec) {
    const std::size_t eq = spec.rfind('=');
    if (eq == std::string_view::npos) return false;
    const auto mask = norviktrace::parseMask(spec.substr(eq + 1));
    if (!mask) return false;
    const std::string_view module = spec.substr(0, eq);
    if (module == "all") {
        for (auto& m : settings.masks) m = *mask;
        return true;
    }
    const auto number = norviktrace::parseModule(module);
    if (!number) return false;
    settings.masks[*number] = *mask;
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usageError("missing value after", arg);
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "-s" || arg == "--slots") {
            options.slots = value();
            for (const char c : options.slots)
                if (c < 'A' || c > 'Y') usageError("slots are letters A to Y", options.slots);
        } else if (arg == "-m" || arg == "--mask") {
            const std::string_view spec = value();
            if (!setMask(options.settings, spec)) usageError("bad mask", spec);
        } else if (arg == "-d" || arg == "--decimal") {
            const std::string_view flag = value();
            if (flag != "0" && flag != "1") usageError("decimal is 0 or 1", flag);
            options.settings.decimal = flag == "1";
        } else if (arg == "-1" || arg == "--once") {
            options.once = true;
        } else if (arg == "-n" || arg == "--count") {
            const std::string_view n = value();
            char* end = nullptr;
            const std::string copy(n);
            options.count = std::strtoull(copy.c_str(), &end, 10);
            if (copy.empty() || *end != '\0' || options.count == 0) usageError("bad count", n);
        } else {
            usageError("unknown option", arg);
        }
    }
    return options;
}

void print(const norviktrace::Event& event) {
    const std::string owner = norviktrace::printable(event.owner);
    switch (event.kind) {
    case norviktrace::Event::Kind::Claimed:
        std::printf("%c claimed: %s\n", event.slot, owner.c_str());
        break;
    case norviktrace::Event::Kind::Released:
        std::printf("%c released: %s\n", event.slot, owner.c_str());
        break;
    case norviktrace::Event::Kind::Line:
        std::printf("%c %s | %s\n", event.slot, owner.c_str(), norviktrace::printable(event.text).c_str());
        break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    // The heaps report their own progress; only trouble is worth showing here.
    plat::setLogSink([](uint32_t, uint32_t level, std::string_view text) {
        if (level & (plat::kLogFatal | plat::kLogCritical | plat::kLogWarning))
            std::fprintf(stderr, "norvik-trace: %s\n", norviktrace::printable(text).c_str());
    });

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    norviktrace::TraceViewer viewer(options.settings, options.slots);
    if (viewer.attach() == 0) {
        std::fputs("norvik-trace: no trace slot could be mapped\n", stderr);
        return 1;
    }

    uint64_t printed = 0;
    int idle = 0;
    const norviktrace::EventSink sink = [](const norviktrace::Event& event) { print(event); };

    while (!g_stop) {
        const std::size_t lines = viewer.poll(sink, options.count ? options.count - printed : SIZE_MAX);
        printed += lines;
        std::fflush(stdout);
        if (options.once || (options.count && printed >= options.count)) return 0;
        if (lines > 0) continue;
        plat::sleepMs(kIdleSleepMs);
        if (++idle % kReattachPasses == 0) viewer.attach();
    }
    return 0;
}
