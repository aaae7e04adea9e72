// norvik-sensor-watch: the sensor thread of this stack on the first unnamed
// sensor, without the operations side. It prints when the chip is verified,
// each finger placement and removal, and for each touch the frames that came
// with it (count, frame numbers, how many were authenticated).
//
//   norvik-sensor-watch [--touches N] [--seconds S] [--take-focus] [--out FILE]
//
// --touches ends after N removals (default 1), --seconds after S seconds
// (default 30). --take-focus waits for the sensor's focus before it starts,
// which makes a process that drives the sensor now give it up. --out writes
// the report to FILE instead of standard output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/image_item.h"
#include "core/messages.h"
#include "core/msgqueue.h"
#include "core/sensor_context.h"
#include "device/manager/sensor_manager.h"
#include "plat/clock.h"
#include "stack/sensor_devices.h"
#include "stack/sensor_manager_parts.h"

namespace {

constexpr uint32_t kPollMs = 5;

struct Options {
    unsigned touches = 1;
    unsigned seconds = 30;
    bool takeFocus = false;
    const char* out = nullptr;
    bool help = false;
};

constexpr char kUsage[] = "usage: norvik-sensor-watch [--touches N] [--seconds S] [--take-focus] [--out FILE]\n";

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--touches" && hasValue) {
            options.touches = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--seconds" && hasValue) {
            options.seconds = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--take-focus") {
            options.takeFocus = true;
        } else if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else {
            return false;
        }
    }
    return options.touches > 0;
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
    if (!Parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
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
    QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
    if (const QVStatus status = context->QVOpenNextSensor(&request); status != QV_OK) {
        report.Line("no sensor could be opened (status %d)", int(status));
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
                                                      QVStandInSensorManagerParts());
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
                        touch.stable += item->stabilityCode >= kQVStandInImageStability;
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
