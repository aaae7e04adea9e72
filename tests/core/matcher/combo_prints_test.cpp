// The Combo adapter on the real orientation-field library with generated
// 128 x 128 impressions of 500 dpi: one reference template per finger from
// one touch, then later touches of each finger identified among them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/matcher/combo_matcher.h"
#include "core/database/database.h"
#include "emu/fingergen.h"
#include "testsupport/impression_item.h"

namespace {

constexpr uint32_t kComboFingers = 5;
constexpr uint32_t kComboProbes = 5;  // touches 1 to 5 of each finger

std::u16string ComboUser(uint32_t finger) {
    const std::string id = "combo" + std::to_string(finger);
    return std::u16string(id.begin(), id.end());
}

std::unique_ptr<QVImageItem> ComboTouch(uint32_t finger, uint32_t index) {
    static emu::FingerGenerator generator(43);
    return testsupport::ImageItemOf(generator.impression(finger, index, {128, 128, 500}));
}

TEST(ComboPrints, LaterTouchesFindTheirOwnFingerOrNobody) {
    CQVComboMatcher matcher;
    CQVDatabase db;
    ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
    std::vector<uint8_t> reference(matcher.GetReferenceTemplateSize());
    for (uint32_t f = 0; f < kComboFingers; ++f) {
        QVTemplateTarget target{{0, 0, 0, 0, reference.data()}, uint32_t(reference.size())};
        ASSERT_EQ(matcher.CreateReferenceTemplate(ComboTouch(f, 0).get(), nullptr, nullptr, &target), QV_OK);
        ASSERT_EQ(target.descriptor.length, 1366u);
        ASSERT_EQ(db.QVStoreTemplate(ComboUser(f).c_str(), 1, QV_TEMPLATE_COMBO_REFERENCE, reference.data(),
                                     target.descriptor.length, false),
                  QV_OK);
    }

    // Single views of a small window: a touch that lands far from the
    // enrolled one, or only partly on the sensor, finds nobody; none may
    // find another finger.
    const QVMatchParams params{12, 100, 0, 1};
    uint32_t probes = 0, right = 0, wrong = 0;
    for (uint32_t f = 0; f < kComboFingers; ++f)
        for (uint32_t p = 1; p <= kComboProbes; ++p) {
            QVFindUserResult result{};
            const QVStatus status = matcher.FindUserFromImage(ComboTouch(f, p).get(), nullptr, &db,
                                                              QV_SEARCH_IDENTIFY, params, &result, nullptr, nullptr,
                                                              nullptr);
            ASSERT_TRUE(status == QV_MATCH || status == QV_NO_MATCH) << status;
            ++probes;
            if (status == QV_MATCH) (std::u16string(result.userId) == ComboUser(f) ? right : wrong) += 1;
        }
    std::printf("Combo prints: %u of %u touches identified, %u identified as another finger\n", unsigned(right),
                unsigned(probes), unsigned(wrong));
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(right * 3, probes);
}

}  // namespace
