#include "matcher/vask_match.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <numeric>

namespace {

constexpr int32_t kSearchAbove = 3;  // candidates from which one-to-many pays
constexpr int32_t kSearchRotation = 12;
constexpr int32_t kVerifyRotation = 30;
constexpr float kNotReached = -1.0f;
constexpr float kPassedPrescreen = -2.0f;  // the library's marks in a score slot
constexpr float kChosenLast = -3.0f;
constexpr std::size_t kConfirmBudget = 15;  // as many full comparisons as the search itself may run
constexpr int32_t kLastStageLeast = 9;
constexpr int32_t kLastStagePercent = 6;

bool searchable(const std::vector<QVVaskCandidate>& candidates) {
    return candidates.size() > static_cast<std::size_t>(kSearchAbove) &&
           std::all_of(candidates.begin(), candidates.end(),
                       [](const QVVaskCandidate& c) { return c.type == QV_TEMPLATE_VASK_FULL_REFERENCE; });
}

// With the limits fixed at 75 through the prescreen and 9 chosen for the
// last stage, the search leaves the finger's own template out of most
// searches over 1000 users: the prescreen's figures place it only within
// the first fifth or so of the list, and among that many the block
// correlation needs more than 9 picks. So every candidate passes the
// prescreen, and the last stage grows with the list.
int32_t lastStage(int32_t count) { return std::max(kLastStageLeast, count * kLastStagePercent / 100); }

// Where a candidate stands after the library's search: compared in full
// (by its score), then chosen for the last stage, then passed the
// prescreen, then not looked at.
float standing(float slot) {
    if (slot >= 0.0f) return slot;
    if (slot <= kChosenLast) return -1.0f;
    if (slot <= kPassedPrescreen) return -2.0f;
    return -3.0f;
}

// The search's scores come from shortened comparisons (turns of 12 degrees
// only, given up or accepted after a few blocks), so they neither reach nor
// rule out the threshold as a full comparison does: an early accept can put
// another finger above it and an early reject can leave the finger's own
// template at 0. The search therefore only orders the candidates; the first
// kConfirmBudget of that order are compared one to one as verify does, and
// only those scores decide.
void search(IQVVaskLibrary& library, const uint8_t* pixels, int32_t sensorType,
            const std::vector<QVVaskCandidate>& candidates, uint16_t threshold, QVVaskMatchOutcome& out) {
    out.searched = true;
    library.SetTemplateKind(3);
    library.SetMaxRotation(kSearchRotation);
    library.SetEarlyAccept(1);
    const auto count = static_cast<int32_t>(candidates.size());
    library.SetSearchLimits(count, lastStage(count), 0);
    std::vector<const uint8_t*> templates;
    std::vector<std::size_t> lengths;
    for (const QVVaskCandidate& c : candidates) {
        templates.push_back(c.data);
        lengths.push_back(c.length);
    }
    out.scores.assign(candidates.size(), -1.0f);
    out.confirmed.assign(candidates.size(), kNotReached);
    if (library.Search(pixels, templates.data(), lengths.data(), count, &out.quality, &out.strength,
                       out.scores.data(), sensorType) != 0) {
        out.scores.assign(candidates.size(), 0.0f);
        return;
    }
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return standing(out.scores[a]) > standing(out.scores[b]);
    });
    order.resize(std::min(order.size(), kConfirmBudget));

    library.SetMaxRotation(kVerifyRotation);
    library.SetEarlyAccept(0);
    library.SetTemplateKind(3);
    float quality = 0.0f, strength = 0.0f;
    for (const std::size_t i : order) {
        float score = 0.0f;
        if (library.Verify(pixels, candidates[i].data, candidates[i].length, &quality, &strength, &score,
                           sensorType) != 0)
            score = 0.0f;
        out.confirmed[i] = score;
        if (score > out.bestScore) {
            out.bestScore = score;
            out.best = static_cast<int32_t>(i);
        }
        if (score * 100.0f >= static_cast<float>(threshold)) break;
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
        search(library, pixels, sensorType, candidates, threshold, out);
    else
        verify(library, pixels, sensorType, candidates, threshold, out);
    return out;
}
