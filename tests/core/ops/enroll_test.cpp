// The enrol transaction on the harness: the begin request and its user-id
// checks, the touches the adapter's view limits give, the wait for the
// finger between views, the content rule, the end reply and the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "core/database.h"
#include "core/image_export.h"
#include "core/krypto.h"
#include "core/record_envelope.h"
#include "core/template_blob.h"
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
    std::vector<Posted> begin(const std::optional<std::u16string>& userId = std::nullopt, int16_t finger = 2) {
        h.post(API_OPS_BEGIN_ENROLL, finger, 0, userId ? userIdRecord(*userId) : nullptr);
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
        {"a user needs the database", u"a", 2, false, QV_DB_NO_DATABASE_OPEN},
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

}  // namespace
}  // namespace opstest
