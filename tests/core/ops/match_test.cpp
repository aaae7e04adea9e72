// The match transactions on the harness, with a table matcher searching
// real memory-only databases: which frames end a transaction, what the end
// record says, the spoof check, the verify database's life, and what ends
// with a failure instead of a result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "ops/idle_records.h"
#include "harness.h"
#include "table_matcher.h"
#include "testsupport/sandbox.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

struct MatchEnd {
    QVMsgNumber number = 0;
    int16_t status = 0;
    bool hasRecord = false;
    QVMatchDetail match{};
    uint32_t index = 0;
    uint16_t finger = 0;
    std::u16string userId;
    uint32_t imageLength = 0;
    bool updatedTemplate = false;
};

// A search that cannot run: its adapter fails the way a broken template or
// an allocation would.
class FailingMatcher final : public matchertest::TableMatcher {
public:
    FailingMatcher() : TableMatcher(QVMatcherKind::Vask) {}
    QVStatus FindUserFromImage(const QVImageItem*, IQVImageSegmenter*, CQVDatabase*, QVSearchMode, const QVMatchParams&,
                               QVFindUserResult*, QVImageQuality* quality, QVTemplateTarget*,
                               QVMatcherPDCRecord*) override {
        if (quality) *quality = {80, 80};
        return QV_OUT_OF_MEMORY;
    }
};

// A file's bytes; empty when there is none.
std::string matchFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

char16_t* idRecord(const std::u16string& id) {
    auto* record = static_cast<char16_t*>(std::calloc(kQVUserIdChars, sizeof(char16_t)));
    std::memcpy(record, id.data(), std::min(id.size(), kQVUserIdChars) * sizeof(char16_t));
    return record;
}

class Match {
public:
    explicit Match(matchertest::TableMatcher* adapter = nullptr) : m(adapter ? *adapter : own) {
        Access::setSensorMatcher(h.mgr(), &m);
        records = &h.parts.mainDatabase->withRecords();
        h.parts.verifyDatabase->records = std::make_unique<CQVDatabase>();
        Access::setMainDatabaseOpen(h.mgr(), true);
    }
    ~Match() {
        for (const Posted& p : h.services()) release(p);
    }

    void enrol(const std::u16string& user, uint16_t finger, uint8_t print) {
        const auto bytes = matchertest::referenceTemplate(m.Kind(), print);
        ASSERT_EQ(records->QVStoreTemplate(user.c_str(), finger, m.GetReferenceTemplateType(), bytes.data(),
                                           static_cast<uint32_t>(bytes.size()), false),
                  QV_OK);
    }

    // The begin request; its reply status.
    int16_t begin(QVMsgNumber request, void* data = nullptr, uintptr_t parameter = 0) {
        h.post(request, 0, parameter, data);
        h.pump();
        int16_t status = INT16_MIN;
        for (const Posted& p : h.services()) {
            if (p.number == QVOpsReplyNumber(request)) status = p.status;
            release(p);
        }
        h.sensor();
        return status;
    }
    int16_t verify(const std::vector<uint8_t>& prints) {
        sealed.clear();
        for (const uint8_t print : prints)
            sealed.push_back(matchertest::sealedTemplate(static_cast<uint16_t>(m.GetReferenceTemplateType()),
                                                         matchertest::referenceTemplate(m.Kind(), print)));
        pointers.clear();
        for (const auto& s : sealed) pointers.push_back(s.data());
        // The array is the caller's: the manager must leave it alone.
        return begin(API_OPS_BEGIN_VERIFY, pointers.data(), pointers.size());
    }

    // One frame of `print`; the end reply when it ended the transaction.
    std::optional<MatchEnd> frame(uint8_t print, uint16_t quality = 80) {
        const uint32_t n = ++frames;
        h.parts.segments[n] = SegmentValues{48, 40, 1, 10, 80};
        m.quality[n] = QVImageQuality{quality, quality};
        QVImageItem* item = matchertest::fingerImage(print, 96, 96, 250, n);
        item->stabilityCode = 24;
        item->agcPuntCount = punts;
        h.post(SVC_OPS_IMAGE_ITEM, 3, 0, item);
        h.pump();
        for (const Posted& p : h.sensor()) {
            if (p.number == OPS_SEN_AGC_PUNT) ++punts;
            if (p.number == OPS_SEN_SPOOF_DETECT) ++spoofRequests;
        }
        return collect();
    }
    // Frames of `print` until the transaction ends (at most 12).
    std::optional<MatchEnd> touch(uint8_t print, uint16_t quality = 80) {
        for (int i = 0; i < 12; ++i)
            if (auto end = frame(print, quality)) return end;
        return std::nullopt;
    }
    std::optional<MatchEnd> spoofAnswer(uintptr_t verdict, int16_t status = 0) {
        h.post(SEN_OPS_SPOOF_DETECT_RESULT, status, verdict);
        h.pump();
        h.sensor();
        return collect();
    }

    std::optional<MatchEnd> collect() {
        std::optional<MatchEnd> end;
        for (const Posted& p : h.services()) {
            if (p.number == OPS_API_END_VERIFY || p.number == OPS_API_END_IDENTIFY ||
                p.number == OPS_API_END_VALIDATE_ID) {
                end = read(p);
                ++ends;
            }
            release(p);
        }
        return end;
    }

    matchertest::TableMatcher own{QVMatcherKind::Vask};
    matchertest::TableMatcher& m;
    OpsHarness h;
    CQVDatabase* records = nullptr;
    std::vector<std::vector<uint8_t>> sealed;
    std::vector<const uint8_t*> pointers;
    uint32_t frames = 0;
    uint16_t punts = 0;
    int spoofRequests = 0;
    int ends = 0;

private:
    static MatchEnd read(const Posted& p) {
        MatchEnd e;
        e.number = p.number;
        e.status = p.status;
        e.hasRecord = p.data != nullptr;
        if (p.number == OPS_API_END_VERIFY && p.data) {
            const auto* r = static_cast<const QVVerifyReply*>(p.data);
            e.match = r->match;
            e.index = r->matchIndex;
            e.imageLength = r->imageLength;
            e.updatedTemplate = r->updatedTemplate != nullptr && r->updatedBytesWritten > 0;
        } else if (p.number == OPS_API_END_IDENTIFY && p.data) {
            const auto* r = static_cast<const QVIdentifyReply*>(p.data);
            e.match = r->match;
            e.finger = r->finger;
            e.userId = r->userId;
            e.imageLength = r->imageLength;
        } else if (p.number == OPS_API_END_VALIDATE_ID && p.data) {
            const auto* r = static_cast<const QVValidateIDReply*>(p.data);
            e.match = r->match;
            e.finger = r->finger;
            e.imageLength = r->imageLength;
        }
        return e;
    }
    // The receiver of an end reply frees the record and what it points to.
    static void release(const Posted& p) {
        if (!p.data) return;
        if (p.number == OPS_API_END_VERIFY) {
            auto* r = static_cast<QVVerifyReply*>(p.data);
            std::free(r->exportedImage);
            std::free(r->updatedTemplate);
        } else if (p.number == OPS_API_END_IDENTIFY) {
            std::free(static_cast<QVIdentifyReply*>(p.data)->exportedImage);
        } else if (p.number == OPS_API_END_VALIDATE_ID) {
            std::free(static_cast<QVValidateIDReply*>(p.data)->exportedImage);
        } else if (p.number != OPS_API_PDC_CONFIRM) {
            return;
        }
        std::free(p.data);
    }
};

struct ScenarioRow {
    const char* name;
    QVMsgNumber request;
    bool enrolled;            // alice finger 1 (print 11), bob finger 3 (print 12)
    std::u16string validate;  // the id a validation names
    std::vector<uint8_t> verifyPrints;
    uint8_t probe;
    uint16_t quality;
    int16_t status;
    uint32_t frames;  // that the transaction took
    uint16_t bestScore;
    uint32_t index;
    uint16_t finger;
    std::u16string userId;
};

TEST(MatchScenarios, EachTransactionEndsWithTheRecordOfItsSearch) {
    const auto identify = API_OPS_BEGIN_IDENTIFY;
    const auto verify = API_OPS_BEGIN_VERIFY;
    const auto validate = API_OPS_BEGIN_VALIDATE_ID;
    const ScenarioRow rows[] = {
        {"identify, empty database, a good second frame", identify, false, u"", {}, 7, 80, QV_NO_MATCH, 2, 0, 0, 0, u""},
        {"identify, empty database, poor frames: one punt", identify, false, u"", {}, 7, 40, QV_NO_MATCH, 6, 0, 0, 0, u""},
        {"identify finds the owner", identify, true, u"", {}, 12, 80, QV_MATCH, 1, 200, 0, 3, u"bob"},
        {"identify, a stranger", identify, true, u"", {}, 99, 80, QV_NO_MATCH, 2, 10, 0, 0, u""},
        {"verify, four templates, the third matching", verify, false, u"", {21, 22, 23, 24}, 23, 80, QV_MATCH, 1, 200, 2,
         0, u""},
        {"verify, none matching", verify, false, u"", {21, 22, 23, 24}, 25, 80, QV_NO_MATCH, 2, 10, 0, 0, u""},
        {"validate the owner", validate, true, u"bob", {}, 12, 80, QV_MATCH, 1, 200, 0, 3, u""},
        {"validate another user's finger", validate, true, u"alice", {}, 12, 80, QV_NO_MATCH, 2, 10, 0, 0, u""},
        {"validate an unknown user", validate, true, u"nobody", {}, 12, 80, QV_NO_MATCH, 2, 0, 0, 0, u""},
    };
    for (const ScenarioRow& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        if (row.enrolled) {
            t.enrol(u"alice", 1, 11);
            t.enrol(u"bob", 3, 12);
        }
        int16_t begun = 0;
        if (row.request == verify) begun = t.verify(row.verifyPrints);
        else if (row.request == validate) begun = t.begin(row.request, idRecord(row.validate));
        else begun = t.begin(row.request);
        ASSERT_EQ(begun, QV_OK);
        const auto end = t.touch(row.probe, row.quality);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, row.status);
        EXPECT_EQ(t.frames, row.frames);
        EXPECT_EQ(t.punts, row.frames > 2 ? 1 : 0);
        ASSERT_TRUE(end->hasRecord);
        EXPECT_EQ(end->match.size, sizeof(QVMatchDetail));
        EXPECT_EQ(end->match.matched, row.status == QV_MATCH ? 1u : 0u);
        EXPECT_EQ(end->match.bestScore, row.bestScore);
        EXPECT_EQ(end->index, row.index);
        EXPECT_EQ(end->finger, row.finger);
        EXPECT_EQ(end->userId, row.userId);
        EXPECT_GT(end->imageLength, 0u);
        EXPECT_EQ(Access::mode(t.h.mgr()), QV_OPS_MODE_IDLE);
        EXPECT_FALSE(Access::verifyDatabaseLoaded(t.h.mgr()));
    }
}

TEST(MatchBegin, RefusalsStartNothing) {
    struct Row {
        const char* name;
        QVMsgNumber request;
        std::optional<std::u16string> id;
        bool databaseOpen;
        int16_t status;
    };
    const Row rows[] = {
        {"identify without a database", API_OPS_BEGIN_IDENTIFY, std::nullopt, false, QV_DATABASE_NOT_OPEN},
        {"validate without a database", API_OPS_BEGIN_VALIDATE_ID, u"bob", false, QV_DATABASE_NOT_OPEN},
        {"validate without an id", API_OPS_BEGIN_VALIDATE_ID, std::nullopt, true, QV_FUNCTION_FAILED},
        // Cut to 23 characters it would validate whoever owns the prefix.
        {"validate a 24-character id", API_OPS_BEGIN_VALIDATE_ID, std::u16string(24, u'a'), true, QV_INVALID_PARAMETER},
        {"validate a 23-character id", API_OPS_BEGIN_VALIDATE_ID, std::u16string(23, u'a'), true, QV_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        Access::setMainDatabaseOpen(t.h.mgr(), row.databaseOpen);
        EXPECT_EQ(t.begin(row.request, row.id ? idRecord(*row.id) : nullptr), row.status);
        EXPECT_EQ(Access::mode(t.h.mgr()) != QV_OPS_MODE_IDLE, row.status == QV_OK);
    }
    Match t;
    const std::vector<uint8_t> broken(40, 0x5A);
    const uint8_t* records[] = {broken.data()};
    EXPECT_NE(t.begin(API_OPS_BEGIN_VERIFY, records, 1), QV_OK);
    EXPECT_EQ(Access::mode(t.h.mgr()), QV_OPS_MODE_IDLE);
    EXPECT_FALSE(Access::verifyDatabaseLoaded(t.h.mgr()));
}

TEST(MatchFailures, NoMatcherOrAFailingAdapterEndWithAFailureNotAResult) {
    {
        Match t;
        t.enrol(u"bob", 3, 12);
        ASSERT_EQ(t.begin(API_OPS_BEGIN_IDENTIFY), QV_OK);
        Access::setSensorMatcher(t.h.mgr(), nullptr);
        const auto end = t.frame(12);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, QV_FUNCTION_FAILED);
        EXPECT_FALSE(end->hasRecord);
    }
    FailingMatcher failing;
    Match t(&failing);
    ASSERT_EQ(t.verify({12}), QV_OK);
    const auto end = t.frame(12);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, QV_OUT_OF_MEMORY);
    EXPECT_FALSE(end->hasRecord);
    EXPECT_FALSE(Access::verifyDatabaseLoaded(t.h.mgr()));
}

TEST(MatchSpoof, TheVerdictDecidesAMatch) {
    struct Row {
        const char* name;
        uintptr_t verdict;
        int16_t status;
        int16_t endStatus;
        bool record;
    };
    const Row rows[] = {
        {"no spoof", 0, 0, QV_MATCH, true},
        {"spoof found", 1, 0, QV_NO_MATCH, true},
        {"the check timed out", 1, QV_TIMEOUT, QV_TIMEOUT, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        t.enrol(u"bob", 3, 12);
        t.h.post(API_OPS_SET_SPOOF_LEVEL, 2);
        t.h.pump();
        ASSERT_EQ(t.begin(API_OPS_BEGIN_IDENTIFY), QV_OK);
        EXPECT_FALSE(t.frame(12));
        EXPECT_EQ(t.spoofRequests, 1);
        EXPECT_EQ(Access::mode(t.h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
        // A frame during the wait neither ends nor replaces the matched one.
        EXPECT_FALSE(t.frame(99));
        const auto end = t.spoofAnswer(row.verdict, row.status);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, row.endStatus);
        EXPECT_EQ(end->hasRecord, row.record);
        // Only an accepted match says matched.
        EXPECT_EQ(end->match.matched, row.endStatus == QV_MATCH ? 1u : 0u);
        EXPECT_EQ(end->finger, row.endStatus == QV_MATCH ? 3 : 0);
        if (row.record) {
            EXPECT_GT(end->imageLength, 0u);
        }
        EXPECT_EQ(Access::mode(t.h.mgr()), QV_OPS_MODE_IDLE);
    }
}

TEST(MatchSpoof, AVerifyThatTimedOutOnItsSpoofAnswerReloadsNextTime) {
    Match t;
    t.h.post(API_OPS_SET_SPOOF_LEVEL, 1);
    t.h.pump();
    ASSERT_EQ(t.verify({21, 22}), QV_OK);
    EXPECT_FALSE(t.frame(22));
    ASSERT_EQ(t.spoofRequests, 1);
    t.h.clock.advance(kQVOpsSpoofAnswerLimitMs + 1);
    const auto timedOut = t.frame(22);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status, QV_TIMEOUT);
    EXPECT_FALSE(timedOut->hasRecord);
    EXPECT_FALSE(Access::verifyDatabaseLoaded(t.h.mgr()));

    // The answer to the abandoned check comes late: it must not pass for
    // the answer to the next one.
    ASSERT_EQ(t.verify({31, 32, 33}), QV_OK);
    EXPECT_TRUE(Access::verifyDatabaseLoaded(t.h.mgr()));
    EXPECT_FALSE(t.frame(33));
    ASSERT_EQ(t.spoofRequests, 2);
    EXPECT_FALSE(t.spoofAnswer(0));
    EXPECT_EQ(Access::mode(t.h.mgr()), QV_OPS_MODE_SPOOF_CHECK_WAIT);
    const auto end = t.spoofAnswer(1);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, QV_NO_MATCH);
    EXPECT_EQ(end->match.matched, 0u);
}

TEST(MatchVerify, AGrownTemplateComesBackOnlyOnAMatchWithUpdatesOn) {
    struct Row {
        const char* name;
        int16_t updates;
        uint8_t probe;
        bool returned;
    };
    const Row rows[] = {
        {"match, updates on", 1, 22, true},
        {"match, updates off", 0, 22, false},
        {"no match", 1, 29, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        t.m.growOnMatch = true;
        t.h.post(API_OPS_SET_TEMPLATE_UPDATE, row.updates);
        t.h.pump();
        ASSERT_EQ(t.verify({21, 22}), QV_OK);
        const auto end = t.touch(row.probe);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->updatedTemplate, row.returned);
    }
}

// The views of the template stored for `user`'s `finger` (its head's third
// word), 0 when there is none.
uint32_t storedViews(CQVDatabase& records, const std::u16string& user) {
    CQVDBEnumerator listing(&records);
    const uint32_t n = listing.QVEnumerateUser(user.c_str(), QV_DB_KIND_VASK_FULL);
    uint32_t views = 0;
    if (n > 0) std::memcpy(&views, listing.QVGetTemplateData(0, nullptr, nullptr) + 8, sizeof views);
    return views;
}

// A grown template replaces the matched finger's only when the match stands:
// never a frame the spoof check turned down, never with updates off.
TEST(MatchIdentify, AGrownTemplateIsStoredOnlyForAMatchThatStands) {
    struct Row {
        const char* name;
        uint16_t spoofLevel;
        uintptr_t verdict;
        int16_t updates;
        uint32_t views;
    };
    const Row rows[] = {
        {"no spoof check", 0, 0, 1, 2},
        {"the spoof check passed it", 2, 0, 1, 2},
        {"the spoof check turned it down", 2, 1, 1, 1},
        {"updates off", 0, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        t.m.growOnMatch = true;
        t.enrol(u"bob", 3, 12);
        t.h.post(API_OPS_SET_SPOOF_LEVEL, static_cast<int16_t>(row.spoofLevel));
        t.h.post(API_OPS_SET_TEMPLATE_UPDATE, row.updates);
        t.h.pump(2);
        t.h.services();
        ASSERT_EQ(t.begin(API_OPS_BEGIN_IDENTIFY), QV_OK);
        std::optional<MatchEnd> end = t.frame(12);
        if (row.spoofLevel != 0) {
            ASSERT_FALSE(end);
            EXPECT_EQ(storedViews(*t.records, u"bob"), 1u);
            end = t.spoofAnswer(row.verdict);
        }
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, row.verdict == 0 ? QV_MATCH : QV_NO_MATCH);
        EXPECT_EQ(storedViews(*t.records, u"bob"), row.views);
    }
}

// A template grown from a matching frame goes to data collection: its
// composite line and the template itself, under the transaction id, in the
// template blob file; never without a match, an update or data collection.
TEST(MatchVerify, AGrownTemplateGoesToDataCollection) {
    struct Row {
        const char* name;
        uint32_t level;
        int16_t updates;
        uint8_t probe;
        bool saved;
    };
    const Row rows[] = {
        {"match, updates on, enrolment level", QV_PDC_ENROLL, 1, 22, true},
        {"match, updates on, data collection off", QV_PDC_OFF, 1, 22, false},
        {"match, updates off", QV_PDC_ALL, 0, 22, false},
        {"no match", QV_PDC_ALL, 1, 29, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        t.m.growOnMatch = true;
        CQVOSPDC& pdc = Access::useRealPDC(t.h.mgr());
        QVPDCParams params{};
        params.level = row.level;
        const std::string dir = testsupport::sandboxDir() + "/match-grown-" + std::to_string(++n) + "/";
        std::strncpy(params.directory, dir.c_str(), sizeof params.directory - 1);
        pdc.QVSetPDCParams(params);
        t.h.post(API_OPS_SET_TEMPLATE_UPDATE, row.updates);
        t.h.pump();
        ASSERT_EQ(t.verify({21, 22}), QV_OK);
        const std::string tid = pdc.QVGetTID(false);
        const auto end = t.touch(row.probe);
        ASSERT_TRUE(end);
        const std::string blob = matchFileBytes(dir + "QVPDCTFile1.qvb");
        EXPECT_EQ(blob.find(tid + ".tmp") != std::string::npos, row.saved);
        EXPECT_EQ(!matchFileBytes(dir + "CompositeInfoLog.txt").empty(), row.saved);
    }
}

TEST(MatchConfirm, TheConfirmEventGoesOutOnlyAtTheFullLevelWithConfirmOn) {
    struct Row {
        const char* name;
        uint32_t level;
        uint32_t confirm;
        bool event;
    };
    const Row rows[] = {
        {"full level, confirm on", QV_PDC_ALL, 1, true},
        {"full level, confirm off", QV_PDC_ALL, 0, false},
        {"enrolment level, confirm on", QV_PDC_ENROLL, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Match t;
        t.enrol(u"bob", 3, 12);
        CQVOSPDC& pdc = Access::useRealPDC(t.h.mgr());
        QVPDCParams params{};
        params.level = row.level;
        params.confirm = row.confirm;
        const std::string dir = testsupport::sandboxDir() + "/match-confirm/";
        std::strncpy(params.directory, dir.c_str(), sizeof params.directory - 1);
        pdc.QVSetPDCParams(params);
        ASSERT_EQ(t.begin(API_OPS_BEGIN_IDENTIFY), QV_OK);
        t.h.post(SVC_OPS_IMAGE_ITEM, 3, 0, [&] {
            QVImageItem* item = matchertest::fingerImage(12, 96, 96, 250, 1);
            item->stabilityCode = 24;
            t.h.parts.segments[1] = SegmentValues{48, 40, 1, 10, 80};
            return item;
        }());
        t.h.pump();
        const auto posted = t.h.services();
        const QVPDCConfirmRecord* confirm = nullptr;
        bool ended = false;
        for (const Posted& p : posted) {
            if (p.number == OPS_API_PDC_CONFIRM) confirm = reinterpret_cast<const QVPDCConfirmRecord*>(p.parameter);
            if (p.number == OPS_API_END_IDENTIFY) ended = p.status == QV_MATCH;
        }
        EXPECT_TRUE(ended);
        ASSERT_EQ(confirm != nullptr, row.event);
        if (confirm) {
            EXPECT_EQ(confirm->matched, 1u);
            EXPECT_STREQ(confirm->matchedUserId, "bob");
            EXPECT_EQ(confirm->matchedFinger, 3);
            std::free(const_cast<QVPDCConfirmRecord*>(confirm));
        }
        for (const Posted& p : posted) {
            if (p.number != OPS_API_END_IDENTIFY || !p.data) continue;
            std::free(static_cast<QVIdentifyReply*>(p.data)->exportedImage);
            std::free(p.data);
        }
    }
}

}  // namespace
}  // namespace opstest
