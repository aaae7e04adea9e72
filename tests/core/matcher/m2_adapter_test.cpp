// The M2 adapter against a recording fake of its library: the enrolment's
// decisions, the settings, and the user search with grown templates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "core/matcher/m2_matcher.h"
#include "core/ops/opsmgr.h"
#include "core/registry/registry_key.h"
#include "m2_fake_library.h"

namespace {

using m2test::FakeBlob;
using m2test::FakeM2Library;
using m2test::kFakeBlobBytes;

constexpr QVM2Settings kM2Defaults{5, 4, 7};

TEST(M2EnrollComplete, FollowsCoverageSegmentsAndViewCount) {
    // 128 x 128: minimum coverage 819, good coverage 2048.
    struct Case {
        uint32_t view;
        QVM2Region region;
        int16_t slots;
        bool complete;
    };
    const Case cases[] = {
        {3, {5, 4000}, 5, false},  // before the minimum view nothing is complete
        {4, {2, 2048}, 5, true},   // good coverage
        {4, {2, 2047}, 5, false},
        {4, {5, 819}, 5, true},    // every slot in the region
        {4, {5, 818}, 5, false},
        {4, {4, 819}, 5, false},
        {7, {2, 819}, 5, true},    // the last view
        {7, {1, 2047}, 5, false},  // one view is never enough short of good coverage
        {6, {2, 1500}, 5, false},
        {8, {2, 1500}, 5, false},
        {4, {6, 900}, 6, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVM2EnrollComplete(c.view, c.region, c.slots, 128, 128, kM2Defaults), c.complete)
            << "view " << c.view << " segments " << c.region.segments << " coverage " << c.region.coverage;
}

class M2Settings : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"NumGNodes", "CompMinEnrollView", "CompMaxEnrollView"})
            registry.QVDeleteValue(name);
    }
    CQVRegistryKey registry{kQVOpsRegistryPath, HKEY_LOCAL_MACHINE};
    FakeM2Library library;
};

TEST_F(M2Settings, DefaultsAreWrittenBackAndViewSlotsAreHeldToSix) {
    {
        CQVM2Matcher matcher(library);
        EXPECT_EQ(matcher.Settings().viewSlots, 5);
        EXPECT_EQ(matcher.GetMinEnrollViews(), 4);
        EXPECT_EQ(matcher.GetMaxEnrollViews(), 7);
        EXPECT_EQ(registry.QVGetDWORD(static_cast<const char*>(nullptr), "NumGNodes", 0), 5u);
        EXPECT_EQ(registry.QVGetDWORD(static_cast<const char*>(nullptr), "CompMaxEnrollView", 0), 7u);
    }
    struct Case {
        uint32_t stored;
        uint16_t taken;
    };
    for (const Case c : {Case{6, 6}, Case{7, 6}, Case{9, 6}, Case{0, 1}}) {
        ASSERT_EQ(registry.QVSetDWORD(static_cast<const char*>(nullptr), "NumGNodes", c.stored), QV_OK);
        CQVM2Matcher matcher(library);
        EXPECT_EQ(matcher.Settings().viewSlots, c.taken) << c.stored;
        EXPECT_EQ(registry.QVGetDWORD(static_cast<const char*>(nullptr), "NumGNodes", 0), c.stored);
    }
}

std::unique_ptr<QVImageItem> M2Image() {
    auto item = std::make_unique<QVImageItem>();
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = 128;
    item->rows = 128;
    item->resolutionDpi = 500;
    return item;
}

class M2Enroll : public ::testing::Test {
protected:
    void SetUp() override {
        final.templateData.data = buffer.data();
        final.templateCapacity = uint32_t(buffer.size());
    }
    QVStatus Update(uint16_t view, char name) {
        current.view = view;
        pdc = {};
        pdc.imageName[0] = name;
        return matcher.UpdateEnrollTemplate(image.get(), nullptr, &current, &final, &pdc);
    }

    FakeM2Library library;
    CQVM2Matcher matcher{library};
    std::unique_ptr<QVImageItem> image = M2Image();
    std::vector<uint8_t> buffer = std::vector<uint8_t>(11000);
    QVEnrollViewRecord current{}, final{};
    QVMatcherPDCRecord pdc{};
};

TEST_F(M2Enroll, GrowsTheTemplateInTheFinalRecordUntilItIsGood) {
    final.view = final.frame = 0xFFFF;
    library.enrollRegions = {{1, 400}, {2, 800}, {3, 1200}, {3, 1500}, {4, 2100}};
    struct Step {
        uint32_t good;
        uint32_t quality;  // coverage * 100 / 2048
    };
    const Step steps[] = {{0, 19}, {0, 39}, {0, 58}, {0, 73}, {1, 100}};
    for (uint16_t view = 0; view < 5; ++view) {
        library.calls.clear();
        ASSERT_EQ(Update(view, char('a' + view)), QV_OK) << view;
        const std::vector<std::string> opening =
            view == 0 ? std::vector<std::string>{"configure 128x128 500", "create 5"}
                      : std::vector<std::string>{"configure 128x128 500", "read " + std::to_string(kFakeBlobBytes)};
        ASSERT_GE(library.calls.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(library.calls.begin(), library.calls.begin() + 2), opening);
        EXPECT_EQ(library.calls.back(), "free");
        EXPECT_EQ(final.templateData.type, QV_TEMPLATE_M2_REFERENCE);
        EXPECT_EQ(final.templateData.length, kFakeBlobBytes);
        EXPECT_EQ(final.templateData.goodTemplate, steps[view].good) << view;
        EXPECT_EQ(final.templateData.quality, steps[view].quality) << view;
        EXPECT_EQ(buffer[2], view + 1);  // the views the stored template holds
        EXPECT_EQ(pdc.state, 1u);
        EXPECT_EQ(pdc.addedView, view);
        EXPECT_EQ(pdc.replacedView, -1);
    }
    EXPECT_EQ(final.view, 0xFFFF);  // the adapter keeps no best view of its own
}

TEST_F(M2Enroll, AFullTemplateReportsTheSlotItReplaced) {
    const auto full = FakeBlob(1, 5, 5);
    std::copy(full.begin(), full.end(), buffer.begin());
    final.templateData.length = kFakeBlobBytes;
    ASSERT_EQ(Update(5, 'z'), QV_OK);
    EXPECT_EQ(pdc.addedView, 4);
    EXPECT_EQ(pdc.replacedView, 4);
}

TEST_F(M2Enroll, AFailedTouchKeepsTheTemplateItCouldNotGrow) {
    struct Case {
        const char* what;
        uint16_t view;
        bool stored;  // the buffer holds the template of the earlier views
        int32_t enrollResult;
        int32_t writeResult;
        uint32_t capacity;
        bool kept;
    };
    const Case cases[] = {
        {"a later view over a buffer that holds no template", 1, false, 0, 0, 11000, true},
        {"the library refuses the image", 1, true, -128, 0, 11000, true},
        {"the template cannot be written", 1, true, 0, -1, 11000, false},
        {"the buffer is too small", 0, false, 0, 0, kFakeBlobBytes - 1, false},
    };
    for (const Case& c : cases) {
        library = {};
        library.enrollResult = c.enrollResult;
        library.writeResult = c.writeResult;
        const auto earlier = FakeBlob(1, 5, 2);
        std::fill(buffer.begin(), buffer.end(), 0);
        if (c.stored) std::copy(earlier.begin(), earlier.end(), buffer.begin());
        final.templateCapacity = c.capacity;
        final.templateData.length = c.stored ? kFakeBlobBytes : 0;
        final.templateData.goodTemplate = 1;
        const QVTemplateData before = final.templateData;
        EXPECT_EQ(Update(c.view, 'a'), QV_FUNCTION_FAILED) << c.what;
        if (c.kept) {
            EXPECT_EQ(final.templateData.length, before.length) << c.what;
            EXPECT_EQ(final.templateData.goodTemplate, 1u) << c.what;
        } else {
            EXPECT_EQ(final.templateData.length, 0u) << c.what;
            EXPECT_EQ(final.templateData.goodTemplate, 0u) << c.what;
        }
        EXPECT_NE(library.calls.back(), "write 11000") << c.what;  // the library's template is freed
    }
    EXPECT_EQ(matcher.UpdateEnrollTemplate(nullptr, nullptr, &current, &final, nullptr), QV_NULL_POINTER);
}

TEST(M2Reference, OnlyEnrolmentMakesOneAndTheSmallFormIsACopy) {
    FakeM2Library library;
    CQVM2Matcher matcher(library);
    std::vector<uint8_t> out(11000, 0xEE);
    QVTemplateTarget target{{7, 7, 1, 7, out.data()}, uint32_t(out.size())};
    QVImageQuality quality{5, 5};
    EXPECT_EQ(matcher.CreateReferenceTemplate(M2Image().get(), nullptr, &quality, &target), QV_FUNCTION_FAILED);
    EXPECT_EQ(target.descriptor.length, 0u);
    EXPECT_EQ(target.descriptor.goodTemplate, 0u);
    EXPECT_TRUE(library.calls.empty());

    auto source = FakeBlob(3, 5, 2);
    QVTemplateData from{QV_TEMPLATE_M2_REFERENCE, kFakeBlobBytes, 1, 50, source.data()};
    ASSERT_EQ(matcher.GetSmallReferenceTemplate(&from, &target), QV_OK);
    EXPECT_EQ(target.descriptor.type, QV_TEMPLATE_M2_REFERENCE);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + kFakeBlobBytes), source);
    target.capacity = kFakeBlobBytes - 1;
    EXPECT_EQ(matcher.GetSmallReferenceTemplate(&from, &target), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(matcher.GetSmallReferenceTemplate(&from, nullptr), QV_NULL_POINTER);
}

class M2Search : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
        for (uint8_t id = 1; id <= 3; ++id) {
            const auto blob = FakeBlob(id, 5, 3);
            const std::u16string user = u"user" + std::u16string(1, char16_t('0' + id));
            ASSERT_EQ(db.QVStoreTemplate(user.c_str(), 1, QV_TEMPLATE_M2_REFERENCE, blob.data(), kFakeBlobBytes,
                                         false),
                      QV_OK);
        }
        threshold = uint16_t(matcher.FARToScore(params.farLimit, nullptr));
    }
    // The used slots of each user's stored template.
    std::vector<int> StoredViews() {
        CQVDBEnumerator listing(&db);
        std::vector<int> views;
        for (uint32_t i = 0, n = listing.QVEnumerateAll(QV_DB_KIND_M2); i < n; ++i) {
            uint16_t type = 0;
            uint32_t length = 0;
            views.push_back(listing.QVGetTemplateData(i, &type, &length)[2]);
        }
        return views;
    }
    std::vector<std::string> Matches() const {
        std::vector<std::string> m;
        for (const std::string& call : library.calls)
            if (call.rfind("match", 0) == 0) m.push_back(call);
        return m;
    }
    QVStatus Search(QVSearchMode mode, QVTemplateTarget* update) {
        result = {};
        library.calls.clear();
        return matcher.FindUserFromImage(image.get(), nullptr, &db, mode, params, &result, nullptr, update,
                                         nullptr);
    }

    FakeM2Library library;
    CQVM2Matcher matcher{library};
    CQVDatabase db;
    QVMatchParams params{12, 100, 0, 1};
    uint16_t threshold = 0;
    std::unique_ptr<QVImageItem> image = M2Image();
    QVFindUserResult result{};
};

TEST_F(M2Search, MatchesInPrescoreOrderUpToTheEarlyStop) {
    const int32_t early = int32_t(matcher.FARToScore(0, nullptr));
    library.prescores = {{1, 10}, {2, 30}, {3, 20}};
    library.scores = {{1, early + 50}, {2, threshold}, {3, early}};
    EXPECT_EQ(Search(QV_SEARCH_IDENTIFY, nullptr), QV_MATCH);
    EXPECT_EQ(Matches(), (std::vector<std::string>{"match 2", "match 3"}));
    EXPECT_EQ(std::u16string(result.userId), u"user3");
    EXPECT_EQ(result.score, early);

    library.scores = {{1, threshold - 1}, {2, -4000}, {3, 0}};
    EXPECT_EQ(Search(QV_SEARCH_IDENTIFY, nullptr), QV_NO_MATCH);
    EXPECT_EQ(Matches(), (std::vector<std::string>{"match 2", "match 3", "match 1"}));
    EXPECT_EQ(result.score, threshold - 1);
}

// The search hands back the matched user's grown template and stores
// nothing: whether the match stands is the operations manager's to say.
TEST_F(M2Search, OnlyTheMatchedUsersGrownTemplateComesBackAndNothingIsStored) {
    std::vector<uint8_t> out(11000);
    QVTemplateTarget update{{0, 0, 0, 0, out.data()}, uint32_t(out.size())};
    library.prescores = {{1, 30}, {2, 20}, {3, 10}};
    library.scores = {{1, threshold - 1}, {2, threshold + 5}, {3, threshold + 1}};
    library.grows = {1, 2, 3};
    ASSERT_EQ(Search(QV_SEARCH_IDENTIFY, &update), QV_MATCH);
    EXPECT_EQ(Matches(), (std::vector<std::string>{"match 1 update", "match 2 update", "match 3 update"}));
    EXPECT_EQ(std::u16string(result.userId), u"user2");
    EXPECT_EQ(StoredViews(), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(update.descriptor.length, kFakeBlobBytes);
    EXPECT_EQ(update.descriptor.type, QV_TEMPLATE_M2_REFERENCE);
    EXPECT_EQ(out[3], 2);

    // Verify hands the grown template back the same way.
    ASSERT_EQ(Search(QV_SEARCH_VERIFY, &update), QV_MATCH);
    EXPECT_EQ(out[3], 2);
    EXPECT_EQ(StoredViews(), (std::vector<int>{3, 3, 3}));

    // No match: nothing grows.
    library.scores = {{1, threshold - 1}};
    EXPECT_EQ(Search(QV_SEARCH_IDENTIFY, &update), QV_NO_MATCH);
    EXPECT_EQ(update.descriptor.length, 0u);
    EXPECT_EQ(StoredViews(), (std::vector<int>{3, 3, 3}));
}

TEST_F(M2Search, AStoredTemplateThatDoesNotParseFailsTheSearch) {
    const uint8_t junk[kFakeBlobBytes] = {1, 2, 3};
    ASSERT_EQ(db.QVStoreTemplate(u"user9", 1, QV_TEMPLATE_M2_REFERENCE, junk, sizeof junk, false), QV_OK);
    library.scores = {{1, threshold + 1}};
    EXPECT_EQ(Search(QV_SEARCH_IDENTIFY, nullptr), QV_FUNCTION_FAILED);
    EXPECT_TRUE(Matches().empty());
}

}  // namespace
