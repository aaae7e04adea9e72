// Every touch gives an image: acquisitions through a services manager of
// this stack on each emulated board family (published in this process
// behind the USB transport, on the real clock), with generated fingers of
// each skin condition, and with generated prints served as image files.
//
// One benchmark per family and finger kind; each runs NORVIK_TOUCH_FINGERS
// fingers (default 10) of NORVIK_TOUCH_TOUCHES touches (default 5). A touch
// begins an acquisition, places the finger at the prompt, waits for the end
// and lifts the finger; the next touch waits until the stack has seen the
// lift and is back in its duty cycle. Counted: touches that gave an image
// (and of those, blank ones), that ended with a bad image, with no core
// found, with the time-out status (the acquisition's inactivity limit:
// the finger gave it nothing to take), with any other status, that had no
// end within the allowance while the stack still read the board (`unusable`:
// an acquisition waits for a usable frame without limit, and a sliver of
// finger at the window's edge gives none), and that stalled (no end, and
// the board no longer read); and the board frames from the
// placement to the first image the client was shown. From the generator's
// truth, `coreless` counts the touches whose print shows no core (an arch,
// or a core off the window), for which no core found is the right end, and
// `cored_image_pct` is the share of images among the others. Every touch is also a
// line on standard error. With NORVIK_TOUCH_DUMP set to a folder, each
// touch's image (whatever its status) and what the board was shown are
// written there as PGM files, and the sandbox's object namespace is printed
// so that norvik-trace can follow the stack.
//
//   taskset -c 2 build/bench/touch/touch_bench --benchmark_filter=corvane
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquire_session.h"
#include "core/apimsg.h"
#include "core/servicesmgr.h"
#include "emu/analog_response.h"
#include "emu/board_host.h"
#include "emu/file_image_source.h"
#include "emu/fingergen.h"
#include "emu/image_source.h"
#include "stack/manager_factory.h"
#include "testsupport/sandbox.h"

namespace {

// Beyond the acquisition's own inactivity limit (30 s), which ends a touch
// that gives no image with the time-out status.
constexpr uint32_t kAllowanceMs = 40000;

unsigned EnvCount(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

struct Kind {
    const char* name;
    emu::FingerCondition condition;
    bool files;  // norvik-fingergen's prints served as image files
};

const Kind kKinds[] = {
    {"normal", {}, false},          {"damp", {0.8, 1.0}, false},       {"dry", {-0.6, 1.0}, false},
    {"light", {0.0, 0.5}, false},   {"very_dry", {-1.0, 1.0}, false},  {"files", {}, true},
};
const char* const kFamilies[] = {"plessor", "halvex", "corvane", "dellmar"};

uint64_t FramesRead(emu::Board& board) {
    const emu::BoardStats s = board.stats();
    return s.imageFrames + s.histogramFrames;
}

// The client's side of a touch: events counted, the board's frame count
// noted when the first image reaches the client.
class Touch {
public:
    Touch(CQVServicesMgr& manager, emu::Board& board) : m_manager(manager), m_board(board) {}

    static void OnEvent(void* context, QVAPIMsg* event) {
        auto* self = static_cast<Touch*>(context);
        {
            std::lock_guard lock(self->m_mutex);
            if (event->type < std::size(self->m_counts)) ++self->m_counts[event->type];
            if (event->type == QV_API_MSG_IMAGE_ITEM && self->m_firstImageFrames < 0) {
                const emu::BoardStats s = self->m_board.stats();
                self->m_firstImageFrames = int64_t(s.imageFrames + s.histogramFrames) - self->m_framesAtPlacement;
            }
        }
        self->m_changed.notify_all();
        self->m_manager.QVReleaseMessage(event);
    }

    bool WaitFor(uint16_t type, int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kAllowanceMs),
                                  [&] { return m_counts[type] >= count; });
    }
    int count(uint16_t type) {
        std::lock_guard lock(m_mutex);
        return m_counts[type];
    }
    void Placed() {
        std::lock_guard lock(m_mutex);
        const emu::BoardStats s = m_board.stats();
        m_framesAtPlacement = int64_t(s.imageFrames + s.histogramFrames);
        m_firstImageFrames = -1;
    }
    int64_t firstImageFrames() {
        std::lock_guard lock(m_mutex);
        return m_firstImageFrames;
    }

private:
    CQVServicesMgr& m_manager;
    emu::Board& m_board;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_counts[16] = {};
    int64_t m_framesAtPlacement = 0;
    int64_t m_firstImageFrames = -1;
};

// Waits (bounded) until the stack has found the sensor empty and gone back
// to its duty cycle (the board powered down between polls): the touch's
// stream has ended, as after a user's lift. A finger put back within a
// read of the lift would be the same touch to the stack.
void AwaitLiftSeen(emu::Board& board, uint64_t emptyTriggers) {
    for (int i = 0; i < 5000; ++i) {
        if (board.stats().triggersWithoutFinger > emptyTriggers && !board.powered()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The prints a user serves with the README's recipe: norvik-fingergen's
// impressions (seed 1, aimed at the window) of `fingers` fingers,
// `touches` each, in one folder, name order finger by finger.
// `cores` gets, print by print, whether the print shows a core.
std::string WritePrints(const emu::BoardFamily& family, unsigned fingers, unsigned touches, std::vector<bool>& cores) {
    const std::string dir = testsupport::sandboxDir() + "/prints-" + std::string(family.name);
    std::filesystem::create_directories(dir);
    const emu::SensorGeometry geometry{family.layout.columns, family.layout.rows, family.dpi};
    for (unsigned f = 0; f < fingers; ++f) {
        const auto master = emu::FingerGenerator::makeMaster(1, f);
        for (unsigned t = 0; t < touches; ++t) {
            const emu::Impression imp =
                emu::FingerGenerator::makeImpression(1, master, t, geometry, emu::Placement::Aimed);
            char name[64];
            std::snprintf(name, sizeof name, "/f%02u_%u.pgm", f, t);
            if (!acquiresession::WritePgm(dir + name, imp.pixels, geometry.width, geometry.height)) std::abort();
            cores.push_back(imp.truth.core.has_value());
        }
    }
    return dir;
}

void Touches(benchmark::State& state, const char* familyName, const Kind& kind) {
    const unsigned fingers = EnvCount("NORVIK_TOUCH_FINGERS", 10);
    const unsigned touches = EnvCount("NORVIK_TOUCH_TOUCHES", 5);

    if (std::getenv("NORVIK_TOUCH_DUMP")) std::fprintf(stderr, "namespace %s\n", testsupport::objectNamespace().c_str());
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    if (!emulator.AddBoard(std::string("usb:QLUSB-0:") + familyName, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    emu::Board& board = emulator.board(0).board();
    std::shared_ptr<emu::ImageSource> files;
    std::vector<bool> fileCores;
    if (kind.files) {
        files = emu::FileImageSource::Load({WritePrints(board.family(), fingers, touches, fileCores)}, board.family(),
                                           false, &why);
        if (!files) {
            state.SkipWithError(why.c_str());
            return;
        }
        board.SetImageSource(std::make_shared<acquiresession::RecordingSource>(files));
    }
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    if (manager.QVCreate() != QV_OK || manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED) != QV_OK) {
        state.SkipWithError("the stack did not open the board");
        return;
    }
    Touch touch(manager, board);
    int images = 0, bad = 0, noCore = 0, stalled = 0, unusable = 0, timedOutTouches = 0, other = 0, blank = 0;
    int cored = 0, coredImages = 0, coreless = 0;  // touches whose print shows a core; prints without one
    std::vector<int64_t> framesToImage;
    for (auto _ : state) {
        for (unsigned f = 0; f < fingers; ++f) {
            if (!kind.files)
                board.SetImageSource(std::make_shared<acquiresession::RecordingSource>(emu::WithCondition(
                    emu::MakeSyntheticFingerSource(f + 1, board.family().dpi), kind.condition)));
            for (unsigned t = 0; t < touches; ++t) {
                const int prompts = touch.count(QV_API_MSG_PLACE_FINGER);
                const int dones = touch.count(QV_API_MSG_ACQUIRE_IMAGE_DONE);
                const int timeouts = touch.count(QV_API_MSG_TIMEOUT);
                if (manager.QVBeginAcquireImage(&Touch::OnEvent, &touch, 0, nullptr) != QV_OK) {
                    ++stalled;
                    continue;
                }
                touch.WaitFor(QV_API_MSG_PLACE_FINGER, prompts + 1);
                touch.Placed();
                board.PlaceFinger();
                const auto placed = std::chrono::steady_clock::now();
                const bool done = touch.WaitFor(QV_API_MSG_ACQUIRE_IMAGE_DONE, dones + 1);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - placed).count();
                QVStatus status = QV_TIMEOUT;
                std::vector<uint8_t> exported;
                bool stillReading = false;
                if (done) {
                    exported.resize(manager.QVGetImageItemSize());
                    status = manager.QVEndAcquireImage(exported.data());
                } else {
                    const uint64_t before = FramesRead(board);
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    stillReading = FramesRead(board) > before;
                    manager.QVAbortTransaction();
                }
                const bool timedOut = touch.count(QV_API_MSG_TIMEOUT) > timeouts;
                auto& shownBy = static_cast<acquiresession::RecordingSource&>(*board.imageSource());
                const emu::SensorGeometry geometry{board.family().layout.columns, board.family().layout.rows,
                                                   board.family().dpi};
                const bool showsCore =
                    kind.files
                        ? fileCores[f * touches + t]
                        : emu::SyntheticFingerImpression(f + 1, shownBy.impression(), geometry).truth.core.has_value();
                cored += showsCore;
                coreless += !showsCore;
                int deviation = -1;
                int16_t h = 0, w = 0;
                std::vector<uint8_t> px;
                if (done && manager.QVGetImageXYSizes(exported.data(), &h, &w) == QV_OK) {
                    px.resize(std::size_t(w) * h);
                    if (manager.QVCopyImagePixels(px.data(), exported.data()) != QV_OK) px.clear();
                }
                if (const char* dump = std::getenv("NORVIK_TOUCH_DUMP")) {
                    char name[256];
                    std::snprintf(name, sizeof name, "%s/%s-%s-f%02u-t%u-s%d.pgm", dump, familyName, kind.name, f + 1, t,
                                  int{status});
                    if (!px.empty()) acquiresession::WritePgm(name, px, uint16_t(w), uint16_t(h));
                    uint16_t rows = 0, columns = 0;
                    const std::vector<uint8_t> shown = shownBy.grey(rows, columns);
                    std::snprintf(name, sizeof name, "%s/%s-%s-f%02u-t%u-source.pgm", dump, familyName, kind.name, f + 1,
                                  t);
                    if (!shown.empty()) acquiresession::WritePgm(name, shown, columns, rows);
                }
                if (status == QV_OK) {
                    double mean = 0, var = 0;
                    for (uint8_t p : px) mean += p;
                    mean /= double(std::max<std::size_t>(1, px.size()));
                    for (uint8_t p : px) var += (p - mean) * (p - mean);
                    deviation = int(std::sqrt(var / double(std::max<std::size_t>(1, px.size()))));
                    ++images;
                    coredImages += showsCore;
                    if (deviation < 8) ++blank;
                } else if (!done) {
                    ++(stillReading ? unusable : stalled);
                } else if (timedOut || status == QV_TIMEOUT) {
                    ++timedOutTouches;
                } else if (status == QV_BAD_IMAGE) {
                    ++bad;
                } else if (status == QV_CORE_NOT_FOUND) {
                    ++noCore;
                } else {
                    ++other;
                }
                const int64_t frames = touch.firstImageFrames();
                if (frames >= 0) framesToImage.push_back(frames);
                std::fprintf(stderr,
                             "%s %s finger %u touch %u: status %d in %.0f ms, first image after %lld frames%s%s\n",
                             familyName, kind.name, f + 1, t, int{status}, ms, static_cast<long long>(frames),
                             deviation >= 0 && deviation < 8 ? " (blank)" : "", showsCore ? "" : " (no core shown)");
                const uint64_t empty = board.stats().triggersWithoutFinger;
                board.LiftFinger();
                AwaitLiftSeen(board, empty);
            }
        }
    }
    manager.QVClose();
    const double all = double(fingers * touches);
    std::sort(framesToImage.begin(), framesToImage.end());
    state.counters["touches"] = all;
    state.counters["image_pct"] = 100.0 * images / all;
    state.counters["bad"] = bad;
    state.counters["no_core"] = noCore;
    state.counters["coreless"] = coreless;
    state.counters["cored_image_pct"] = cored ? 100.0 * coredImages / cored : 0.0;
    state.counters["stalled"] = stalled;
    state.counters["unusable"] = unusable;
    state.counters["timed_out"] = timedOutTouches;
    state.counters["other"] = other;
    state.counters["blank"] = blank;
    state.counters["frames_median"] = framesToImage.empty() ? -1.0 : double(framesToImage[framesToImage.size() / 2]);
    state.counters["frames_max"] = framesToImage.empty() ? -1.0 : double(framesToImage.back());
}

const bool kRegistered = [] {
    for (const char* family : kFamilies)
        for (const Kind& kind : kKinds)
            benchmark::RegisterBenchmark((std::string("Touches/") + family + "/" + kind.name).c_str(),
                                         [family, &kind](benchmark::State& state) { Touches(state, family, kind); })
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
