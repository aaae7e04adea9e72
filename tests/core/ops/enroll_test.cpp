// The enrol transaction on the harness: the begin request and its user-id
// checks, the touches the adapter's view limits give, the wait for the
// finger between views, the content rule, the end reply and the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "core/database/database.h"
#include "ops/idle_records.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "harness.h"

namespace opstest {
namespace {

using Access = CQVOpsManagerAccess;

constexpr uint32_t kEnrolVaskChip = 0xAD020100;
constexpr uint32_t kEnrolM2Chip = 0xAD010A01;

// The user-id record of a begin request, as the services manager makes it.
char16_t* userIdRecord(const std::u16string& id) {
    auto* record = static_cast<char16_t*>(std::calloc(kQVUserIdChars, sizeof(char16_t)));
    std::copy_n(id.data(), std::min(id.size(), kQVUserIdChars), record);
    return record;
}

struct EnrolEnd {
    int16_t status = 0;
    bool hasRecord = false;
    QVImageDetail detail{};
    std::vector<uint8_t> enveloped;
    std::vector<uint8_t> exported;
};

// A frame as the segmenter and the adapter see it.
struct Touch {
    uint16_t quality = 70;
    uint16_t content = 60;
    bool core = true;
};

class Enrol {
public:
    explicit Enrol(uint32_t chip = kEnrolVaskChip) {
        if (chip != 0) {
            h.post(SEN_OPS_NEW_CHIP_TYPE, 0, chip);
            h.pump();
        }
    }
    ~Enrol() {
        for (const Posted& p : pending) freeEnd(p);
    }

    TableMatcher& matcher() { return Access::sensorMatcher(h.mgr()) == h.parts.m2 ? *h.parts.m2 : *h.parts.vask; }

    // Posts the begin request; returns what the services queue got.
    std::vector<Posted> begin(const std::optional<std::u16string>& userId = std::nullopt, int16_t finger = 2,
                              uint16_t touchLimit = 0) {
        h.post(API_OPS_BEGIN_ENROLL, finger, touchLimit, userId ? userIdRecord(*userId) : nullptr);
        h.pump();
        return h.services();
    }

    // Sends the next frame as the sensor thread would.
    void frame(const Touch& t, int16_t stability = 24) {
        const uint32_t n = ++m_frames;
        h.parts.segments[n] = SegmentValues{t.core ? 48 : 0, t.core ? 40 : 0, int16_t(t.core ? 1 : 0), 10, 80};
        matcher().quality[n] = QVImageQuality{t.content, t.quality};
        QVImageItem* item = newImageItem(n, 96, 96, 250, stability, static_cast<uint8_t>(n));
        item->agcPuntCount = h.fakeSensor.puntCount;
        h.post(SVC_OPS_IMAGE_ITEM, 3, 0, item);
        h.pump();
        h.sensor();
    }

    // One touch: frames until the manager asks for the next view or ends.
    // Returns the prompt of the view request, or 0 when the enrolment ended.
    int touch(const Touch& t = {}) {
        for (int i = 0; i < 16; ++i) {
            frame(t);
            for (const Posted& p : h.services()) {
                pending.push_back(p);
                if (p.number == OPS_API_NEXT_VIEW) {
                    ++touches;
                    h.post(SVC_OPS_FINGER_ON);
                    h.pump();
                    return p.status;
                }
                if (p.number == OPS_API_END_ENROLL) {
                    ++touches;
                    return 0;
                }
            }
        }
        return -1;
    }

    std::optional<EnrolEnd> end() {
        for (const Posted& p : h.services()) pending.push_back(p);
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [](const Posted& p) { return p.number == OPS_API_END_ENROLL; });
        if (found == pending.end()) return std::nullopt;
        EnrolEnd e;
        e.status = found->status;
        if (auto* reply = static_cast<QVEnrollReply*>(found->data)) {
            e.hasRecord = true;
            e.detail = reply->detail;
            e.enveloped.assign(reply->envelopedTemplate, reply->envelopedTemplate + reply->templateLength);
            e.exported.assign(reply->exportedImage, reply->exportedImage + reply->imageLength);
        }
        freeEnd(*found);
        pending.erase(found);
        return e;
    }

    uint16_t mode() { return Access::mode(h.mgr()); }

    OpsHarness h;
    std::vector<Posted> pending;
    int touches = 0;

private:
    static void freeEnd(const Posted& p) {
        if (p.number != OPS_API_END_ENROLL || !p.data) return;
        auto* reply = static_cast<QVEnrollReply*>(p.data);
        std::free(reply->envelopedTemplate);
        std::free(reply->exportedImage);
        std::free(reply);
    }

    uint32_t m_frames = 0;
};

const Posted* find(const std::vector<Posted>& posted, QVMsgNumber number) {
    const auto found =
        std::find_if(posted.begin(), posted.end(), [number](const Posted& p) { return p.number == number; });
    return found == posted.end() ? nullptr : &*found;
}

struct BeginRow {
    const char* name;
    std::optional<std::u16string> userId;
    int16_t finger;
    bool databaseOpen;
    int16_t status;
};

TEST(EnrolBegin, UserIdsAreTakenWholeOrRefused) {
    const std::u16string id23(23, u'a');
    const BeginRow rows[] = {
        {"no user, database closed", std::nullopt, 2, false, QV_OK},
        {"one character", u"a", 2, true, QV_OK},
        {"23 characters", id23, 2, true, QV_OK},
        {"a user needs the database", u"a", 2, false, QV_DATABASE_NOT_OPEN},
        {"empty", u"", 2, true, QV_DB_INVALID_USER_ID},
        {"24 characters", std::u16string(24, u'a'), 2, true, QV_DB_INVALID_USER_ID},
        {"a lone surrogate", u"ab\xD800" u"c", 2, true, QV_DB_INVALID_USER_ID},
        {"a reversed pair", u"\xDC00\xD800", 2, true, QV_DB_INVALID_USER_ID},
        {"a surrogate pair", u"\xD83D\xDE00", 2, true, QV_OK},
        {"11 two-byte characters", std::u16string(11, u'\u00E9'), 2, true, QV_OK},
        {"12 two-byte characters: 24 bytes in 8 bits", std::u16string(12, u'\u00E9'), 2, true,
         QV_DB_INVALID_USER_ID},
        {"finger 0", u"a", 0, true, QV_INVALID_PARAMETER},
        {"finger 11", u"a", 11, true, QV_INVALID_PARAMETER},
        {"any finger without a user", std::nullopt, 0, false, QV_OK},
    };
    for (const BeginRow& row : rows) {
        SCOPED_TRACE(row.name);
        Enrol e;
        Access::setMainDatabaseOpen(e.h.mgr(), row.databaseOpen);
        const auto posted = e.begin(row.userId, row.finger);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted[0].number, OPS_API_BEGIN_ENROLL);
        EXPECT_EQ(posted[0].status, row.status);
        // Room for the enveloped template of the largest adapter.
        EXPECT_EQ(posted[0].parameter, 11056u);
        const bool started = row.status == QV_OK;
        EXPECT_EQ(e.mode(), started ? QV_OPS_MODE_ENROLL : QV_OPS_MODE_IDLE);
        EXPECT_EQ(find(posted, OPS_API_PLACE_FINGER) != nullptr, started);
        const auto sensor = e.h.sensor();
        EXPECT_EQ(find(sensor, OPS_SEN_BEGIN_AGC_TRANSACTION) != nullptr, started);
    }
}

struct TouchRow {
    const char* name;
    uint32_t chip;
    int goodAfterUpdates;  // 0: the adapter never calls its template good
    uint16_t touchLimit;   // the client's; 0: the adapter's most
    int touches;
    int16_t status;
};

// The adapter's view limits, counted from 0, give min + 1 to max + 1
// touches: Vask (2, 2) and M2 (7, 4). The client's touch limit lowers the
// most, never below the least.
TEST(EnrolTouches, TheAdapterViewLimitsAndTheTouchLimitGiveTheTouches) {
    const TouchRow rows[] = {
        {"Vask, good at once", kEnrolVaskChip, 1, 0, 3, QV_OK},
        {"Vask, good at the last touch", kEnrolVaskChip, 3, 0, 3, QV_OK},
        {"Vask, never good", kEnrolVaskChip, 0, 0, 3, QV_BAD_IMAGE},
        {"Vask, a limit of 1 touch is below its least", kEnrolVaskChip, 0, 1, 3, QV_BAD_IMAGE},
        {"Vask, a limit of 10 touches is above its most", kEnrolVaskChip, 0, 10, 3, QV_BAD_IMAGE},
        {"M2, good at once", kEnrolM2Chip, 1, 0, 5, QV_OK},
        {"M2, good at the sixth touch", kEnrolM2Chip, 6, 0, 6, QV_OK},
        {"M2, good at the eighth touch", kEnrolM2Chip, 8, 0, 8, QV_OK},
        {"M2, never good", kEnrolM2Chip, 0, 0, 8, QV_BAD_IMAGE},
        {"M2, never good, limit 6", kEnrolM2Chip, 0, 6, 6, QV_BAD_IMAGE},
        {"M2, good at the sixth touch, limit 6", kEnrolM2Chip, 6, 6, 6, QV_OK},
        {"M2, good at the seventh touch, limit 6", kEnrolM2Chip, 7, 6, 6, QV_BAD_IMAGE},
        {"M2, good at once, limit 3 is below its least", kEnrolM2Chip, 1, 3, 5, QV_OK},
        {"M2, never good, limit 3 is below its least", kEnrolM2Chip, 0, 3, 5, QV_BAD_IMAGE},
        {"M2, never good, limit 20 is above its most", kEnrolM2Chip, 0, 20, 8, QV_BAD_IMAGE},
    };
    for (const TouchRow& row : rows) {
        SCOPED_TRACE(row.name);
        Enrol e(row.chip);
        e.matcher().goodAfterUpdates = row.goodAfterUpdates;
        ASSERT_EQ(e.begin(std::nullopt, 2, row.touchLimit)[0].status, QV_OK);
        int prompt = 0;
        do prompt = e.touch(); while (prompt > 0);
        ASSERT_EQ(prompt, 0) << "a touch that neither ended the view nor the enrolment";
        EXPECT_EQ(e.touches, row.touches);
        EXPECT_EQ(e.matcher().updates, row.touches);
        const auto end = e.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, row.status);
        EXPECT_EQ(end->hasRecord, row.status == QV_OK);
        EXPECT_EQ(e.mode(), QV_OPS_MODE_IDLE);
        EXPECT_EQ(e.h.fakeSensor.received.back(), OPS_SEN_END_TRANSACTION);
    }
}

TEST(EnrolViews, EachViewAsksForTheNextTouchAndRestartsGainControl) {
    Enrol e;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    e.h.sensor();
    Touch noCore;
    noCore.core = false;
    e.frame(noCore);
    e.h.fakeSensor.received.clear();
    e.frame(noCore);
    const auto posted = e.h.services();
    const Posted* next = find(posted, OPS_API_NEXT_VIEW);
    ASSERT_TRUE(next);
    // The last frame had no core: the prompt says so.
    EXPECT_EQ(next->status, kQVPromptCoreNotFound);
    EXPECT_EQ(e.mode(), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG);
    const auto& sent = e.h.fakeSensor.received;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], OPS_SEN_END_TRANSACTION);
    EXPECT_EQ(sent.back(), OPS_SEN_BEGIN_AGC_TRANSACTION);

    e.h.post(SVC_OPS_FINGER_ON);
    e.h.pump();
    EXPECT_EQ(e.mode(), QV_OPS_MODE_ENROLL);
    e.frame({});
    e.frame({});
    const auto later = e.h.services();
    const Posted* again = find(later, OPS_API_NEXT_VIEW);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 11);
}

struct ViewRow {
    const char* name;
    std::vector<uint16_t> qualities;  // of the rated frames, in order
    int frames;                       // that the view takes
    bool punt;
};

// With the punt limit 2: a second rated frame of quality 65 or more ends
// the view; a lower one asks for a punt, and 4 more rated frames end it.
TEST(EnrolViews, TheSecondRatedFrameOrFourAfterThePuntEndTheView) {
    const ViewRow rows[] = {
        {"65 at once", {40, 65}, 2, false},
        {"64 then a punt", {40, 64, 30, 30, 30, 30}, 6, true},
        {"a good frame after the punt does not end it early", {40, 64, 90, 30, 30, 30}, 6, true},
    };
    for (const ViewRow& row : rows) {
        SCOPED_TRACE(row.name);
        Enrol e;
        ASSERT_EQ(e.begin()[0].status, QV_OK);
        e.h.sensor();
        int frames = 0;
        bool ended = false;
        for (uint16_t q : row.qualities) {
            Touch t;
            t.quality = q;
            e.frame(t);
            ++frames;
            if (find(e.h.services(), OPS_API_NEXT_VIEW)) {
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(std::count(e.h.fakeSensor.received.begin(), e.h.fakeSensor.received.end(), OPS_SEN_AGC_PUNT),
                  row.punt ? 1 : 0);
    }
}

TEST(EnrolViews, UnsteadyFramesAreNotRated) {
    Enrol e;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    for (int i = 0; i < 5; ++i) e.frame({}, 10);
    EXPECT_EQ(e.matcher().calls, 0);
    EXPECT_FALSE(find(e.h.services(), OPS_API_NEXT_VIEW));
}

// A view whose best frame has content 30 or less leaves the template as it
// was, but counts as a touch.
TEST(EnrolViews, LittleContentKeepsTheTemplateButCountsTheTouch) {
    Enrol e;
    e.matcher().goodAfterUpdates = 1;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    Touch thin;
    thin.content = 30;
    Touch rich;
    rich.content = 31;
    EXPECT_GT(e.touch(thin), 0);
    EXPECT_EQ(e.matcher().updates, 0);
    EXPECT_GT(e.touch(thin), 0);
    EXPECT_EQ(e.touch(rich), 0);
    EXPECT_EQ(e.matcher().updates, 1);
    EXPECT_EQ(e.touches, 3);
    EXPECT_EQ(e.end()->status, QV_OK);
}

TEST(EnrolFingerWait, ImagesAreDroppedAndTheWaitEndsAfterAMinute) {
    Enrol e;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    e.frame({});
    e.frame({});
    ASSERT_TRUE(find(e.h.services(), OPS_API_NEXT_VIEW));
    e.h.sensor();
    const int rated = e.matcher().calls;
    // Frames while the finger is away are freed unseen.
    e.frame({});
    e.frame({});
    EXPECT_EQ(e.matcher().calls, rated);
    EXPECT_EQ(e.mode(), QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG);

    e.h.idle(60000);
    EXPECT_FALSE(find(e.h.services(), OPS_API_END_ENROLL)) << "60000 ms is within the limit";
    e.h.idle(10);
    const auto end = e.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, QV_TIMEOUT);
    EXPECT_FALSE(end->hasRecord);
    EXPECT_EQ(e.mode(), QV_OPS_MODE_IDLE);
    EXPECT_TRUE(find(e.h.sensor(), OPS_SEN_END_TRANSACTION));
}

TEST(EnrolEnd, WithoutAMatcherTheFirstFrameFails) {
    Enrol e(0);
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    e.h.post(SVC_OPS_IMAGE_ITEM, 3, 0, newImageItem(1));
    e.h.pump();
    const auto end = e.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, QV_FUNCTION_FAILED);
    EXPECT_FALSE(end->hasRecord);
    EXPECT_EQ(e.mode(), QV_OPS_MODE_IDLE);
}

// The reply's detail is that of the enrolled view with its frame's quality;
// when the adapter keeps the final record's view as it was, the view that
// ended the enrolment stands for it.
TEST(EnrolEnd, TheReplyDetailIsTheEnrolledViews) {
    struct Row {
        const char* name;
        bool keepsFinalView;
        bool lastTouchHasCore;
        int32_t coreClass;
        int16_t coreRow;  // of a core found
    };
    const Row rows[] = {
        {"adapter's final view, core", false, true, QV_CORE_OK, 7},
        {"adapter's final view, no core", false, false, QV_NO_CORE, 0},
        {"composite, core", true, true, QV_CORE_OK, 7},
        {"composite, no core", true, false, QV_NO_CORE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Enrol e;
        e.matcher().goodAfterUpdates = 3;
        e.matcher().keepsFinalView = row.keepsFinalView;
        ASSERT_EQ(e.begin()[0].status, QV_OK);
        EXPECT_GT(e.touch(), 0);
        EXPECT_GT(e.touch(), 0);
        EXPECT_EQ(e.touch(Touch{81, 60, row.lastTouchHasCore}), 0);
        const auto end = e.end();
        ASSERT_TRUE(end && end->hasRecord);
        EXPECT_EQ(end->detail.size, sizeof(QVImageDetail));
        EXPECT_EQ(end->detail.quality, 81);
        EXPECT_EQ(end->detail.coreClass, row.coreClass);
        if (row.coreClass == QV_CORE_OK) {
            EXPECT_EQ(end->detail.coreRow, row.coreRow);
        }
    }
}

// The reply's template is the adapter's, in a container of one item of the
// adapter's type, sealed under the manager's key; the image is the one the
// adapter took, exported without the pixel mark.
TEST(EnrolEnd, TheReplyUnwrapsToOneItemOfTheAdaptersType) {
    Enrol e;
    e.matcher().goodAfterUpdates = 1;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    while (e.touch() > 0) {
    }
    const auto end = e.end();
    ASSERT_TRUE(end && end->hasRecord);
    ASSERT_EQ(end->status, QV_OK);
    // The detail of the view the template was last built from: its core
    // (48, 40) is 7 rows above the centre of the 96 x 96 frame.
    EXPECT_EQ(end->detail.coreClass, QV_CORE_OK);
    EXPECT_EQ(end->detail.coreColumn, 0);
    EXPECT_EQ(end->detail.coreRow, 7);

    CQVKrypto krypto;
    uint32_t keyId = kQVOpsManagerKeyId;
    ASSERT_EQ(krypto.QVSetKey(&keyId), QV_OK);
    CQVRecordEnvelope envelope(&krypto);
    std::vector<uint8_t> record(kQVEnvelopeMaxRecord);
    uint32_t length = 0;
    ASSERT_EQ(envelope.QVUnwrapToBuffer(record.data(), uint32_t(record.size()), end->enveloped.data(),
                                        uint32_t(end->enveloped.size()), &length),
              QV_OK);
    CQVTemplateBlob container(record.data(), length);
    ASSERT_EQ(container.QVGetItemCount(), 1);
    uint16_t type = 0;
    uint32_t dataLength = 0;
    const uint8_t* data = container.QVNextItem(nullptr, &type, &dataLength);
    EXPECT_EQ(type, e.matcher().GetReferenceTemplateType());
    ASSERT_EQ(dataLength, e.matcher().enrolled.size());
    EXPECT_TRUE(std::equal(data, data + dataLength, e.matcher().enrolled.begin()));

    CQVImportExportImageItem importer(&krypto);
    auto image = std::make_unique<QVImageItem>();
    ASSERT_EQ(importer.QVImportImageItem(reinterpret_cast<uint8_t*>(image.get()), end->exported.data(), false), QV_OK);
    EXPECT_EQ(image->frameNumber, e.matcher().lastBestFrame);
    EXPECT_NE(importer.QVImportImageItem(reinterpret_cast<uint8_t*>(image.get()), end->exported.data(), true), QV_OK);
}

// A template above the largest the container takes (which is the size of
// the adapter's buffer) fails the enrolment; nothing is read past the buffer.
TEST(EnrolEnd, ATemplateLongerThanItsBufferFails) {
    Enrol e(kEnrolM2Chip);
    e.matcher().goodAfterUpdates = 1;
    e.matcher().reportedLength = Access::workBufferSize(e.h.mgr()) + 1u;
    ASSERT_EQ(e.begin()[0].status, QV_OK);
    while (e.touch() > 0) {
    }
    const auto end = e.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, QV_FUNCTION_FAILED);
    EXPECT_FALSE(end->hasRecord);
}

enum class Records { Open, Closed, None };

struct StoreRow {
    const char* name;
    std::optional<std::u16string> userId;
    Records records;
    int16_t endStatus;
};

// A template the client was told is stored is in the database: a failed
// store is the client's failure, and it gets no template.
TEST(EnrolStore, TheTemplateIsStoredForANamedUserAndAFailedStoreFails) {
    const std::u16string id23 = u"abcdefghijklmnopqrstuvw";
    const StoreRow rows[] = {
        {"no user: nothing is stored", std::nullopt, Records::Open, QV_OK},
        {"a user of 23 characters, whole", id23, Records::Open, QV_OK},
        {"the store fails", id23, Records::Closed, QV_FUNCTION_FAILED},
        {"no records to store in", id23, Records::None, QV_FUNCTION_FAILED},
    };
    for (const StoreRow& row : rows) {
        SCOPED_TRACE(row.name);
        Enrol e;
        e.matcher().goodAfterUpdates = 1;
        Access::setMainDatabaseOpen(e.h.mgr(), true);
        if (row.records != Records::None) e.h.parts.mainDatabase->withRecords();
        ASSERT_EQ(e.begin(row.userId, 7)[0].status, QV_OK);
        if (row.records == Records::Closed) e.h.parts.mainDatabase->records->QVClose();
        while (e.touch() > 0) {
        }
        const auto end = e.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, row.endStatus);
        EXPECT_EQ(end->hasRecord, row.endStatus == QV_OK);
        if (row.records != Records::Open) continue;
        CQVDatabase& records = *e.h.parts.mainDatabase->records;
        EXPECT_EQ(records.QVGetUserCount(), row.userId ? 1u : 0u);
        if (!row.userId) continue;
        QVDBUserRecordReply user{};
        ASSERT_EQ(records.QVGetUserRecord(row.userId->c_str(), &user), QV_OK);
        EXPECT_EQ(std::u16string(user.userId), *row.userId);
        ASSERT_EQ(user.fingerCount, 1u);
        EXPECT_EQ(user.fingers[0], 7);
    }
}

}  // namespace
}  // namespace opstest
