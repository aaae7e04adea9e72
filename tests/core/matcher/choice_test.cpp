#include <gtest/gtest.h>

#include <optional>

#include "core/matcher.h"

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

TEST(MatcherChoice, EachKindReadsTheTemplatesItWrites) {
    for (const QVMatcherKind kind : {QVMatcherKind::M2, QVMatcherKind::Vask, QVMatcherKind::Combo}) {
        const QVMatcherConstants c = QVGetMatcherConstants(kind);
        EXPECT_EQ(QVMatcherForMatchTemplate(c.matchTemplateType), kind);
        EXPECT_EQ(QVMatcherForReferenceTemplate(c.referenceTemplateType), kind);
    }
}

}  // namespace
