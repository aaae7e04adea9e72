// The Vask adapter on the real library with generated 250-dpi impressions
// of 96 x 96 and 128 x 128 sensors: enrolled through the adapter, then
// matched one to one through its user search at the threshold of the
// default FAR limit. Prints the rates over the fingers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/matcher/vask_matcher.h"
#include "emu/fingergen.h"
#include "testsupport/impression_item.h"
#include "vask_corpus.h"

namespace {

using testsupport::ImageItemOf;

constexpr uint32_t kFingers = 24;
constexpr uint32_t kTries = 6;  // impressions looked at for a genuine probe

std::u16string UserOf(uint32_t finger) {
    const std::string id = "finger" + std::to_string(finger);
    return std::u16string(id.begin(), id.end());
}

class VaskAdapterPrints : public ::testing::TestWithParam<uint16_t> {
protected:
    static emu::FingerGenerator& Generator() {
        static emu::FingerGenerator generator(23);
        return generator;
    }
    emu::Impression Impression(uint32_t finger, uint32_t index) {
        return Generator().impression(finger, index, {GetParam(), GetParam(), 250});
    }
    // The score of the probe against the one user's templates.
    uint16_t Score(const QVImageItem& probe, uint32_t user, QVStatus& status) {
        QVFindUserResult result{};
        const std::u16string id = UserOf(user);
        id.copy(result.userId, kQVUserIdChars - 1);
        status = matcher.FindUserFromImage(&probe, nullptr, &db, QV_SEARCH_VALIDATE, params, &result, nullptr,
                                           nullptr, nullptr);
        return result.score;
    }

    CQVVaskMatcher matcher;
    CQVDatabase db;
    QVMatchParams params{12, 100, 0, 1};
};

TEST_P(VaskAdapterPrints, GenuineAboveImpostorAtTheThreshold) {
    ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 200000, nullptr, 0), QV_OK);
    std::vector<emu::Impression> enrolled;
    for (uint32_t f = 0; f < kFingers; ++f) {
        enrolled.push_back(Impression(f, 0));
        std::vector<uint8_t> buffer(2352);
        QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, 2352};
        QVImageQuality quality{};
        ASSERT_EQ(matcher.CreateReferenceTemplate(ImageItemOf(enrolled.back()).get(), nullptr, &quality, &target), QV_OK);
        ASSERT_EQ(db.QVStoreTemplate(UserOf(f).c_str(), 1, target.descriptor.type, buffer.data(),
                                     target.descriptor.length, false),
                  QV_OK);
    }
    std::vector<uint16_t> genuine, impostor;
    uint32_t accepted = 0, falselyAccepted = 0;
    for (uint32_t f = 0; f < kFingers; ++f) {
        QVStatus status;
        // A later touch within the matcher's reach of the enrolled one.
        for (uint32_t k = 1; k <= kTries; ++k) {
            const emu::Impression probe = Impression(f, k);
            if (!vasktest::withinReach(enrolled[f].truth, probe.truth)) continue;
            genuine.push_back(Score(*ImageItemOf(probe), f, status));
            accepted += status == QV_MATCH;
            break;
        }
        // Two other fingers' templates.
        const auto probe = ImageItemOf(Impression(f, 1));
        for (const uint32_t other : {(f + 1) % kFingers, (f + 7) % kFingers}) {
            impostor.push_back(Score(*probe, other, status));
            falselyAccepted += status == QV_MATCH;
        }
    }
    const uint16_t threshold = matcher.Threshold();
    std::sort(genuine.begin(), genuine.end());
    std::sort(impostor.begin(), impostor.end());
    ASSERT_GE(genuine.size(), 20u);
    std::printf("%ux%u: threshold %u; genuine %u of %zu accepted (median %u, lowest %u); impostor %u of %zu "
                "accepted (median %u, highest %u)\n",
                GetParam(), GetParam(), threshold, accepted, genuine.size(), genuine[genuine.size() / 2], genuine[0],
                falselyAccepted, impostor.size(), impostor[impostor.size() / 2], impostor.back());
    EXPECT_EQ(threshold, 60);
    EXPECT_EQ(falselyAccepted, 0u);
    EXPECT_GE(10 * accepted, 9 * genuine.size());
}

// One to many over ten enrolled users, as an identify sees them: a later
// touch names its own user or nobody, never another, and every touch that
// its own user's template accepts one to one is named; a finger nobody
// enrolled is named by nobody.
TEST_P(VaskAdapterPrints, IdentifyNamesTheOwnUserOrNobody) {
    constexpr uint32_t kUsers = 10;
    ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 200000, nullptr, 0), QV_OK);
    std::vector<emu::Impression> enrolled;
    for (uint32_t f = 0; f < kUsers; ++f) {
        enrolled.push_back(Impression(f, 0));
        std::vector<uint8_t> buffer(2352);
        QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, 2352};
        QVImageQuality quality{};
        ASSERT_EQ(matcher.CreateReferenceTemplate(ImageItemOf(enrolled.back()).get(), nullptr, &quality, &target), QV_OK);
        ASSERT_EQ(db.QVStoreTemplate(UserOf(f).c_str(), 1, target.descriptor.type, buffer.data(),
                                     target.descriptor.length, false),
                  QV_OK);
    }
    const auto identify = [&](const QVImageItem& probe, std::u16string& named) {
        QVFindUserResult result{};
        const QVStatus status = matcher.FindUserFromImage(&probe, nullptr, &db, QV_SEARCH_IDENTIFY, params, &result,
                                                          nullptr, nullptr, nullptr);
        named = result.userId;
        return status;
    };
    uint32_t accepted = 0, named = 0;
    for (uint32_t f = 0; f < kUsers; ++f) {
        for (uint32_t k = 1; k <= kTries; ++k) {
            const emu::Impression touch = Impression(f, k);
            if (!vasktest::withinReach(enrolled[f].truth, touch.truth)) continue;
            const auto probe = ImageItemOf(touch);
            QVStatus validated;
            Score(*probe, f, validated);
            std::u16string user;
            const QVStatus status = identify(*probe, user);
            if (status == QV_MATCH) {
                EXPECT_EQ(user, UserOf(f)) << "finger " << f << " touch " << k;
            }
            if (validated == QV_MATCH) {
                ++accepted;
                EXPECT_EQ(status, QV_MATCH) << "finger " << f << " touch " << k;
            }
            named += status == QV_MATCH && user == UserOf(f);
            break;
        }
        // Every third, a finger nobody enrolled: it is compared with all ten.
        if (f % 3 != 0) continue;
        std::u16string user;
        EXPECT_EQ(identify(*ImageItemOf(Impression(kUsers + f, 1)), user), QV_NO_MATCH) << "outsider " << f;
    }
    std::printf("%ux%u: identify named %u of %u touches accepted one to one\n", GetParam(), GetParam(), named,
                accepted);
    EXPECT_GE(accepted, kUsers / 2);
}

INSTANTIATE_TEST_SUITE_P(Sensors, VaskAdapterPrints, ::testing::Values(uint16_t{96}, uint16_t{128}),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
