// norvik-acquire: one acquisition through a services manager of this stack.
//
//   norvik-acquire --out FILE.bmp [--seconds S] [--wait S]
//
// Opens the first sensor (waiting up to --wait seconds for one), begins an acquisition, waits (at most S seconds,
// default 30) for the finger and the accepted frame, writes the frame as an
// 8-bit grey BMP file and prints where, with the time from the finger prompt
// (or from the finger's arrival, when the stack reports it) to the
// delivered image. Errors go to standard error with the status's name.
// Exit status 0 on success, 1 when no image came, 2 for a usage error.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/apimsg.h"
#include "core/servicesmgr.h"
#include "norvik51_status.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "vask/graybmp.h"

namespace {

struct Events {
    CQVServicesMgr* manager = nullptr;
    std::atomic<uint32_t> promptTick{0};
    std::atomic<bool> prompted{false};
    std::atomic<uint32_t> fingerTick{0};
    std::atomic<bool> fingerOn{false};
    std::atomic<bool> done{false};
};

void OnEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<Events*>(context);
    if (event->type == QV_API_MSG_PLACE_FINGER && !events->prompted.exchange(true)) {
        events->promptTick = plat::tickCount();
        std::printf("place a finger on the sensor\n");
        std::fflush(stdout);
    }
    if (event->type == QV_API_MSG_FINGER_ON && !events->fingerOn) {
        events->fingerTick = plat::tickCount();
        events->fingerOn = true;
    }
    if (event->type == QV_API_MSG_ACQUIRE_IMAGE_DONE) events->done = true;
    events->manager->QVReleaseMessage(event);
}

int Fail(CQVServicesMgr& manager, const char* what, QVStatus status) {
    const char* hint = QVLibStatusHint(status);
    std::fprintf(stderr, "norvik-acquire: %s failed: %s (%d): %s\n%s%s", what, QVLibStatusName(status), int{status},
                 QVLibStatusText(status), hint ? hint : "", hint ? "\n" : "");
    manager.QVClose();
    return 1;
}

constexpr char kUsage[] =
    "usage: norvik-acquire --out FILE.bmp [--seconds S] [--wait S]\n"
    "  acquires one image from the first sensor and writes it as a grey BMP file\n"
    "  --seconds: how long to wait for the finger (default 30)\n"
    "  --wait: how long to wait for a sensor to be attached (default 0)\n";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "norvik-acquire: %s\n%s", what.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    long seconds = 30;
    long wait = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--out" || arg == "--seconds" || arg == "--wait";
        if (valued && i + 1 >= argc) return UsageError(arg + " needs a value");
        if (arg == "--out") {
            out = argv[++i];
        } else if (valued) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end || value < 0 || value > 86400)
                return UsageError(arg + " needs a number of seconds up to 86400, not '" + argv[i] + "'");
            (arg == "--seconds" ? seconds : wait) = value;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (out.empty()) return UsageError("no --out FILE.bmp given");
    if (seconds <= 0) return UsageError("--seconds needs at least 1");

    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    if (const QVStatus s = manager.QVCreate(); s != QV_OK) return Fail(manager, "QVCreate", s);
    QVStatus opened = manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED);
    for (const uint32_t start = plat::tickCount(); opened != QV_OK && plat::tickCount() - start < wait * 1000;) {
        plat::sleepMs(100);
        opened = manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED);
    }
    if (opened != QV_OK) return Fail(manager, "QVOpenSensor", opened);
    Events events;
    events.manager = &manager;
    if (const QVStatus s = manager.QVBeginAcquireImage(OnEvent, &events, 0, nullptr); s != QV_OK)
        return Fail(manager, "QVBeginAcquireImage", s);
    for (long waited = 0; waited < seconds * 1000 && !events.done; waited += 5) plat::sleepMs(5);
    if (!events.done) return Fail(manager, "waiting for the image", QV_TIMEOUT);
    // From the finger's arrival when the stack reported it, else from the prompt.
    const bool fromFinger = events.fingerOn.load();
    const uint32_t elapsed = plat::tickCount() - (fromFinger ? events.fingerTick.load() : events.promptTick.load());

    std::vector<uint8_t> exported(manager.QVGetImageItemSize());
    if (const QVStatus s = manager.QVEndAcquireImage(exported.data()); s != QV_OK)
        return Fail(manager, "QVEndAcquireImage", s);
    int16_t height = 0;
    int16_t width = 0;
    if (const QVStatus s = manager.QVGetImageXYSizes(exported.data(), &height, &width); s != QV_OK)
        return Fail(manager, "QVGetImageXYSizes", s);
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height));
    if (const QVStatus s = manager.QVCopyImagePixels(pixels.data(), exported.data()); s != QV_OK)
        return Fail(manager, "QVCopyImagePixels", s);
    manager.QVClose();
    // The writer stores rows bottom-up, as a bitmap keeps them: the last row
    // of the image goes first, so that a viewer shows it the way up it came.
    std::vector<uint8_t> bottomUp(pixels.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(y) * width, width,
                    bottomUp.begin() + std::ptrdiff_t(height - 1 - y) * width);
    if (WriteGrayBmp(out.c_str(), bottomUp.data(), width, height) != 0) {
        std::fprintf(stderr, "norvik-acquire: could not write %s\n", out.c_str());
        return 1;
    }
    std::printf("acquired a %d x %d image in %u ms (%s to image), written to %s\n", int{width}, int{height},
                unsigned{elapsed}, fromFinger ? "finger on" : "finger prompt", out.c_str());
    return 0;
}
