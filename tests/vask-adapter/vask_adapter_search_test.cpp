// The Vask adapter's user search over a real memory-only database, with the
// recording fake in place of the library: what it matches, what the result
// names, and the thresholds of the score table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/matcher/vask_matcher.h"
#include "vask_fake_library.h"

namespace vaskadapter {
namespace {

struct Stored {
    std::u16string user;  // empty: the verify database's index i
    uint16_t finger;
    uint32_t type;
};

// Template i starts with byte i, by which the fake scores it.
class SearchFixture : public ::testing::Test {
protected:
    void Fill(const std::vector<Stored>& templates) {
        ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 200000, nullptr, 0), QV_OK);
        for (std::size_t i = 0; i < templates.size(); ++i) {
            const Stored& t = templates[i];
            std::vector<uint8_t> data(t.type == QV_TEMPLATE_VASK_SMALL_REFERENCE ? 348 : 2352, uint8_t(i));
            char16_t id[kQVUserIdChars] = {};
            if (t.user.empty())
                QVMakeVerifyUserId(uint32_t(i), id);
            else
                t.user.copy(id, t.user.size());
            ASSERT_EQ(db.QVStoreTemplate(id, t.finger, t.type, data.data(), uint32_t(data.size()), false), QV_OK);
        }
    }
    QVStatus Find(QVSearchMode mode, const char16_t* user = u"", uint16_t side = 96) {
        item = std::make_unique<QVImageItem>();
        item->pixelOffset = kQVImagePixelOffset;
        item->columns = item->rows = side;
        item->resolutionDpi = 250;
        for (std::size_t y = 0; y < side; ++y) item->pixels[y * side] = uint8_t(y);
        result = QVFindUserResult{};
        std::u16string(user).copy(result.userId, kQVUserIdChars - 1);
        return matcher.FindUserFromImage(item.get(), nullptr, &db, mode, params, &result, &quality, nullptr, nullptr);
    }
    std::u16string User() const { return result.userId; }

    FakeVaskLibrary library;
    CQVVaskMatcher matcher{library};
    CQVDatabase db;
    QVMatchParams params{12, 100, 0, 1};
    std::unique_ptr<QVImageItem> item;
    QVFindUserResult result{};
    QVImageQuality quality{};
};

constexpr uint32_t kStoredFull = QV_TEMPLATE_VASK_FULL_REFERENCE;
constexpr uint32_t kStoredSmall = QV_TEMPLATE_VASK_SMALL_REFERENCE;

TEST_F(SearchFixture, IdentifyNamesTheBestUserAndFinger) {
    Fill({{u"alice", 1, kStoredFull}, {u"bob", 2, kStoredSmall}, {u"bob", 3, kStoredFull}});
    library.verifyScores = {0.3f, 0.7f, 0.9f};
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY, u"stale"), QV_MATCH);
    EXPECT_EQ(User(), u"bob");
    EXPECT_EQ(result.finger, 2);
    EXPECT_EQ(result.score, 70);
    EXPECT_EQ(result.threshold, 60);
    EXPECT_EQ(result.far, 10);
    EXPECT_EQ(result.frr, 491);
    EXPECT_EQ(quality.quality, 70);
    EXPECT_EQ(quality.content, 60);
    // One by one, stopped at bob's small template; the probe upside down.
    EXPECT_EQ(library.calls[8], "verify 1 348");
    EXPECT_EQ(library.calls[9], "cleanup");
    EXPECT_EQ(library.lastProbe[0], 95);
    EXPECT_EQ(library.lastProbe[95 * 96], 0);
}

TEST_F(SearchFixture, FourFullTemplatesAreSearched) {
    Fill({{u"a", 1, kStoredFull}, {u"b", 1, kStoredFull}, {u"c", 4, kStoredFull}, {u"d", 1, kStoredFull}});
    library.searchScores = {0.2f, 0.5f, 0.95f, 0.95f};
    library.verifyScores = {0.0f, 0.0f, 0.92f, 0.0f};
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), QV_MATCH);
    EXPECT_EQ(library.calls[7], "search 4 0:2352 1:2352 2:2352 3:2352");
    // The search's best is verified first and reaches the threshold.
    EXPECT_EQ(library.calls[11], "verify 2 2352");
    EXPECT_EQ(library.calls[12], "cleanup");
    EXPECT_EQ(User(), u"c");
    EXPECT_EQ(result.finger, 4);
    EXPECT_EQ(result.score, 92);

    // A search that puts another finger first names the one verify accepts.
    library = FakeVaskLibrary{};
    library.searchScores = {0.2f, 0.95f, 0.5f, -2.0f};
    library.verifyScores = {0.0f, 0.3f, 0.1f, 0.64f};
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), QV_MATCH);
    EXPECT_EQ(User(), u"d");
    EXPECT_EQ(result.score, 64);
}

TEST_F(SearchFixture, ValidateLooksAtTheNamedUserOnly) {
    Fill({{u"alice", 1, kStoredFull}, {u"bob", 2, kStoredFull}, {u"alice", 5, kStoredFull}});
    // Bob's template (byte 1) would score as well; it is never looked at.
    library.verifyScores = {0.5f, 0.9f, 0.4f};
    EXPECT_EQ(Find(QV_SEARCH_VALIDATE, u"alice"), QV_NO_MATCH);
    EXPECT_EQ(User(), u"alice");
    EXPECT_EQ(result.finger, 1);
    EXPECT_EQ(result.score, 50);
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "verify 1 2352"), 0);
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "verify 2 2352"), 1);
    library.verifyScores = {0.5f, 0.9f, 0.8f};
    EXPECT_EQ(Find(QV_SEARCH_VALIDATE, u"alice"), QV_MATCH);
    EXPECT_EQ(result.finger, 5);
    EXPECT_EQ(result.score, 80);
    EXPECT_EQ(Find(QV_SEARCH_VALIDATE, u"carol"), QV_NO_MATCH);
    EXPECT_EQ(User(), u"");
    EXPECT_EQ(result.score, 0);
}

TEST_F(SearchFixture, VerifyNamesTheCallersIndex) {
    Fill({{u"", 0, kStoredFull}, {u"", 0, kStoredFull}, {u"", 0, kStoredSmall}});
    library.verifyScores = {0.1f, 0.2f, 0.61f};
    EXPECT_EQ(Find(QV_SEARCH_VERIFY), QV_MATCH);
    EXPECT_EQ(result.verifyIndex, 2u);
    EXPECT_EQ(result.score, 61);
    EXPECT_EQ(User(), u"");
}

TEST_F(SearchFixture, NothingToSearch) {
    // An empty database, then a closed one: no match, nobody named, and
    // the library is left alone.
    Fill({});
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY, u"stale"), QV_NO_MATCH);
    EXPECT_EQ(User(), u"");
    EXPECT_EQ(result.score, 0);
    EXPECT_EQ(result.far, 10000);
    EXPECT_EQ(result.threshold, 60);
    db.QVClose();
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), QV_NO_MATCH);
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(SearchFixture, AThresholdOf0NamesNobodyWhereNobodyScored) {
    // Any FRR limit at or below the first row's gives threshold 0.
    Fill({{u"alice", 1, kStoredFull}, {u"bob", 1, kStoredFull}});
    library.verifyScores = {0.0f, 0.0f};
    params = QVMatchParams{12, 100, 0, 0};
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), QV_NO_MATCH);
    EXPECT_EQ(result.threshold, 0);
    EXPECT_EQ(User(), u"");
    library.verifyScores = {0.01f, 0.0f};
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), QV_MATCH);
    EXPECT_EQ(User(), u"alice");
}

TEST_F(SearchFixture, OtherSizesAreRefusedUnread) {
    Fill({{u"alice", 1, kStoredFull}});
    EXPECT_EQ(Find(QV_SEARCH_IDENTIFY, u"", 112), QV_FUNCTION_FAILED);
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(SearchFixture, TheThresholdComesFromTheLimitInForce) {
    Fill({{u"alice", 1, kStoredFull}});
    library.verifyScores = {0.55f};
    struct Case {
        QVMatchParams params;
        uint16_t threshold;
        QVStatus status;
    };
    for (const Case& c : {Case{{12, 100, 0, 1}, 60, QV_NO_MATCH}, Case{{12, 1000, 0, 1}, 35, QV_MATCH},
                          Case{{12, 100, 300, 0}, 50, QV_MATCH}, Case{{12, 100, 390, 0}, 60, QV_NO_MATCH}}) {
        params = c.params;
        EXPECT_EQ(Find(QV_SEARCH_IDENTIFY), c.status) << c.threshold;
        EXPECT_EQ(result.threshold, c.threshold);
        EXPECT_EQ(matcher.Threshold(), c.threshold);
    }
}

TEST_F(SearchFixture, FromAMatchTemplate) {
    Fill({{u"alice", 1, kStoredFull}});
    library.verifyScores = {0.8f};
    Find(QV_SEARCH_IDENTIFY);  // makes the item
    for (std::size_t i = 0; i < 96 * 96; ++i) item->pixels[i] = uint8_t(i / 96 * 2);
    std::vector<uint8_t> packed(matcher.GetMatchTemplateSize(item.get()));
    QVTemplateTarget target{{0, 0, 0, 0, packed.data()}, uint32_t(packed.size())};
    ASSERT_EQ(matcher.CreateMatchTemplate(item.get(), &target), QV_OK);
    EXPECT_EQ(target.descriptor.type, 0u);
    library.calls.clear();
    result = QVFindUserResult{};
    EXPECT_EQ(matcher.FindUserFromMatchTemplate(&target.descriptor, &db, QV_SEARCH_IDENTIFY, params, &result,
                                                &quality, nullptr, nullptr),
              QV_MATCH);
    EXPECT_EQ(User(), u"alice");
    // The rebuilt image, upside down: its last row (190, to 16 steps) first.
    EXPECT_EQ(library.lastProbe[0], 192);
    EXPECT_EQ(library.lastProbe[95 * 96], 0);
}

TEST(VaskAdapterScores, Table) {
    FakeVaskLibrary library;
    CQVVaskMatcher matcher(library);
    struct Limit {
        uint16_t limit;
        uint16_t threshold;
    };
    // Held as the search holds them: truncated. Single precision gives 140,
    // 90, 70 and 35 where double precision would give one less.
    for (const Limit l : {Limit{0, 140}, Limit{1, 110}, Limit{2, 98}, Limit{3, 90}, Limit{5, 75}, Limit{10, 70},
                          Limit{100, 60}, Limit{1000, 35}, Limit{10000, 0}, Limit{65535, 0}})
        EXPECT_EQ(uint16_t(matcher.FARToScore(l.limit, nullptr)), l.threshold) << "FAR " << l.limit;
    for (const Limit l : {Limit{0, 0}, Limit{10, 10}, Limit{30, 15}, Limit{300, 50}, Limit{390, 60},
                          Limit{10000, 140}, Limit{65535, 140}})
        EXPECT_EQ(uint16_t(matcher.FRRToScore(l.limit, nullptr)), l.threshold) << "FRR " << l.limit;
    // At 65 the interpolation weight is 0.4999993 in single precision, so
    // the rounded FRR is 440, not the 441 of exact arithmetic.
    struct Rates {
        uint16_t score, far, frr;
    };
    for (const Rates r : {Rates{0, 10000, 0}, Rates{10, 8306, 10}, Rates{35, 1000, 185}, Rates{60, 100, 390},
                          Rates{65, 55, 440}, Rates{139, 0, 9917}, Rates{140, 0, 10000}, Rates{900, 0, 10000}}) {
        uint16_t far = 1, frr = 1;
        matcher.ScoreToFARFRR(r.score, &far, &frr, nullptr);
        EXPECT_EQ(far, r.far) << r.score;
        EXPECT_EQ(frr, r.frr) << r.score;
    }
}

}  // namespace
}  // namespace vaskadapter
