#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "allocation_seam.h"
#include "emu/fingergen.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"
#include "ofmatch/field.h"
#include "ofmatch/match.h"
#include "ofmatch/orientation.h"
#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"

namespace {

struct Print {
    std::vector<uint8_t> pixels;
    MatcherImage image;
};

Print MakePrint(uint32_t finger, uint32_t index, emu::SensorGeometry g) {
    static emu::FingerGenerator generator(2026);
    Print p{generator.impression(finger, index, g).pixels, {}};
    p.image = MatcherImage{static_cast<int16_t>(g.width), static_cast<int16_t>(g.height), 0, g.dpi == 500, nullptr};
    return p;
}

// The images and blobs the operations start from, made before any
// allocation is failed.
struct Inputs {
    Print small[2];  // 96 x 96 at 250 dpi
    Print large[3];  // 128 x 128 at 500 dpi
    std::vector<uint8_t> featureBlob;
    std::vector<uint8_t> compositeBlob;
    Inputs() {
        for (uint32_t i = 0; i < 2; ++i) small[i] = MakePrint(5, i, {96, 96, 250});
        for (uint32_t i = 0; i < 3; ++i) large[i] = MakePrint(5, i, {128, 128, 500});
        for (Print* p : {&small[0], &small[1], &large[0], &large[1], &large[2]}) p->image.pixels = p->pixels.data();
        SetMatcherConfig(1, 128, 128, 0, 1);
        featureBlob.resize(static_cast<size_t>(ViewFeatureBlobSize()));
        EXPECT_EQ(WriteViewFeatureBlob(&large[0].image, featureBlob.data(), featureBlob.size()), kOfmOk);
        CompositeTemplate t;
        EXPECT_EQ(CreateCompositeTemplate(3, 1, &t), kOfmOk);
        int32_t region[2];
        for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(UpdateCompositeEnroll(&large[i].image, "t", &t, region), kOfmOk);
        compositeBlob.resize(kCompositeContainerSize);
        EXPECT_EQ(WriteCompositeTemplate(&t, compositeBlob.data(), compositeBlob.size()), kOfmOk);
        FreeCompositeTemplate(&t);
    }
};

const Inputs& In() {
    static const Inputs inputs;
    return inputs;
}

// An operation with everything it allocates released again; returns its
// status and, through `failed`, adds what a failure must have left.
struct Operation {
    const char* name;
    std::set<int32_t> statuses;  // what it may return when an allocation fails
    std::function<int32_t(std::string* failed)> run;
};

int32_t ExtractMap(std::string* failed) {
    OrientationMap map{0, 0, nullptr, 0};
    const MatcherImage& image = In().large[0].image;
    const int32_t status = ExtractOrientationMapRaw(image.pixels, 128, 128, 0, 1, &map);
    if (status != kOfmOk && map.cells != nullptr) *failed += "a map after a failure; ";
    FreeOrientationMap(&map);
    return status;
}

int32_t ExtractFeatures(std::string* failed) {
    SetMatcherConfig(1, 128, 128, 0, 1);
    ViewFeatures features;
    ClearViewFeatures(&features);
    const int32_t status = ExtractViewFeatures(&In().large[0].image, &features);
    if (status != kOfmOk && features.landmarks.count != 0) *failed += "landmarks after a failure; ";
    FreeViewFeatures(&features);
    return status;
}

int32_t Register(std::string* failed) {
    OrientationField fields[2] = {};
    int32_t status = kOfmOk;
    for (int i = 0; i < 2 && status == kOfmOk; ++i) {
        OrientationMap map{0, 0, nullptr, 0};
        status = ExtractOrientationMapRaw(In().small[i].image.pixels, 96, 96, 0, 0, &map);
        if (status == kOfmOk) status = BuildOrientationField(&map, 0, &fields[i]);
        FreeOrientationMap(&map);
    }
    DisplacementField displacement{};
    if (status == kOfmOk) status = DisplacementFieldAlloc(&displacement, fields[1].columns, fields[1].rows, 2);
    if (status == kOfmOk) {
        RegistrationResult result;
        status = RegisterOrientationFields(&fields[0], &fields[1], nullptr, &result, &displacement);
        if (status != kOfmOk && result.score > 0) *failed += "a positive score after a failure; ";
    }
    DisplacementFieldFree(&displacement);
    for (OrientationField& f : fields) FreeOrientationField(&f);
    return status;
}

int32_t MatchToView(std::string* failed) {
    SetMatcherConfig(1, 128, 128, 0, 1);
    ViewFeatures features;
    ClearViewFeatures(&features);
    int32_t status = ReadViewFeatureBlob(In().featureBlob.data(), In().featureBlob.size(), &features);
    FeatureMatchResult result;
    const int32_t init = InitMatchResult(&result);
    if (status == kOfmOk) status = init;
    if (status == kOfmOk) {
        status = MatchImageToView(&In().large[1].image, &features, &result);
        if (status != kOfmOk && result.totalScore > 0) *failed += "a positive score after a failure; ";
    }
    FreeMatchResult(&result);
    FreeViewFeatures(&features);
    return status;
}

int32_t EnrollComposite(std::string* failed) {
    CompositeTemplate t;
    int32_t status = CreateCompositeTemplate(3, 1, &t);
    if (status != kOfmOk) return status;
    int32_t region[2];
    for (uint32_t i = 0; i < 2 && status == kOfmOk; ++i)
        status = UpdateCompositeEnroll(&In().large[i].image, "t", &t, region);
    if (UsedNodeCount(&t) > 2) *failed += "more views than touches; ";
    FreeCompositeTemplate(&t);
    return status;
}

int32_t MatchComposite(std::string* failed) {
    CompositeTemplate t;
    int32_t status = ReadCompositeTemplate(In().compositeBlob.data(), In().compositeBlob.size(), &t);
    if (status != kOfmOk) return status;
    CompositeMatchResult result;
    status = InitCompositeMatchResult(t.maxNodes, &result);
    if (status == kOfmOk) {
        int32_t region[2], changed = 0;
        status = MatchImageToComposite(&In().large[2].image, "probe", 1, &t, &result, region, &changed);
        if (status != kOfmOk && changed != 0) *failed += "a change reported after a failure; ";
        FreeCompositeMatchResult(&result);
    }
    FreeCompositeTemplate(&t);
    return status;
}

int32_t ReadFeatureBlob(std::string* failed) {
    SetMatcherConfig(1, 128, 128, 0, 1);
    ViewFeatures features;
    ClearViewFeatures(&features);
    const int32_t status = ReadViewFeatureBlob(In().featureBlob.data(), In().featureBlob.size(), &features);
    if (status != kOfmOk && features.map != nullptr) *failed += "a map after a failure; ";
    FreeViewFeatures(&features);
    return status;
}

int32_t ReadComposite(std::string* failed) {
    CompositeTemplate t;
    const int32_t status = ReadCompositeTemplate(In().compositeBlob.data(), In().compositeBlob.size(), &t);
    if (status == kOfmOk) FreeCompositeTemplate(&t);
    else if (ofm::seam::BlocksHeld() != 0) *failed += "blocks held after a failed read; ";
    return status;
}

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

const Operation kOperations[] = {
    {"OrientationMap", {kOfmOk, kOfmFailed, kOfmOutOfMemory}, ExtractMap},
    {"ViewFeatures", {kOfmOk, kOfmOutOfMemory}, ExtractFeatures},
    {"MapsFieldsAndRegistration", {kOfmOk, kOfmFailed, kOfmOutOfMemory}, Register},
    {"ImageToView", {kOfmOk, kOfmOutOfMemory}, MatchToView},
    {"CompositeEnrolment", {kOfmOk, kOfmOutOfMemory}, EnrollComposite},
    {"CompositeMatchWithUpdate", {kOfmOk, kOfmFailed, kOfmOutOfMemory}, MatchComposite},
    {"ViewFeatureBlobReader", {kOfmOk, kOfmOutOfMemory}, ReadFeatureBlob},
    {"CompositeTemplateReader", {kOfmFailed}, ReadComposite},
};

class AllocationFailure : public ::testing::TestWithParam<Operation> {};

// Every allocation of the operation fails once in turn: it returns one of
// its documented statuses, leaves nothing half-made and holds no block
// afterwards (LeakSanitizer checks the same in the sanitizer build).
TEST_P(AllocationFailure, EveryAllocationFailsCleanly) {
    const Operation& op = GetParam();
    In();
    ASSERT_EQ(ofm::seam::BlocksHeld(), 0);
    ofm::seam::FailAllocation(-1);
    std::string failed;
    ASSERT_EQ(op.run(&failed), kOfmOk);
    const int64_t asked = ofm::seam::AllocationsAsked();
    ASSERT_GT(asked, 0);
    int64_t reported = 0;
    for (int64_t n = 0; n < asked; ++n) {
        ofm::seam::FailAllocation(n);
        failed.clear();
        const int32_t status = op.run(&failed);
        reported += status != kOfmOk;
        EXPECT_TRUE(op.statuses.count(status)) << "allocation " << n << ": status " << status;
        EXPECT_EQ(failed, "") << "allocation " << n;
        ASSERT_EQ(ofm::seam::BlocksHeld(), 0) << "allocation " << n << " leaks";
    }
    ofm::seam::FailAllocation(-1);
    // Some failures are absorbed by design (a skipped enhancement pass, a
    // refinement that falls back to the rigid pose); most must show.
    EXPECT_GT(reported * 4, asked);
    std::printf("%s: %lld allocations, %lld failures reported\n", op.name, static_cast<long long>(asked),
                static_cast<long long>(reported));
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocationFailure, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
