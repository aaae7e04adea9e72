// norvik-sensor-watch: the sensor thread of this stack on the first unnamed
// sensor, without the operations side. It prints when the chip is verified,
// each finger placement and removal, and for each touch the frames that came
// with it (count, frame numbers, how many were authenticated).
//
//   norvik-sensor-watch [--touches N] [--seconds S] [--wait S] [--take-focus] [--out FILE]
//
// The sensor is the first free unnamed one on USB, then on the serial ports;
// --wait waits up to S seconds for one to be attached. --touches ends after
// N removals (default 1), --seconds after S seconds (default 30). Errors go
// to standard error with the status's name. --take-focus waits for the
// sensor's focus before it starts,
// which makes a process that drives the sensor now give it up. --out writes
// the report to FILE instead of standard output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/imageitem/image_item.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/sensor/sensor_context.h"
#include "device/manager/sensor_manager.h"
#include "norvik51_status.h"
#include "plat/clock.h"
#include "stack/sensor_devices.h"
#include "stack/sensor_manager_parts.h"

namespace {

constexpr uint32_t kPollMs = 5;

struct Options {
    unsigned touches = 1;
    unsigned seconds = 30;
    unsigned wait = 0;
    bool takeFocus = false;
    const char* out = nullptr;
    bool help = false;
};

constexpr char kUsage[] =
    "usage: norvik-sensor-watch [--touches N] [--seconds S] [--wait S] [--take-focus] [--out FILE]\n"
    "  opens the first unnamed sensor (USB, then serial) and reports each touch\n"
    "  --touches: end after N touches (default 1); --seconds: end after S seconds (default 30)\n"
    "  --wait: wait up to S seconds for a sensor to be attached (default 0)\n"
    "  --take-focus: take the sensor's focus; --out: write the report to FILE\n";

// Empty when the arguments are sound, otherwise what is wrong with them.
std::string Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--touches" || arg == "--seconds" || arg == "--wait" || arg == "--out";
        if (valued && i + 1 >= argc) return arg + " needs a value";
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--take-focus") {
            options.takeFocus = true;
        } else if (arg == "--out") {
            options.out = argv[++i];
        } else if (valued) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (*end || value > 86400) return arg + " needs a number of at most 86400, not '" + argv[i] + "'";
            (arg == "--touches" ? options.touches : arg == "--seconds" ? options.seconds : options.wait) =
                unsigned(value);
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    return options.touches > 0 ? "" : "--touches needs at least 1";
}

// Opens the first free unnamed sensor, on USB and then on the serial ports;
// with a wait, tries again until a board is there.
template <class Context>
QVStatus OpenFirstSensor(Context& context, unsigned waitSeconds) {
    plat::Clock& clock = plat::currentClock();
    const uint32_t start = clock.tickCount();
    for (;;) {
        QVStatus status = QV_COMM_ERROR;
        for (const uint32_t comm : {QV_COMM_USB_DRIVER, QV_COMM_SERIAL}) {
            QVOpenSensorRequest request{comm, 0, QV_ACCESS_SHARED, {}};
            const QVStatus tried = context.QVOpenNextSensor(&request);
            if (tried == QV_OK) return QV_OK;
            if (status != QV_SENSOR_ACCESS_DENIED) status = tried;
        }
        if (clock.tickCount() - start >= waitSeconds * 1000u) return status;
        clock.sleep(100);
    }
}

struct Touch {
    unsigned frames = 0;
    unsigned stable = 0;  // frames the gain control let through
    uint32_t first = 0;
    uint32_t last = 0;
};

class Report {
public:
    explicit Report(std::FILE* file) : m_file(file) {}
    [[gnu::format(printf, 2, 3)]] void Line(const char* format, ...) {
        std::va_list values;
        va_start(values, format);
        std::vfprintf(m_file, format, values);
        va_end(values);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::string wrong = Parse(argc, argv, options); !wrong.empty()) {
        std::fprintf(stderr, "norvik-sensor-watch: %s\n%s", wrong.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::FILE* file = options.out ? std::fopen(options.out, "w") : stdout;
    if (!file) {
        std::perror(options.out);
        return 2;
    }
    Report report(file);

    auto context = QVCreateStackSensorContext();
    if (const QVStatus status = OpenFirstSensor(*context, options.wait); status != QV_OK) {
        const char* hint = QVLibStatusHint(status);
        std::fprintf(stderr, "norvik-sensor-watch: no sensor could be opened: %s (%d): %s\n%s%s", QVLibStatusName(status),
                     int(status), QVLibStatusText(status), hint ? hint : "", hint ? "\n" : "");
        if (file != stdout) std::fclose(file);
        return 1;
    }
    report.Line("sensor open");
    if (options.takeFocus) {
        context->QVAcquireSensorFocus();
        report.Line("focus taken");
    }

    CQVMsgQueue ops{u"QVControlMsgQueueMutex"};
    CQVMsgQueue sensor{u"QVSensorMsgQueueMutex"};
    CQVMsgQueue services{u"QVServicesMsgQueueMutex"};
    auto manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services},
                                                      QVStackSensorManagerParts());
    sensor.QVPostNewMsg(SVC_SEN_ATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get()));

    plat::Clock& clock = plat::currentClock();
    const uint32_t start = clock.tickCount();
    unsigned removals = 0;
    Touch touch;
    while (removals < options.touches && clock.tickCount() - start < options.seconds * 1000u) {
        while (QVThreadMsg* msg = ops.QVGetMsg()) {
            if (msg->number == SEN_OPS_NEW_CHIP_TYPE)
                report.Line("chip verified: type 0x%08X", unsigned(msg->parameter));
            CQVMsgQueue::QVFreeMsg(msg);
        }
        while (QVThreadMsg* msg = services.QVGetMsg()) {
            switch (msg->number) {
                case SEN_SVC_FINGER_ON:
                    report.Line("finger on");
                    touch = {};
                    break;
                case SEN_SVC_FINGER_OFF:
                    report.Line("finger off: %u frames, %u stable, frames %u to %u", touch.frames, touch.stable,
                                unsigned(touch.first), unsigned(touch.last));
                    ++removals;
                    break;
                case SEN_SVC_FOCUS_LOST: report.Line("focus lost"); break;
                case SEN_SVC_NEW_IMAGE:
                    if (const auto* item = static_cast<const QVImageItem*>(msg->data)) {
                        if (touch.frames++ == 0) touch.first = item->frameNumber;
                        touch.last = item->frameNumber;
                        touch.stable += item->stabilityCode >= kQVMatcherImageStability;
                    }
                    std::free(msg->data);
                    break;
                default: break;
            }
            CQVMsgQueue::QVFreeMsg(msg);
        }
        clock.sleep(kPollMs);
    }

    // The stop hand-shake the services manager runs.
    sensor.QVPostNewMsg(SVC_SEN_SHUTDOWN, 0, 0, nullptr);
    sensor.QVPostNewMsg(SVC_SEN_STOP, 0, 0, nullptr);
    while (manager->QVThreadState() != QV_THREAD_ENDED) clock.sleep(kPollMs);
    manager.reset();
    for (CQVMsgQueue* queue : {&ops, &services})
        while (QVThreadMsg* msg = queue->QVGetMsg()) {
            if (msg->number == SEN_SVC_NEW_IMAGE) std::free(msg->data);
            CQVMsgQueue::QVFreeMsg(msg);
        }
    context.reset();
    report.Line("%u touches", removals);
    if (file != stdout) std::fclose(file);
    return removals == options.touches ? 0 : 1;
}
