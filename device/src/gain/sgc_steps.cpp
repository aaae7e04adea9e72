// The histogram controller's step machine on normalised histograms.
#include <algorithm>

#include "device/gain/sgc.h"

namespace {

constexpr int kTotal = 127;
constexpr int kMaxGain = 6;
constexpr int kMaxDrive = 3;
constexpr int kDarkThreshold = 13;
constexpr int kWeakWhite = 13;
constexpr int kWeakWhitePhaseDrop = 20;
constexpr int kMaxDarkEdge = 120;
constexpr int kMinWhiteEdge = 8;
constexpr int kMaxReferenceHigh = 63;

// The bin, from bin 15 down to bin 1, at which the count from the dark end
// first exceeds `threshold`; 1 when it never does.
int Dark(const SGCState& s, int threshold) {
    int count = 0;
    for (int bin = 15; bin >= 1; --bin) {
        count += s.bins[bin];
        if (count > threshold) return bin;
    }
    return 1;
}

int Above(const SGCState& s, int first) {
    int count = 0;
    for (int bin = std::max(first, 0); bin < 16; ++bin) count += s.bins[bin];
    return count;
}

bool CanRaise(const SGCState& s) { return s.gain <= kMaxGain - 1 || s.drive < kMaxDrive; }

void Raise(SGCState& s) {
    if (s.gain <= kMaxGain - 1) {
        ++s.gain;
    } else if (s.drive < kMaxDrive) {
        ++s.drive;
    }
}

void Lower(SGCState& s) {
    if (s.drive < kMaxDrive) {
        s.gain = int8_t(std::max(s.gain - 1, 0));
    } else {
        --s.drive;
    }
}

void MovePhase(SGCState& s, int by) { s.phase = int8_t((s.phase + by) & 0x7F); }

// Too many pixels in the darkest bin with gain to spare: one step down, and
// the phase search starts over.
bool TooDark(SGCState& s) {
    if (s.bins[15] <= kDarkThreshold || s.gain == 0) return false;
    Lower(s);
    s.step = QVSGCStep::PhaseSearchStart;
    return true;
}

// Grey positions in eighths of a bin: bin i spans 8i to 8i + 8, bin 0 the
// white end. The dark edge is where the count from the dark end reaches
// `target`, the white edge where the count from the white end does.
int DarkEdge(const SGCState& s, int target) {
    int count = 0;
    for (int bin = 15; bin >= 0; --bin) {
        const int n = s.bins[bin];
        if (n > 0 && count + n >= target) return std::min(kMaxDarkEdge, 8 * bin + 8 * (n - (target - count)) / n);
        count += n;
    }
    return 0;
}

int WhiteEdge(const SGCState& s, int target) {
    int count = 0;
    for (int bin = 0; bin < 16; ++bin) {
        const int n = s.bins[bin];
        if (n > 0 && count + n >= target) return std::max(kMinWhiteEdge, 8 * bin + 8 * (target - count) / n);
        count += n;
    }
    return kMaxDarkEdge;
}

int GainCoarse(SGCState& s);
int PhaseSearchStart(SGCState& s);
int References(SGCState& s);

int Done(SGCState&) { return 31; }

int GainCoarse(SGCState& s) {
    s.step = QVSGCStep::PhaseSearchStart;
    if (s.pinFlags & kQVSGCPinGain) return PhaseSearchStart(s);
    const int k = Dark(s, kDarkThreshold);
    s.darkIndex = int8_t(k);
    if (k > 5 || !CanRaise(s)) return 0;
    Raise(s);
    if (k > 2 || !CanRaise(s)) return 0;
    Raise(s);
    if (Above(s, k) <= kDarkThreshold && CanRaise(s)) {
        Raise(s);
        if (CanRaise(s)) s.step = QVSGCStep::GainCoarse;
    }
    return 0;
}

int PhaseSearchStart(SGCState& s) {
    if (s.pinFlags & kQVSGCPinPhase) {
        s.step = QVSGCStep::References;
        return References(s);
    }
    if (TooDark(s)) return 0;
    s.darkIndex = int8_t(Dark(s, kDarkThreshold));
    s.darkCount = int8_t(Above(s, s.darkIndex));
    if (s.darkCount > 4) s.step = QVSGCStep::PhaseClimb;
    MovePhase(s, s.phaseStep);
    return 0;
}

int PhaseClimb(SGCState& s) {
    if (TooDark(s)) return 0;
    const int a = Above(s, s.darkIndex);
    if (a != s.darkCount) {
        if (a < s.darkCount) s.phaseStep = int8_t(-s.phaseStep);
        s.darkCount = int8_t(a);
        s.step = QVSGCStep::PhasePeak;
    }
    MovePhase(s, s.phaseStep);
    return 0;
}

int PhasePeak(SGCState& s) {
    if (TooDark(s)) return 0;
    const int a = Above(s, s.darkIndex);
    if (a >= s.darkCount) {
        s.darkCount = int8_t(a);
        MovePhase(s, s.phaseStep);
        return 0;
    }
    // Past the peak: the last phase was the best.
    MovePhase(s, -s.phaseStep);
    s.bestPhase = s.phase;
    s.step = QVSGCStep::References;
    if (s.bins[0] < kWeakWhite) {
        s.whiteLimit = kWeakWhite;
        MovePhase(s, -kWeakWhitePhaseDrop);
    }
    return 1;
}

int References(SGCState& s) {
    if (s.pinFlags & kQVSGCPinReferences) {
        s.step = QVSGCStep::Done;
        return Done(s);
    }
    int dark = Dark(s, s.refTarget);
    if (CanRaise(s) && !(dark & 8)) {
        while (CanRaise(s) && !(dark & 8)) {
            Raise(s);
            dark *= 2;
        }
        return 1;
    }
    const int d = DarkEdge(s, s.refTarget);
    const int w = WhiteEdge(s, s.whiteLimit);
    int high = (375 * d - 25 * w + 5600) / 448;
    const int low = (375 * w - 25 * d + 5600) / 448;
    if (high <= low) high = low + 1;
    s.refHigh = int8_t(std::min(high, 127));
    s.refLow = int8_t(std::min(low, 126));
    if (!CanRaise(s) || high > kMaxReferenceHigh) {
        s.step = QVSGCStep::Done;
        return 31;
    }
    Raise(s);
    s.refHigh = 112;
    s.refLow = 12;
    return 1;
}

}  // namespace

void QVSGCNormalise(const uint16_t (&bins)[16], int8_t (&out)[16]) {
    uint32_t total = 0;
    for (uint16_t bin : bins) total += bin;
    if (total == 0) total = 1;
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t scaled = uint32_t(bins[i]) * kTotal;
        uint32_t n = scaled / total;
        if (scaled % total > total / 2) ++n;
        out[i] = int8_t(std::min<uint32_t>(n, kTotal));
        sum += out[i];
    }
    // Rounding up can pass the total; the first bins with pixels give back.
    for (int i = 0; i < 16 && sum > kTotal; ++i)
        if (out[i] > 0) {
            --out[i];
            --sum;
        }
}

void QVSGCReset(SGCState& s) {
    s.version = kQVSGCVersionId;
    s.step = QVSGCStep::GainCoarse;
    if (s.pinFlags & kQVSGCPinAll) return;
    s.refTarget = 38;
    s.darkIndex = 0;
    s.darkCount = 0;
    s.whiteLimit = 26;
    s.drive = 2;
    if (!(s.pinFlags & kQVSGCPinGain)) s.gain = 0;
    if (!(s.pinFlags & kQVSGCPinPhase)) {
        s.phase = int8_t(s.bestPhase & ~3);
        s.phaseStep = 4;
    }
    if (!(s.pinFlags & kQVSGCPinReferences)) {
        s.refHigh = 112;
        s.refLow = 12;
    }
}

int QVSGCRunStep(SGCState& s) {
    switch (s.step) {
        case QVSGCStep::GainCoarse: return GainCoarse(s);
        case QVSGCStep::PhaseSearchStart: return PhaseSearchStart(s);
        case QVSGCStep::PhaseClimb: return PhaseClimb(s);
        case QVSGCStep::PhasePeak: return PhasePeak(s);
        case QVSGCStep::References: return References(s);
        case QVSGCStep::Done: return Done(s);
    }
    s.step = QVSGCStep::GainCoarse;
    return 0;
}
