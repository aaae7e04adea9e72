#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"
#include "ofmatch/verify.h"
#include "refine/stages.h"

namespace {

// An impression's orientation field.
struct PrintField {
    emu::Impression print;
    OrientationMap map{0, 0, nullptr, 0};
    OrientationField field{};
    LandmarkBlock landmarks{};
    PrintField(emu::FingerGenerator& generator, uint32_t finger, uint32_t index, emu::SensorGeometry g)
        : print(generator.impression(finger, index, g)) {
        MatcherImage image{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, 0, print.pixels.data()};
        EXPECT_EQ(ExtractOrientationMap(&image, 1, &map), 0);
        EXPECT_EQ(BuildOrientationField(&map, 0, &field), 0);
        EXPECT_EQ(ExtractLandmarks(&image, &map, &landmarks), 0);
    }
    ~PrintField() {
        FreeOrientationField(&field);
        FreeOrientationMap(&map);
    }
};

struct Scores {
    bool fine = false;
    int32_t rigid = 0;
    int32_t zero = 0;  // the pose through a displacement field in use without corrections
    int32_t refined = 0;
    // Summed distances of the reference's landmarks, predicted in the probe,
    // from where the probe truly shows them.
    double refinedError = 0;
    double negatedError = 0;  // with every correction turned the other way
};

void NegateCorrections(DisplacementField* d) {
    for (int i = 0; i < d->columns * d->rows; ++i) {
        d->x.cells[i] = static_cast<int16_t>(-d->x.cells[i]);
        d->y.cells[i] = static_cast<int16_t>(-d->y.cells[i]);
        d->rotation.cells[i] = static_cast<int16_t>(-d->rotation.cells[i]);
    }
}

double PredictionError(const PrintField& reference, const PrintField& probe, const Pose& pose,
                       const DisplacementField* d) {
    double sum = 0;
    for (int i = 0; i < reference.landmarks.count; ++i) {
        const LandmarkRecord& r = reference.landmarks.records[i];
        int32_t px = 0, py = 0;
        PredictLandmark(pose, d, 128, 128, r.x, r.y, &px, &py);
        const emu::Point2 t = probe.print.truth.toImage(reference.print.truth.toMaster(emu::Point2{double(r.x), double(r.y)}));
        sum += std::hypot(px - t.x, py - t.y);
    }
    return sum;
}

// The coarse stage as registration runs it, then the grouped fine stage;
// the fine pose is scored once rigidly and once through the refinement.
Scores RigidAndRefined(PrintField& reference, PrintField& probe) {
    OrientationField* a = &reference.field;
    OrientationField* b = &probe.field;
    Scores s;
    OrientationHistogram ha, hb;
    EXPECT_EQ(ComputeOrientationHistogram(a, &ha), 0);
    EXPECT_EQ(ComputeOrientationHistogram(b, &hb), 0);
    const FieldPair pair{a, b};
    RegistrationParams p;
    RegistrationStats stats{};
    ofm::SetCommonParams(*a, nullptr, ha, hb, &p);
    ofm::SetCoarseParams(*a, *b, &p);
    if (!ofm::WithinReach(p)) return s;
    ofm::SearchBest coarse;
    ofm::ResetSearchBest(&coarse);
    EXPECT_EQ(ofm::RunStage(pair, p, &ha, &hb, &coarse, &stats), 0);
    if (coarse.score < -149) return s;
    int32_t counts[2];
    BlockRect rect;
    OverlapCounts(pair, coarse.pose, 0, &rect, counts);
    ofm::SetFineParams(*a, *b, coarse.pose, p.unconstrained, &rect, &p);
    DiscList discs;
    EXPECT_EQ(MakeDiscs(&p.bRect, p.sizeClass, p.is500dpi, &discs), 0);
    ofm::SearchBest best;
    ofm::ResetSearchBest(&best);
    EXPECT_EQ(ofm::RunDiscStage(pair, p, discs, &best, &stats), 0);
    DisplacementField d;
    EXPECT_EQ(DisplacementFieldAlloc(&d, b->columns, b->rows, 2), 0);
    RegistrationResult rigid{}, refined{};
    SetRigid(best.pose, &d);
    EXPECT_EQ(ofm::ScoreMovedProbe(pair, p, d, &rigid), 0);
    RegistrationResult zero{};
    d.rigid = 0;
    EXPECT_EQ(ofm::ScoreMovedProbe(pair, p, d, &zero), 0);
    s.zero = zero.score;
    b->discs = &discs;
    EXPECT_EQ(ofm::RefineRegistration(pair, p, best, &d, &refined), 0);
    s.refinedError = PredictionError(reference, probe, best.pose, &d);
    NegateCorrections(&d);
    s.negatedError = PredictionError(reference, probe, best.pose, &d);
    b->discs = nullptr;
    DisplacementFieldFree(&d);
    FreeDiscs(&discs);
    s.fine = true;
    s.rigid = rigid.score;
    s.refined = refined.score;
    return s;
}

// Genuine probes carry the generator's elastic skin distortion: the local
// discs follow it and the refined score rises above the rigid one. An
// impostor's discs have nothing consistent to follow, and their gain stays
// well below the genuine gain. A displacement field in use without
// corrections scores exactly as the rigid pose; the refined one predicts
// the reference's landmarks in the probe closer to where they are than the
// same field with its corrections turned around.
TEST(RefineRegistration, RaisesDistortedGenuineProbesAndNotImpostors) {
    emu::FingerGenerator generator(31);
    const emu::SensorGeometry g{128, 128, 250};
    std::vector<std::unique_ptr<PrintField>> fields;
    constexpr uint32_t kFingers = 20;
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t i = 0; i < 2; ++i) fields.push_back(std::make_unique<PrintField>(generator, f, i, g));
    int32_t genuine = 0, raised = 0, lowered = 0, impostors = 0;
    int64_t genuineGain = 0, impostorGain = 0;
    double refinedError = 0, negatedError = 0;
    for (uint32_t f = 0; f < kFingers; ++f) {
        const Scores same = RigidAndRefined(*fields[2 * f], *fields[2 * f + 1]);
        if (same.fine) {
            EXPECT_EQ(same.zero, same.rigid) << f;
        }
        if (same.fine && same.rigid > 0) {
            ++genuine;
            genuineGain += same.refined - same.rigid;
            raised += same.refined > same.rigid;
            lowered += same.refined < same.rigid;
            refinedError += same.refinedError;
            negatedError += same.negatedError;
        }
        const Scores other = RigidAndRefined(*fields[2 * f], *fields[2 * ((f + 1) % kFingers) + 1]);
        if (other.fine) {
            ++impostors;
            impostorGain += other.refined - other.rigid;
            // Never lifted out of the negative range, never raised above a positive rigid score.
            EXPECT_LE(other.refined, std::max(other.rigid, 0)) << "impostor " << f;
        }
    }
    ASSERT_GE(genuine, 4);
    EXPECT_GT(raised, lowered);
    EXPECT_GT(genuineGain, 0);
    // The corrections move predicted landmarks the way the skin moved.
    EXPECT_LT(refinedError, negatedError);
    if (impostors > 0) {
        EXPECT_LT(impostorGain * genuine, genuineGain * impostors);
    }
}

}  // namespace
