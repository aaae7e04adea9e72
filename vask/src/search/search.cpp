// vask_search: the probe image against a list of templates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "alloc.h"
#include "search/search.h"
#include "template/template.h"
#include "verify/match.h"
#include "vask/vask.h"

namespace {

// Real matches over the template list; loads a template only when it is
// not the one loaded last.
class ListMatcher : public VaskSearchMatcher {
public:
    ListMatcher(VaskContext& ctx, const uint8_t* const* tpls, const size_t* lengths, const float* spectrum)
        : ctx_(ctx), tpls_(tpls), lengths_(lengths), spectrum_(spectrum) {}
    float correlate(int32_t i, float threshold) override {
        return load(i) ? vask_block_correlation(ctx_, threshold, spectrum_) : 0.0f;
    }
    float fullMatch(int32_t i) override {
        float score = 0;
        if (!load(i) || vask_match(ctx_, &score) != 0) return 0.0f;
        return score;
    }

private:
    bool load(int32_t i) {
        if (loaded_ == i) return true;
        loaded_ = -1;
        if (vask_take_template(ctx_, tpls_[i], lengths_[i]) != 0) return false;
        loaded_ = i;
        return true;
    }
    VaskContext& ctx_;
    const uint8_t* const* tpls_;
    const size_t* lengths_;
    const float* spectrum_;
    int32_t loaded_ = -1;
};

bool takesPart(const float* scores, int32_t i) { return scores[i] < vaskc::kTakesPart; }

// Lists of other kinds: every taking part template is matched in turn.
void matchEach(VaskContext& ctx, const uint8_t* const* tpls, const size_t* lengths, int32_t count, float* scores) {
    for (int32_t i = 0; i < count; ++i) {
        if (!takesPart(scores, i)) continue;
        float score = 0;
        if (vask_take_template(ctx, tpls[i], lengths[i]) != 0 || vask_match(ctx, &score) != 0) score = 0;
        scores[i] = score;
    }
}

// Prescreen values of a kind-3 list; returns the number taking part. A
// template that fails its checks takes no further part and scores 0. A
// value that is not a number (figures so large that the discriminant
// overflows) ranks last, so that it cannot end the walk over the others.
int32_t prescreen(VaskContext& ctx, const uint8_t* const* tpls, const size_t* lengths, int32_t count, float* scores,
                  float* values) {
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = vaskc::kNonParticipant;
        if (!takesPart(scores, i)) continue;
        if (vask_check_template(tpls[i], lengths[i]) != 0 || tpls[i][vaskt::kKind] != 3) {
            scores[i] = 0;
            continue;
        }
        const uint8_t* p3 = tpls[i] + VASK_HEADER_SIZE + VASK_PART2_SIZE;
        VaskFigures& fig = ctx.loaded.figures;
        fig.frequency = vask_get_float(p3 + vaskt::kFrequency);
        for (int32_t w = 0; w < 3; ++w) {
            fig.coherence[w] = vask_get_float(p3 + vaskt::kCoherence + 4 * w);
            fig.quality[w] = vask_get_float(p3 + vaskt::kAboveQuality + 4 * w);
        }
        std::memcpy(ctx.loaded.name, tpls[i] + vaskt::kName, 5);
        const float v = -vask_prescreen_score(ctx);
        values[i] = std::isnan(v) ? -std::numeric_limits<float>::infinity() : v;
        ++m;
    }
    return m;
}

// The first taking-part template that passes its checks, or -1.
int32_t firstValid(const uint8_t* const* tpls, const size_t* lengths, int32_t count, const float* scores) {
    for (int32_t i = 0; i < count; ++i)
        if (takesPart(scores, i) && vask_check_template(tpls[i], lengths[i]) == 0) return i;
    return -1;
}

int32_t search(const uint8_t* raw, const uint8_t* const* tpls, const size_t* lengths, int32_t count, float* quality,
               float* strength, float* scores, int32_t sensorType) {
    if (!quality || !strength || !scores || count < 0 || (count > 0 && (!tpls || !lengths))) return -1;
    VaskContext& ctx = vask_context();
    VaskVector<float> values(static_cast<size_t>(count)), spectrum(vaskc::kSpectrumFloats);
    // The probe's second-level figures are what the prescreen compares.
    vask_set_template_kind(3);
    if (vask_probe_extract(ctx, raw, sensorType, quality, strength) != 0) return -1;
    if (*quality <= 0.5f) {
        std::fill(scores, scores + count, 0.0f);
        return 0;
    }
    // The first template that passes its checks decides the kind of the list
    // and the template side's sensor type; those before it score 0.
    const int32_t first = firstValid(tpls, lengths, count, scores);
    for (int32_t i = 0; i < (first < 0 ? count : first); ++i)
        if (takesPart(scores, i)) scores[i] = 0;
    if (first < 0) return 0;
    vask_set_sensor_type(tpls[first][vaskt::kSensorType], 1);
    if (tpls[first][vaskt::kKind] != 3) {
        matchEach(ctx, tpls, lengths, count, scores);
        return 0;
    }
    const int32_t m = prescreen(ctx, tpls, lengths, count, scores, values.data());
    const VaskSettings& s = ctx.settings;
    const VaskFigures& probe = ctx.storage->features.figures;
    const bool good = std::any_of(std::begin(probe.quality), std::end(probe.quality), [](float q) { return q > 1.0f; });
    const int32_t n = std::min(good ? s.n1 : s.n1Wide, m);
    if (n <= 0) return 0;

    vask_prepare_block_correlation(ctx, spectrum.data());
    ListMatcher matcher(ctx, tpls, lengths, spectrum.data());
    const VaskSearchLimits lim{s.e, s.n2, s.f, s.gate1, s.gate2, s.acceptThreshold};
    vask_run_search_stages(lim, n, m, count, values.data(), scores, matcher);
    return 0;
}

}  // namespace

extern "C" int32_t vask_search_sized(const uint8_t* raw, const uint8_t* const* tpls, const size_t* lengths,
                                     int32_t count, float* quality, float* strength, float* scores,
                                     int32_t sensorType) {
    return vask_entry([&] { return search(raw, tpls, lengths, count, quality, strength, scores, sensorType); });
}

extern "C" int32_t vask_search(const uint8_t* raw, const uint8_t* const* tpls, int32_t count, float* quality,
                               float* strength, float* scores, int32_t sensorType) {
    // Every template is as long as one of the kind set last (2 or 3); their
    // headers decide nothing about how far they are read. A record of the
    // other kind fails its checks and scores 0.
    return vask_entry([&] {
        VaskContext& ctx = vask_context();
        const int32_t kind = ctx.settings.kind;
        VaskPartSizes sizes;
        if (count < 0 || (kind != 2 && kind != 3) || !vask_part_sizes(kind, ctx.tmpl, sizes)) return -1;
        VaskVector<size_t> lengths(static_cast<size_t>(count), static_cast<size_t>(sizes.total));
        return search(raw, tpls, lengths.data(), count, quality, strength, scores, sensorType);
    });
}
