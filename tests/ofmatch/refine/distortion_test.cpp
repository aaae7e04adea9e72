#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatch/orientation.h"
#include "refine/stages.h"

namespace {

// An impression's orientation field.
struct PrintField {
    emu::Impression print;
    OrientationMap map{0, 0, nullptr, 0};
    OrientationField field{};
    PrintField(emu::FingerGenerator& generator, uint32_t finger, uint32_t index, emu::SensorGeometry g)
        : print(generator.impression(finger, index, g)) {
        MatcherImage image{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, 0, print.pixels.data()};
        EXPECT_EQ(ExtractOrientationMap(&image, 1, &map), 0);
        EXPECT_EQ(BuildOrientationField(&map, 0, &field), 0);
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
};

// The coarse stage as registration runs it, then the grouped fine stage;
// the fine pose is scored once rigidly and once through the refinement.
Scores RigidAndRefined(OrientationField* a, OrientationField* b) {
    Scores s;
    OrientationHistogram ha, hb;
    EXPECT_EQ(ComputeOrientationHistogram(a, &ha), 0);
    EXPECT_EQ(ComputeOrientationHistogram(b, &hb), 0);
    const FieldPair pair{a, b};
    RegistrationParams p;
    RegistrationStats stats{};
    ofm::SetCommonParams(*a, *b, nullptr, ha, hb, &p);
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
// corrections scores exactly as the rigid pose.
TEST(RefineRegistration, RaisesDistortedGenuineProbesAndNotImpostors) {
    emu::FingerGenerator generator(31);
    const emu::SensorGeometry g{128, 128, 250};
    std::vector<std::unique_ptr<PrintField>> fields;
    constexpr uint32_t kFingers = 20;
    for (uint32_t f = 0; f < kFingers; ++f)
        for (uint32_t i = 0; i < 2; ++i) fields.push_back(std::make_unique<PrintField>(generator, f, i, g));
    int32_t genuine = 0, raised = 0, lowered = 0, impostors = 0;
    int64_t genuineGain = 0, impostorGain = 0;
    for (uint32_t f = 0; f < kFingers; ++f) {
        const Scores same = RigidAndRefined(&fields[2 * f]->field, &fields[2 * f + 1]->field);
        if (same.fine) {
            EXPECT_EQ(same.zero, same.rigid) << f;
        }
        if (same.fine && same.rigid > 0) {
            ++genuine;
            genuineGain += same.refined - same.rigid;
            raised += same.refined > same.rigid;
            lowered += same.refined < same.rigid;
        }
        const Scores other = RigidAndRefined(&fields[2 * f]->field, &fields[2 * ((f + 1) % kFingers) + 1]->field);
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
    if (impostors > 0) {
        EXPECT_LT(impostorGain * genuine, genuineGain * impostors);
    }
}

}  // namespace
