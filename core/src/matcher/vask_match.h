#pragma once
// The matching step of the Vask adapter's user search: the probe against
// the listed candidates inside one library session, one-to-many or one by
// one.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/template/template_data.h"
#include "core/matcher/vask_matcher.h"

struct QVVaskCandidate {
    uint16_t type;  // 256 small or 257 full
    const uint8_t* data;
    uint32_t length;
};

struct QVVaskMatchOutcome {
    bool searched = false;      // one-to-many
    int32_t best = -1;          // the best candidate, -1 for none above 0
    float bestScore = 0.0f;     // the library's figure
    std::vector<float> scores;     // per candidate; -1 for one the verify loop did not reach
    std::vector<float> confirmed;  // after a search: one-to-one scores, -1 for one not compared
    float quality = 0.0f;       // the library's figures of the probe
    float strength = 0.0f;
    bool opened = true;         // false when vask_init failed
};

// More than 3 candidates, all full: vask_search with rotation 12, early
// accept and the search limits (every candidate through the prescreen, 6 in
// 100 but at least 9 chosen for the last stage, no gates) orders them; the
// first 15 in that order are then verified one to one, as below, and the
// best is the first of the highest of those scores. Otherwise vask_verify
// in order with rotation 30, stopping at the first candidate whose
// score * 100 reaches `threshold`.
QVVaskMatchOutcome QVVaskMatch(IQVVaskLibrary& library, QVHANDLE mutex, const uint8_t* pixels, int32_t sensorType,
                               const std::vector<QVVaskCandidate>& candidates, uint16_t threshold);

// The image's pixels in a buffer of their own, as the library takes them;
// upside down (row i swapped with row height - 1 - i) when `flip`. Null
// when the buffer cannot be had.
std::unique_ptr<uint8_t[]> QVVaskPixels(const QVImageItem& item, bool flip);
