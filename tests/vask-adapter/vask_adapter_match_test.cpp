// The matching step of the Vask adapter's search against the recording
// fake: when it searches one-to-many and when it verifies one by one, where
// the one-by-one loop stops, and which candidate is the best.
#include <gtest/gtest.h>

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
        Calls calls;  // after the opening, before the cleanup
    };
    const Case cases[] = {
        {"four full templates are searched",
         {kFull, kFull, kFull, kFull},
         {"kind 3", "rotation 12", "early accept 1", "limits 75 9 0", "search 4 0:2352 1:2352 2:2352 3:2352"}},
        {"three are verified one by one",
         {kFull, kFull, kFull},
         {"rotation 30", "early accept 0", "kind 3", "verify 0 2352", "kind 3", "verify 1 2352", "kind 3",
          "verify 2 2352"}},
        {"one small among four: one by one, each with its kind",
         {kFull, kSmall, kFull, kFull},
         {"rotation 30", "early accept 0", "kind 3", "verify 0 2352", "kind 2", "verify 1 348", "kind 3",
          "verify 2 2352", "kind 3", "verify 3 2352"}},
        {"no candidate: the bracket alone", {}, oneByOne},
    };
    for (const Case& c : cases) {
        FakeVaskLibrary library;
        const Gallery gallery(c.types);
        const QVVaskMatchOutcome out = QVVaskMatch(library, nullptr, kProbe.data(), 24, gallery.candidates, 60);
        Calls expected = opening;
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("cleanup");
        EXPECT_EQ(library.calls, expected) << c.what;
        EXPECT_EQ(out.searched, c.types.size() == 4 && c.calls.size() == 5) << c.what;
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
        {"search: the first of the highest", {kFull, kFull, kFull, kFull}, {0.2f, 0.8f, 0.8f, -2.0f}, 60, 1,
         {0.2f, 0.8f, 0.8f, -2.0f}},
        {"search: the search goes on past the threshold", {kFull, kFull, kFull, kFull}, {0.7f, -3.0f, 0.9f, 0.1f}, 60,
         2, {0.7f, -3.0f, 0.9f, 0.1f}},
        {"search: none above 0, no best", {kFull, kFull, kFull, kFull}, {-2.0f, -3.0f, 0.0f, -2.0f}, 60, -1,
         {-2.0f, -3.0f, 0.0f, -2.0f}},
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

}  // namespace
}  // namespace vaskadapter
