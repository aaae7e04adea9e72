#pragma once
// One acquire-image transaction as a client runs it through a services
// manager, and the checks of its image against what the board showed. Shared
// by the end-to-end tests and the acquisition benchmark, so it leaves the
// judging to its callers.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/apimsg.h"
#include "core/servicesmgr.h"
#include "emu/image_source.h"

namespace acquiresession {

// The board's own source, keeping what it rendered for the latest touch.
class RecordingSource final : public emu::ImageSource {
public:
    explicit RecordingSource(std::shared_ptr<emu::ImageSource> inner) : m_inner(std::move(inner)) {}
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        m_inner->Render(impression, rows, columns, grey);
        std::lock_guard lock(m_mutex);
        m_impression = impression;
        m_rows = rows;
        m_columns = columns;
        m_grey.assign(grey.begin(), grey.end());
    }
    bool BeginTouch(uint32_t impression) override { return m_inner->BeginTouch(impression); }
    std::vector<uint8_t> grey(uint16_t& rows, uint16_t& columns) {
        std::lock_guard lock(m_mutex);
        rows = m_rows;
        columns = m_columns;
        return m_grey;
    }
    uint32_t impression() {
        std::lock_guard lock(m_mutex);
        return m_impression;
    }

private:
    std::shared_ptr<emu::ImageSource> m_inner;
    std::mutex m_mutex;
    std::vector<uint8_t> m_grey;
    uint16_t m_rows = 0;
    uint16_t m_columns = 0;
    uint32_t m_impression = 0;
};

// The client's events, counted by type; waits end as soon as the count is
// reached, the allowance only bounds a broken stack.
class Events {
public:
    explicit Events(CQVServicesMgr& manager) : m_manager(manager) {}

    static void OnEvent(void* context, QVAPIMsg* event) {
        auto* self = static_cast<Events*>(context);
        {
            std::lock_guard lock(self->m_mutex);
            if (event->type < std::size(self->m_counts)) {
                ++self->m_counts[event->type];
                self->m_latest[event->type] = std::chrono::steady_clock::now();
            }
        }
        self->m_changed.notify_all();
        self->m_manager.QVReleaseMessage(event);
    }

    int count(uint16_t type) {
        std::lock_guard lock(m_mutex);
        return m_counts[type];
    }
    // When the latest event of `type` came.
    std::chrono::steady_clock::time_point latest(uint16_t type) {
        std::lock_guard lock(m_mutex);
        return m_latest[type];
    }
    bool WaitFor(uint16_t type, int count, uint32_t allowanceMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(allowanceMs),
                                  [&] { return m_counts[type] >= count; });
    }

private:
    CQVServicesMgr& m_manager;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_counts[16] = {};
    std::chrono::steady_clock::time_point m_latest[16];
};

struct Acquired {
    QVStatus begin = QV_FUNCTION_FAILED;
    bool prompted = false;  // "place finger" came before the finger was placed
    bool done = false;
    QVStatus status = QV_FUNCTION_FAILED;
    int16_t width = 0;
    int16_t height = 0;
    std::vector<uint8_t> pixels;
};

// Begins an acquisition, calls `placeFinger` once the stack asks for the
// finger and takes the image when the transaction is done.
inline Acquired AcquireOne(CQVServicesMgr& manager, Events& events, const std::function<void()>& placeFinger,
                           uint32_t allowanceMs) {
    Acquired result;
    const int prompts = events.count(QV_API_MSG_PLACE_FINGER);
    const int dones = events.count(QV_API_MSG_ACQUIRE_IMAGE_DONE);
    result.begin = manager.QVBeginAcquireImage(&Events::OnEvent, &events, 0, nullptr);
    if (result.begin != QV_OK) return result;
    result.prompted = events.WaitFor(QV_API_MSG_PLACE_FINGER, prompts + 1, allowanceMs);
    placeFinger();
    result.done = events.WaitFor(QV_API_MSG_ACQUIRE_IMAGE_DONE, dones + 1, allowanceMs);
    if (!result.done) {
        manager.QVAbortTransaction();
        return result;
    }
    std::vector<uint8_t> exported(manager.QVGetImageItemSize());
    result.status = manager.QVEndAcquireImage(exported.data());
    if (result.status != QV_OK || manager.QVGetImageXYSizes(exported.data(), &result.height, &result.width) != QV_OK)
        return result;
    result.pixels.resize(std::size_t(result.width) * result.height);
    if (manager.QVCopyImagePixels(result.pixels.data(), exported.data()) != QV_OK) result.pixels.clear();
    return result;
}

// Writes `grey` (width x height, top row first) as a binary PGM, the form in
// which a user serves prints to a board; false when it cannot be written.
inline bool WritePgm(const std::string& path, std::span<const uint8_t> grey, uint16_t width, uint16_t height) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
    return bool(out.flush());
}

// Normalised correlation of two images of one size.
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The stack hands an image out as the finger lies on the sensor: pixel
// (x, y) is the source's (x, y). The correlation of the acquired image with
// `grey` (the source's rows x columns).
inline double SourceCorrelation(const Acquired& image, const std::vector<uint8_t>& grey, uint16_t rows,
                                uint16_t columns) {
    if (image.height != rows || image.width != columns || image.pixels.empty() ||
        grey.size() != std::size_t(rows) * columns)
        return 0;
    return Correlation(std::vector<double>(image.pixels.begin(), image.pixels.end()),
                       std::vector<double>(grey.begin(), grey.end()));
}

}  // namespace acquiresession
