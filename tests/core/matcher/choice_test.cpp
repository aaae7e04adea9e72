#include <gtest/gtest.h>

#include <optional>

#include "core/matcher/matcher.h"

namespace {

using Kind = std::optional<QVMatcherKind>;
constexpr Kind kNone = std::nullopt;

TEST(MatcherChoice, ByImageGeometryAndResolution) {
    const struct {
        uint16_t width, height, dpi;
        Kind kind;
    } cases[] = {
        {96, 96, 250, QVMatcherKind::Vask}, {96, 96, 500, QVMatcherKind::Vask},
        {128, 128, 500, QVMatcherKind::M2}, {128, 128, 250, QVMatcherKind::Vask},
        {128, 128, 300, kNone},             {128, 96, 500, kNone},
        {96, 128, 250, kNone},              {64, 64, 500, kNone},
        {0, 0, 0, kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVMatcherForImage(c.width, c.height, c.dpi), c.kind) << c.width << "x" << c.height << "@" << c.dpi;
}

TEST(MatcherChoice, ByChipRevision) {
    const struct {
        uint32_t revision;
        QVMatcherKind kind;
    } cases[] = {
        {0xAD0109FF, QVMatcherKind::Vask}, {0xAD010A00, QVMatcherKind::M2}, {0xAD010AFF, QVMatcherKind::M2},
        {0xAD010B00, QVMatcherKind::M2},   {0xAD010BFF, QVMatcherKind::M2}, {0xAD010C00, QVMatcherKind::Vask},
        {0, QVMatcherKind::Vask},
    };
    for (const auto& c : cases) EXPECT_EQ(QVMatcherForChip(c.revision), c.kind) << std::hex << c.revision;
}

TEST(MatcherChoice, ByTemplateType) {
    const struct {
        uint32_t type;
        Kind byMatchType, byReferenceType;
    } cases[] = {
        {0, QVMatcherKind::Vask, kNone},     {20, QVMatcherKind::M2, kNone},     {50, QVMatcherKind::Combo, kNone},
        {256, kNone, kNone},                 {257, kNone, QVMatcherKind::Vask},  {267, kNone, QVMatcherKind::M2},
        {300, kNone, QVMatcherKind::Combo},  {1, kNone, kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVMatcherForMatchTemplate(c.type), c.byMatchType) << c.type;
        EXPECT_EQ(QVMatcherForReferenceTemplate(c.type), c.byReferenceType) << c.type;
    }
}

TEST(MatcherChoice, AdapterConstants) {
    const struct {
        QVMatcherKind kind;
        QVMatcherConstants constants;
    } cases[] = {
        {QVMatcherKind::Combo, {1366, 1366, 300, 50, 2, 2, 8}},
        {QVMatcherKind::Vask, {2352, 348, 257, 0, 2, 2, 1 | 2}},
        {QVMatcherKind::M2, {11000, 11000, 267, 20, 7, 4, 4}},
    };
    for (const auto& c : cases) {
        const QVMatcherConstants got = QVGetMatcherConstants(c.kind);
        EXPECT_EQ(got.referenceTemplateSize, c.constants.referenceTemplateSize);
        EXPECT_EQ(got.smallReferenceTemplateSize, c.constants.smallReferenceTemplateSize);
        EXPECT_EQ(got.referenceTemplateType, c.constants.referenceTemplateType);
        EXPECT_EQ(got.matchTemplateType, c.constants.matchTemplateType);
        EXPECT_EQ(got.maxEnrollViews, c.constants.maxEnrollViews);
        EXPECT_EQ(got.minEnrollViews, c.constants.minEnrollViews);
        EXPECT_EQ(got.searchKinds, c.constants.searchKinds);
    }
}

TEST(MatcherChoice, EachKindReadsTheTemplatesItWrites) {
    for (const QVMatcherKind kind : {QVMatcherKind::M2, QVMatcherKind::Vask, QVMatcherKind::Combo}) {
        const QVMatcherConstants c = QVGetMatcherConstants(kind);
        EXPECT_EQ(QVMatcherForMatchTemplate(c.matchTemplateType), kind);
        EXPECT_EQ(QVMatcherForReferenceTemplate(c.referenceTemplateType), kind);
    }
}

}  // namespace
