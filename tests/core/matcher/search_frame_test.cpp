#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "matcher/search_frame.h"
#include "table_matcher.h"

namespace {

using matchertest::TableMatcher;

struct FreeItem {
    void operator()(QVImageItem* item) const { std::free(item); }
};
using Image = std::unique_ptr<QVImageItem, FreeItem>;

std::u16string idOf(const QVFindUserResult& r) { return std::u16string(r.userId); }

QVFindUserResult staleResult(const char16_t* userId = u"stale") {
    QVFindUserResult r{};
    r.score = r.far = r.frr = r.threshold = 77;
    r.verifyIndex = 77;
    r.finger = 77;
    std::u16string(userId).copy(r.userId, kQVUserIdChars - 1);
    return r;
}

class SearchFrame : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK); }

    void Store(const char16_t* user, uint16_t finger, QVMatcherKind kind, uint8_t fingerId, uint32_t type = 0) {
        const auto bytes = matchertest::referenceTemplate(kind, fingerId);
        if (type == 0) type = QVGetMatcherConstants(kind).referenceTemplateType;
        ASSERT_EQ(db.QVStoreTemplate(user, finger, type, bytes.data(), uint32_t(bytes.size()), false), QV_OK);
    }

    QVStatus Search(TableMatcher& matcher, uint8_t probe, QVSearchMode mode, QVFindUserResult& result,
                    CQVDatabase* database) {
        Image item(matchertest::fingerImage(probe));
        return matcher.FindUserFromImage(item.get(), nullptr, database, mode, params, &result, nullptr, nullptr,
                                         nullptr);
    }

    CQVDatabase db;
    QVMatchParams params{sizeof(QVMatchParams), 100, 0, 1};
};

TEST_F(SearchFrame, NothingToSearchIsNoMatchWithAnEmptyResult) {
    TableMatcher m2(QVMatcherKind::M2);
    CQVDatabase closed;
    Store(u"alice", 1, QVMatcherKind::Vask, 5);  // of a kind the M2 adapter never reads
    for (CQVDatabase* database : {&db, &closed, static_cast<CQVDatabase*>(nullptr)}) {
        QVFindUserResult r = staleResult();
        EXPECT_EQ(Search(m2, 5, QV_SEARCH_IDENTIFY, r, database), QV_NO_MATCH);
        EXPECT_EQ(r.score, 0);
        EXPECT_EQ(r.finger, 0);
        EXPECT_EQ(idOf(r), u"");
        EXPECT_EQ(r.threshold, 156);
        EXPECT_EQ(r.far, 4540);  // the first row's
        EXPECT_EQ(r.frr, 694);
    }
    EXPECT_TRUE(m2.matched.empty());
}

TEST_F(SearchFrame, IdentifyNamesTheBestUserAndFingerOfTheAdaptersKinds) {
    Store(u"alice", 1, QVMatcherKind::Vask, 4);
    Store(u"bob", 2, QVMatcherKind::Vask, 5);
    Store(u"bob", 3, QVMatcherKind::M2, 6);
    Store(u"carol", 7, QVMatcherKind::Vask, 6);
    TableMatcher vask(QVMatcherKind::Vask);
    QVFindUserResult r = staleResult();
    ASSERT_EQ(Search(vask, 6, QV_SEARCH_IDENTIFY, r, &db), QV_MATCH);
    EXPECT_EQ(idOf(r), u"carol");
    EXPECT_EQ(r.finger, 7);
    EXPECT_EQ(r.score, 200);
    EXPECT_EQ(r.threshold, 60);
    EXPECT_EQ(r.far, 0);
    EXPECT_EQ(r.frr, 10000);
    EXPECT_EQ(vask.matched, std::vector<uint32_t>{3});  // bob's M2 template is not a candidate

    // Small Vask templates are searched too.
    Store(u"sam", 8, QVMatcherKind::Vask, 30, QV_TEMPLATE_VASK_SMALL_REFERENCE);
    ASSERT_EQ(Search(vask, 30, QV_SEARCH_IDENTIFY, r, &db), QV_MATCH);
    EXPECT_EQ(idOf(r), u"sam");
    EXPECT_EQ(vask.matched.back(), 4u);

    vask.sameScore = 50;  // below the threshold of FAR 100
    r = staleResult();
    EXPECT_EQ(Search(vask, 6, QV_SEARCH_IDENTIFY, r, &db), QV_NO_MATCH);
    EXPECT_EQ(idOf(r), u"carol");
    EXPECT_EQ(r.score, 50);
    EXPECT_EQ(r.far, 300);
    EXPECT_EQ(r.frr, 300);
}

TEST_F(SearchFrame, TheAdaptersStopRuleEndsTheSearchEarly) {
    for (uint16_t finger = 1; finger <= 4; ++finger) Store(u"dave", finger, QVMatcherKind::Combo, 9);
    TableMatcher combo(QVMatcherKind::Combo);
    combo.sameScore = 250;  // the Combo early-stop score
    QVFindUserResult r = staleResult();
    ASSERT_EQ(Search(combo, 9, QV_SEARCH_IDENTIFY, r, &db), QV_MATCH);
    EXPECT_EQ(r.finger, 1);
    combo.sameScore = 249;
    ASSERT_EQ(Search(combo, 9, QV_SEARCH_IDENTIFY, r, &db), QV_MATCH);
    EXPECT_EQ(combo.matched, (std::vector<uint32_t>{1, 4}));
}

TEST_F(SearchFrame, ValidateLooksOnlyAtTheNamedUser) {
    Store(u"alice", 1, QVMatcherKind::M2, 3);
    Store(u"bob", 2, QVMatcherKind::M2, 4);
    TableMatcher m2(QVMatcherKind::M2);
    QVFindUserResult r = staleResult(u"alice");
    EXPECT_EQ(Search(m2, 4, QV_SEARCH_VALIDATE, r, &db), QV_NO_MATCH);
    EXPECT_EQ(idOf(r), u"alice");
    EXPECT_EQ(r.finger, 1);
    r = staleResult(u"bob");
    EXPECT_EQ(Search(m2, 4, QV_SEARCH_VALIDATE, r, &db), QV_MATCH);
    EXPECT_EQ(idOf(r), u"bob");
    EXPECT_EQ(r.finger, 2);
    r = staleResult(u"nobody");
    EXPECT_EQ(Search(m2, 4, QV_SEARCH_VALIDATE, r, &db), QV_NO_MATCH);
    EXPECT_EQ(idOf(r), u"");
    EXPECT_EQ(m2.matched, (std::vector<uint32_t>{1, 1}));
}

TEST_F(SearchFrame, VerifyNamesTheCallersTemplateIndex) {
    std::vector<std::vector<uint8_t>> sealed;
    for (uint8_t finger : {11, 12, 13, 14})
        sealed.push_back(matchertest::sealedTemplate(QV_TEMPLATE_VASK_FULL_REFERENCE,
                                                     matchertest::referenceTemplate(QVMatcherKind::Vask, finger)));
    std::vector<const uint8_t*> records;
    std::vector<uint32_t> lengths;
    for (const auto& s : sealed) {
        records.push_back(s.data());
        lengths.push_back(uint32_t(s.size()));
    }
    CQVDatabase verify;
    ASSERT_EQ(verify.QVLoadTemplates(records.data(), 4, nullptr, lengths.data()), QV_OK);
    TableMatcher vask(QVMatcherKind::Vask);
    QVFindUserResult r = staleResult();
    ASSERT_EQ(Search(vask, 13, QV_SEARCH_VERIFY, r, &verify), QV_MATCH);
    EXPECT_EQ(r.verifyIndex, 2u);
    EXPECT_EQ(idOf(r), u"");
}

TEST_F(SearchFrame, ThresholdFromTheFrrLimitWhenAsked) {
    Store(u"erin", 1, QVMatcherKind::M2, 2);
    TableMatcher m2(QVMatcherKind::M2);
    m2.sameScore = 112;
    params = {sizeof(QVMatchParams), 100, 1000, 0};  // FRR 1000 asks for 113
    QVFindUserResult r{};
    EXPECT_EQ(Search(m2, 2, QV_SEARCH_IDENTIFY, r, &db), QV_NO_MATCH);
    EXPECT_EQ(r.threshold, 113);
    m2.sameScore = 113;
    EXPECT_EQ(Search(m2, 2, QV_SEARCH_IDENTIFY, r, &db), QV_MATCH);
}

// A threshold of 0 (any FAR at or above the first row's) must not turn a
// search that rated no candidate into a match without a user.
TEST_F(SearchFrame, NoRatedCandidateNeverMatches) {
    Store(u"fay", 1, QVMatcherKind::Vask, 2);
    TableMatcher vask(QVMatcherKind::Vask);
    params = {sizeof(QVMatchParams), 10000, 0, 1};
    Image item(matchertest::fingerImage(2));
    QVFindUserResult r = staleResult();
    const auto rateNone = [](const QVSearchCandidates&, QVSearchBest&) { return QVStatus{QV_OK}; };
    EXPECT_EQ(QVSearchDatabase(vask, item.get(), &db, QV_SEARCH_IDENTIFY, params, &r, rateNone), QV_NO_MATCH);
    EXPECT_EQ(r.threshold, 0);
    EXPECT_EQ(idOf(r), u"");
    EXPECT_EQ(r.finger, 0);

    // A failing adapter ends the search with its status.
    const auto fail = [](const QVSearchCandidates&, QVSearchBest&) { return QVStatus{QV_FUNCTION_FAILED}; };
    EXPECT_EQ(QVSearchDatabase(vask, item.get(), &db, QV_SEARCH_IDENTIFY, params, &r, fail), QV_FUNCTION_FAILED);
    EXPECT_EQ(QVSearchDatabase(vask, item.get(), &db, QV_SEARCH_IDENTIFY, params, nullptr, rateNone), QV_NULL_POINTER);
}

}  // namespace
