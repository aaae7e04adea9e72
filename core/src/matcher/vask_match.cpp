#include "matcher/vask_match.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kSearchAbove = 3;  // candidates from which one-to-many pays
constexpr int32_t kSearchRotation = 12;
constexpr int32_t kVerifyRotation = 30;
constexpr float kNotReached = -1.0f;

bool searchable(const std::vector<QVVaskCandidate>& candidates) {
    return candidates.size() > static_cast<std::size_t>(kSearchAbove) &&
           std::all_of(candidates.begin(), candidates.end(),
                       [](const QVVaskCandidate& c) { return c.type == QV_TEMPLATE_VASK_FULL_REFERENCE; });
}

void search(IQVVaskLibrary& library, const uint8_t* pixels, int32_t sensorType,
            const std::vector<QVVaskCandidate>& candidates, QVVaskMatchOutcome& out) {
    out.searched = true;
    library.SetTemplateKind(3);
    library.SetMaxRotation(kSearchRotation);
    library.SetEarlyAccept(1);
    library.SetSearchLimits(75, 9, 0);
    std::vector<const uint8_t*> templates;
    std::vector<std::size_t> lengths;
    for (const QVVaskCandidate& c : candidates) {
        templates.push_back(c.data);
        lengths.push_back(c.length);
    }
    out.scores.assign(candidates.size(), -1.0f);
    if (library.Search(pixels, templates.data(), lengths.data(), static_cast<int32_t>(candidates.size()),
                       &out.quality, &out.strength, out.scores.data(), sensorType) != 0) {
        out.scores.assign(candidates.size(), 0.0f);
        return;
    }
    for (std::size_t i = 0; i < out.scores.size(); ++i)
        if (out.scores[i] > out.bestScore) {
            out.bestScore = out.scores[i];
            out.best = static_cast<int32_t>(i);
        }
}

void verify(IQVVaskLibrary& library, const uint8_t* pixels, int32_t sensorType,
            const std::vector<QVVaskCandidate>& candidates, uint16_t threshold, QVVaskMatchOutcome& out) {
    library.SetMaxRotation(kVerifyRotation);
    library.SetEarlyAccept(0);
    out.scores.assign(candidates.size(), kNotReached);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QVVaskCandidate& c = candidates[i];
        library.SetTemplateKind(c.type == QV_TEMPLATE_VASK_SMALL_REFERENCE ? 2 : 3);
        float score = 0.0f;
        if (library.Verify(pixels, c.data, c.length, &out.quality, &out.strength, &score, sensorType) != 0)
            score = 0.0f;
        out.scores[i] = score;
        if (score > out.bestScore) {
            out.bestScore = score;
            out.best = static_cast<int32_t>(i);
        }
        if (score * 100.0f >= static_cast<float>(threshold)) break;
    }
}

}  // namespace

std::unique_ptr<uint8_t[]> QVVaskPixels(const QVImageItem& item, bool flip) {
    const std::size_t width = item.columns, height = item.rows;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[width * height]);
    if (!pixels) return nullptr;
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(pixels.get() + row * width, item.pixels + (flip ? height - 1 - row : row) * width, width);
    return pixels;
}

QVVaskMatchOutcome QVVaskMatch(IQVVaskLibrary& library, QVHANDLE mutex, const uint8_t* pixels, int32_t sensorType,
                               const std::vector<QVVaskCandidate>& candidates, uint16_t threshold) {
    QVVaskMatchOutcome out;
    CQVVaskSession session(library, mutex);
    if (!session.Open()) {
        out.opened = false;
        return out;
    }
    library.SetDebug(0, 0);
    if (searchable(candidates))
        search(library, pixels, sensorType, candidates, out);
    else
        verify(library, pixels, sensorType, candidates, threshold, out);
    return out;
}
