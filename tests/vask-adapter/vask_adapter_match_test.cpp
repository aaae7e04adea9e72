// The matching step of the Vask adapter's search against the recording
// fake: when it searches one-to-many and when it verifies one by one, where
// the one-by-one loop stops, and which candidate is the best.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "matcher/vask_match.h"
#include "vask_fake_library.h"

namespace vaskadapter {
namespace {

using Calls = std::vector<std::string>;

// Candidate i's data start with byte i, which the fake scores it by.
class Gallery {
public:
    explicit Gallery(const std::vector<uint16_t>& types) {
        for (std::size_t i = 0; i < types.size(); ++i)
            m_data.emplace_back(types[i] == QV_TEMPLATE_VASK_SMALL_REFERENCE ? 348 : 2352, uint8_t(i));
        for (std::size_t i = 0; i < types.size(); ++i)
            candidates.push_back({types[i], m_data[i].data(), uint32_t(m_data[i].size())});
    }
    std::vector<QVVaskCandidate> candidates;

private:
    std::vector<std::vector<uint8_t>> m_data;
};

constexpr uint16_t kFull = QV_TEMPLATE_VASK_FULL_REFERENCE;
constexpr uint16_t kSmall = QV_TEMPLATE_VASK_SMALL_REFERENCE;
const std::vector<uint8_t> kProbe(96 * 96, 7);

TEST(VaskAdapterMatch, SearchOrVerify) {
    const Calls opening{"init", "rotation 30", "debug 0 0"};
    const Calls oneByOne{"rotation 30", "early accept 0"};
    struct Case {
        const char* what;
        std::vector<uint16_t> types;
        bool searched;
        Calls calls;  // after the opening, before the cleanup
    };
    const Case cases[] = {
        {"four full templates are searched, then verified in the search's order",
         {kFull, kFull, kFull, kFull},
         true,
         {"kind 3", "rotation 12", "early accept 1", "limits 4 9 0", "search 4 0:2352 1:2352 2:2352 3:2352",
          "rotation 30", "early accept 0", "kind 3", "verify 0 2352", "verify 1 2352", "verify 2 2352",
          "verify 3 2352"}},
        {"three are verified one by one",
         {kFull, kFull, kFull},
         false,
         {"rotation 30", "early accept 0", "kind 3", "verify 0 2352", "kind 3", "verify 1 2352", "kind 3",
          "verify 2 2352"}},
        {"one small among four: one by one, each with its kind",
         {kFull, kSmall, kFull, kFull},
         false,
         {"rotation 30", "early accept 0", "kind 3", "verify 0 2352", "kind 2", "verify 1 348", "kind 3",
          "verify 2 2352", "kind 3", "verify 3 2352"}},
        {"no candidate: the bracket alone", {}, false, oneByOne},
    };
    for (const Case& c : cases) {
        FakeVaskLibrary library;
        const Gallery gallery(c.types);
        const QVVaskMatchOutcome out = QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
        Calls expected = opening;
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("cleanup");
        EXPECT_EQ(library.calls, expected) << c.what;
        EXPECT_EQ(out.searched, c.searched) << c.what;
        EXPECT_EQ(out.best, -1) << c.what;
        // The library is handed the probe as it was given.
        EXPECT_EQ(library.lastProbe, c.types.empty() ? std::vector<uint8_t>{} : kProbe) << c.what;
    }
}

TEST(VaskAdapterMatch, SearchSlotsStartAtMinusOne) {
    FakeVaskLibrary library;
    const Gallery gallery({kFull, kFull, kFull, kFull, kFull});
    QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
    EXPECT_EQ(library.searchEntry, (std::vector<float>{-1, -1, -1, -1, -1}));
}

TEST(VaskAdapterMatch, TheBest) {
    struct Case {
        const char* what;
        std::vector<uint16_t> types;
        std::vector<float> scores;  // the fake's answers, by candidate
        uint16_t threshold;
        int32_t best;
        std::vector<float> outcome;  // -1: not reached
    };
    const Case cases[] = {
        {"the loop stops at the first to reach the threshold", {kFull, kFull, kFull}, {0.3f, 0.65f, 0.9f}, 60, 1,
         {0.3f, 0.65f, -1}},
        {"below the threshold every one is tried", {kFull, kFull, kFull}, {0.3f, 0.5f, 0.4f}, 60, 1,
         {0.3f, 0.5f, 0.4f}},
        {"a later one must be higher to become the best", {kFull, kSmall, kFull}, {0.5f, 0.5f, 0.2f}, 60, 0,
         {0.5f, 0.5f, 0.2f}},
        {"none above 0 one by one: no best", {kFull, kFull}, {0.0f, 0.0f}, 60, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        FakeVaskLibrary library;
        library.verifyScores = c.scores;
        library.searchScores = c.scores;
        const Gallery gallery(c.types);
        const QVVaskMatchOutcome out =
            QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, c.threshold);
        EXPECT_EQ(out.best, c.best) << c.what;
        EXPECT_EQ(out.scores, c.outcome) << c.what;
        EXPECT_FLOAT_EQ(out.bestScore, c.best < 0 ? 0.0f : c.scores[std::size_t(c.best)]) << c.what;
        EXPECT_FLOAT_EQ(out.quality, 70.0f) << c.what;
    }
}

// The search's scores come from shortened comparisons; they only order the
// candidates, and the one-to-one scores of the first 15 in that order decide.
TEST(VaskAdapterMatch, TheSearchOrdersAndVerifyDecides) {
    struct Case {
        const char* what;
        std::vector<float> searched;  // the search's slots, by candidate
        std::vector<float> verified;  // the one-to-one scores, by candidate
        std::vector<int> order;       // the candidates verified, in turn
        int32_t best;
    };
    const Case cases[] = {
        {"compared ones by score, then chosen last, then passed the prescreen, then the rest",
         {-2.0f, 0.3f, -1.0f, 0.8f, -3.0f, 0.3f},
         {0, 0, 0, 0, 0, 0},
         {3, 1, 5, 4, 0, 2},
         -1},
        {"another finger's early accept does not stand; the own template left out by the search comes back",
         {0.95f, -2.0f, -2.0f, -2.0f},
         {0.1f, 0.0f, 0.8f, 0.9f},
         {0, 1, 2},
         2},
        {"an early reject does not stand either", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.7f, 0.0f, 0.0f}, {0, 1}, 1},
        {"none reaches the threshold: the first of the highest verified",
         {0.7f, 0.6f, 0.5f, 0.4f},
         {0.3f, 0.5f, 0.5f, 0.2f},
         {0, 1, 2, 3},
         1},
    };
    for (const Case& c : cases) {
        FakeVaskLibrary library;
        library.searchScores = c.searched;
        library.verifyScores = c.verified;
        const Gallery gallery(std::vector<uint16_t>(c.searched.size(), kFull));
        const QVVaskMatchOutcome out = QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
        std::vector<int> order;
        std::vector<float> confirmed(c.searched.size(), -1.0f);
        for (const std::string& call : library.calls)
            if (call.rfind("verify ", 0) == 0) order.push_back(std::stoi(call.substr(7)));
        for (const int i : order) confirmed[std::size_t(i)] = c.verified[std::size_t(i)];
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(out.confirmed, confirmed) << c.what;
        EXPECT_EQ(out.scores, c.searched) << c.what;
        EXPECT_EQ(out.best, c.best) << c.what;
        EXPECT_FLOAT_EQ(out.bestScore, c.best < 0 ? 0.0f : c.verified[std::size_t(c.best)]) << c.what;
        EXPECT_FLOAT_EQ(out.quality, 70.0f) << c.what;
    }
}

// Over a large list the prescreen places the own template only within the
// first fifth or so, and the last stage's block correlation needs more
// picks among more candidates: every candidate passes the prescreen, and
// the last stage grows with the list.
TEST(VaskAdapterMatch, SearchLimitsGrowWithTheList) {
    const struct {
        std::size_t count;
        const char* limits;
    } cases[] = {{4, "limits 4 9 0"}, {150, "limits 150 9 0"}, {1000, "limits 1000 60 0"}};
    for (const auto& c : cases) {
        FakeVaskLibrary library;
        const Gallery gallery(std::vector<uint16_t>(c.count, kFull));
        QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
        const auto limits = std::find_if(library.calls.begin(), library.calls.end(),
                                         [](const std::string& call) { return call.rfind("limits ", 0) == 0; });
        ASSERT_NE(limits, library.calls.end()) << c.count;
        EXPECT_EQ(*limits, c.limits) << c.count;
    }
}

// However large the list, at most 15 candidates are verified after the
// search: the first 15 of its order.
TEST(VaskAdapterMatch, VerifiedAfterTheSearchWithinABudget) {
    FakeVaskLibrary library;
    library.searchScores.assign(40, -2.0f);
    library.searchScores[30] = 0.2f;
    library.verifyScores.assign(40, 0.0f);
    library.verifyScores[15] = 0.9f;  // the sixteenth in the order
    const Gallery gallery(std::vector<uint16_t>(40, kFull));
    const QVVaskMatchOutcome out = QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
    std::vector<std::string> verified;
    for (const std::string& call : library.calls)
        if (call.rfind("verify ", 0) == 0) verified.push_back(call);
    ASSERT_EQ(verified.size(), 15u);
    EXPECT_EQ(verified.front(), "verify 30 2352");
    EXPECT_EQ(verified.back(), "verify 13 2352");
    EXPECT_EQ(out.best, -1);
}

}  // namespace
}  // namespace vaskadapter
