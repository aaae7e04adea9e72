// The Vask adapter against a recording fake of the library: the bracket
// around every call, which pixels the library gets, the size refusal and
// the conversion of the library's figures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/matcher/vask_matcher.h"
#include "vask_fake_library.h"

namespace vaskadapter {
namespace {

using Calls = std::vector<std::string>;

// An item whose pixel (x, y) is y, so that the rows show their order.
std::unique_ptr<QVImageItem> RowItem(uint16_t side, uint16_t rows = 0) {
    auto item = std::make_unique<QVImageItem>();
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = side;
    item->rows = rows ? rows : side;
    item->resolutionDpi = 250;
    for (std::size_t y = 0; y < item->rows; ++y)
        for (std::size_t x = 0; x < item->columns; ++x) item->pixels[y * item->columns + x] = uint8_t(y);
    return item;
}

std::vector<uint8_t> Rows(uint16_t side, bool flipped) {
    std::vector<uint8_t> out(std::size_t(side) * side);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) out[y * side + x] = uint8_t(flipped ? side - 1 - y : y);
    return out;
}

class VaskAdapterFake : public ::testing::Test {
protected:
    FakeVaskLibrary library;
    CQVVaskMatcher matcher{library};
};

TEST_F(VaskAdapterFake, QualityRunsInOneBracketOnTheRowsAsTheyAre) {
    struct Case {
        uint16_t side;
        int32_t sensorType;
    };
    for (const Case c : {Case{96, 24}, Case{128, 101}}) {
        library.calls.clear();
        const auto item = RowItem(c.side);
        QVImageQuality quality{};
        EXPECT_EQ(matcher.GetImageQuality(item.get(), nullptr, &quality), QV_OK);
        const std::string probe = "quality " + std::to_string(c.sensorType);
        EXPECT_EQ(library.calls, (Calls{"init", "rotation 30", "kind 3", "debug 0 0", "early accept 0", probe,
                                        "cleanup"}));
        EXPECT_EQ(library.lastProbe, Rows(c.side, false)) << c.side;
        EXPECT_EQ(quality.quality, 70);
        EXPECT_EQ(quality.content, 60);
    }
}

TEST_F(VaskAdapterFake, RefusalsCallNothing) {
    struct Case {
        const char* what;
        uint16_t columns, rows;
        bool withItem, withOutput;
        QVStatus status;
    };
    const Case cases[] = {
        {"112 x 112", 112, 112, true, true, QV_FUNCTION_FAILED},
        {"96 wide, 128 high", 96, 128, true, true, QV_FUNCTION_FAILED},
        {"128 wide, 96 high", 128, 96, true, true, QV_FUNCTION_FAILED},
        {"no image", 96, 96, false, true, QV_NULL_POINTER},
        {"no output", 96, 96, true, false, QV_NULL_POINTER},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        const auto item = RowItem(c.columns, c.rows);
        QVImageQuality quality{7, 7};
        EXPECT_EQ(matcher.GetImageQuality(c.withItem ? item.get() : nullptr, nullptr,
                                          c.withOutput ? &quality : nullptr),
                  c.status)
            << c.what;
        EXPECT_TRUE(library.calls.empty()) << c.what;
        if (c.withOutput) {
            EXPECT_EQ(quality.quality + quality.content, 0) << c.what;
        }
    }
}

TEST_F(VaskAdapterFake, AFailedCallStillEndsTheBracket) {
    library.qualityResult = -1;
    const auto item = RowItem(96);
    QVImageQuality quality{};
    EXPECT_EQ(matcher.GetImageQuality(item.get(), nullptr, &quality), QV_FUNCTION_FAILED);
    EXPECT_EQ(library.calls.back(), "cleanup");
    EXPECT_EQ(quality.quality + quality.content, 0);

    // A library that cannot start calls nothing more, cleanup included.
    library.calls.clear();
    library.initResult = -1;
    EXPECT_EQ(matcher.GetImageQuality(item.get(), nullptr, &quality), QV_OUT_OF_MEMORY);
    EXPECT_EQ(library.calls, Calls{"init"});

    // And the next bracket starts afresh: the locks were given back.
    library.calls.clear();
    library.initResult = 0;
    library.qualityResult = 0;
    EXPECT_EQ(matcher.GetImageQuality(item.get(), nullptr, &quality), QV_OK);
    EXPECT_EQ(library.calls.front(), "init");
}

TEST_F(VaskAdapterFake, ExtractionTurnsTheImageUpsideDown) {
    for (const uint16_t side : {uint16_t{96}, uint16_t{128}}) {
        library.calls.clear();
        const auto item = RowItem(side);
        std::vector<uint8_t> buffer(2352);
        QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, 2352};
        const QVTemplateData& reference = target.descriptor;
        QVImageQuality quality{};
        EXPECT_EQ(matcher.CreateReferenceTemplate(item.get(), nullptr, &quality, &target), QV_OK);
        const std::string create = "create " + std::to_string(side == 96 ? 24 : 101) + " 2352";
        EXPECT_EQ(library.calls, (Calls{"init", "rotation 30", "kind 3", "debug 0 0", "early accept 0", create,
                                        "cleanup"}));
        EXPECT_EQ(library.lastProbe, Rows(side, true)) << side;
        EXPECT_EQ(buffer, std::vector<uint8_t>(2352, library.templateByte));
        EXPECT_EQ(reference.type, 257u);
        EXPECT_EQ(reference.length, 2352u);
        EXPECT_EQ(quality.quality, 70);
        EXPECT_EQ(quality.content, 60);
        // The item itself stays as it was.
        EXPECT_EQ(item->pixels[0], 0);
    }
}

TEST_F(VaskAdapterFake, ExtractionWithoutBufferOrSuccess) {
    const auto item = RowItem(96);
    QVTemplateTarget target{};
    QVImageQuality quality{};
    EXPECT_EQ(matcher.CreateReferenceTemplate(item.get(), nullptr, &quality, &target), QV_OK);
    EXPECT_EQ(library.calls[5], "create 24 2352");
    EXPECT_EQ(quality.quality, 70);

    library.calls.clear();
    library.createResult = -1;
    target = QVTemplateTarget{};
    EXPECT_EQ(matcher.CreateReferenceTemplate(item.get(), nullptr, &quality, &target), QV_FUNCTION_FAILED);
    EXPECT_EQ(library.calls.back(), "cleanup");
    EXPECT_EQ(quality.quality + quality.content, 0);
    EXPECT_EQ(target.descriptor.type + target.descriptor.length, 0u);

    // Refused before the library is called: a buffer too small, an image
    // of another size.
    library.calls.clear();
    std::vector<uint8_t> buffer(2351);
    target = QVTemplateTarget{{0, 0, 0, 0, buffer.data()}, 2351};
    EXPECT_EQ(matcher.CreateReferenceTemplate(item.get(), nullptr, &quality, &target), QV_BUFFER_TOO_SMALL);
    const auto odd = RowItem(112);
    target = QVTemplateTarget{};
    EXPECT_EQ(matcher.CreateReferenceTemplate(odd.get(), nullptr, &quality, &target), QV_FUNCTION_FAILED);
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(VaskAdapterFake, SmallTemplate) {
    std::vector<uint8_t> full(2352);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(i % 251);
    std::vector<uint8_t> small(348, 0xEE);
    QVTemplateData source{257, 2352, 1, 80, full.data()};
    QVTemplateTarget target{{0, 0, 0, 0, small.data()}, 348};
    const QVTemplateData& destination = target.descriptor;
    ASSERT_EQ(matcher.GetSmallReferenceTemplate(&source, &target), QV_OK);
    std::vector<uint8_t> expected(full.begin(), full.begin() + 348);
    expected[13] = 2;
    EXPECT_EQ(small, expected);
    EXPECT_EQ(destination.type, 256u);
    EXPECT_EQ(destination.length, 348u);

    struct Case {
        const char* what;
        bool source, sourceData, destination, destinationData;
        uint32_t sourceLength, capacity;
        QVStatus status;
    };
    const Case cases[] = {
        {"no source", false, true, true, true, 2352, 348, QV_NULL_POINTER},
        {"no source data", true, false, true, true, 2352, 348, QV_NULL_POINTER},
        {"no destination", true, true, false, true, 2352, 348, QV_NULL_POINTER},
        {"no destination buffer", true, true, true, false, 2352, 348, QV_NULL_POINTER},
        {"a destination too small", true, true, true, true, 2352, 347, QV_BUFFER_TOO_SMALL},
        {"a source too short to hold one", true, true, true, true, 347, 348, QV_FUNCTION_FAILED},
        {"a small one again", true, true, true, true, 348, 348, QV_OK},
    };
    for (const Case& c : cases) {
        QVTemplateData from{257, c.sourceLength, 0, 0, c.sourceData ? full.data() : nullptr};
        QVTemplateTarget to{{0, 0, 0, 0, c.destinationData ? small.data() : nullptr}, c.capacity};
        EXPECT_EQ(matcher.GetSmallReferenceTemplate(c.source ? &from : nullptr, c.destination ? &to : nullptr),
                  c.status)
            << c.what;
    }
    EXPECT_TRUE(library.calls.empty());
}

TEST(VaskAdapterRules, QualityConversion) {
    struct Case {
        float q, s;
        uint16_t quality, content;
    };
    const Case cases[] = {
        {79.9f, 0.5f, 79, 50},   {80.0f, 0.0f, 80, 0},     {110.0f, 0.299f, 90, 29}, {400.0f, 1.5f, 100, 100},
        {140.0f, 1.0f, 100, 100}, {139.0f, 0.999f, 99, 99}, {-5.0f, -0.2f, 0, 0},     {0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const QVImageQuality out = QVVaskImageQuality(c.q, c.s);
        EXPECT_EQ(out.quality, c.quality) << c.q;
        EXPECT_EQ(out.content, c.content) << c.s;
    }
}

TEST(VaskAdapterRules, SensorTypeBySize) {
    struct Case {
        uint16_t columns, rows;
        int32_t type;
    };
    for (const Case c : {Case{96, 96, 24}, Case{128, 128, 101}, Case{112, 112, 0}, Case{64, 64, 0}, Case{96, 128, 0},
                         Case{0, 0, 0}})
        EXPECT_EQ(QVVaskSensorType(c.columns, c.rows), c.type) << c.columns << "x" << c.rows;
}

TEST(VaskAdapterRules, EnrollTag) {
    struct Case {
        int32_t coreClass;
        uint16_t quality, content;
        uint32_t lo;
        std::u16string tag;
    };
    const Case cases[] = {
        {QV_NO_CORE, 90, 90, 30, u"NO_CORE_IMAGE"}, {QV_CORE_OK, 31, 31, 30, u"GD_ENRL_IMAGE"},
        {QV_CORE_OK, 30, 50, 30, u"PR_ENRL_IMAGE"}, {QV_CORE_OK, 40, 30, 30, u"PR_ENRL_IMAGE"},
        {QV_CORE_TOO_LOW, 40, 50, 30, u"GD_ENRL_IMAGE"}, {QV_CORE_OK, 40, 50, 50, u"PR_ENRL_IMAGE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVVaskEnrollTag(c.coreClass, QVImageQuality{c.content, c.quality}, c.lo), c.tag)
            << c.coreClass << " " << c.quality << " " << c.content << " " << c.lo;
}

TEST(VaskAdapterRules, ReplacementOfTheFinalTemplate) {
    struct Case {
        const char* what;
        uint32_t view;
        uint16_t quality, content;  // of the current view
        int32_t currentClass;
        uint16_t finalQuality;
        int32_t finalClass;
        bool replaces;
    };
    const Case cases[] = {
        {"view 0, whatever it is", 0, 10, 10, QV_NO_CORE, 90, QV_CORE_OK, true},
        {"content 30 is not enough", 1, 90, 30, QV_CORE_OK, 10, QV_NO_CORE, false},
        {"more than 20 better", 1, 71, 31, QV_NO_CORE, 50, QV_CORE_OK, true},
        {"exactly 20 better, no class rule", 1, 70, 31, QV_NO_CORE, 50, QV_CORE_OK, false},
        {"same class and better", 1, 60, 50, QV_CORE_OK, 50, QV_CORE_OK, true},
        {"same class, as good", 1, 50, 50, QV_CORE_OK, 50, QV_CORE_OK, false},
        {"same class, both without core, better", 1, 45, 50, QV_NO_CORE, 40, QV_NO_CORE, true},
        {"core fine where it was low, less than 20 worse", 1, 31, 50, QV_CORE_OK, 50, QV_CORE_TOO_LOW, true},
        {"core fine where it was low, 20 worse", 1, 30, 50, QV_CORE_OK, 50, QV_CORE_TOO_LOW, false},
        {"core fine where there was none", 1, 40, 50, QV_CORE_OK, 50, QV_NO_CORE, true},
        {"core fine on both, worse", 1, 45, 50, QV_CORE_OK, 50, QV_CORE_OK, false},
        {"core too low where there was none", 1, 35, 50, QV_CORE_TOO_LOW, 50, QV_NO_CORE, true},
        {"core too low where it was fine", 1, 35, 50, QV_CORE_TOO_LOW, 50, QV_CORE_OK, false},
        {"no core where it was fine, better", 1, 60, 50, QV_NO_CORE, 50, QV_CORE_OK, false},
        {"below 20, compared with sign", 1, 0, 40, QV_CORE_OK, 5, QV_CORE_TOO_LOW, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVVaskReplacesFinal(c.view, QVImageQuality{c.content, c.quality}, c.currentClass, c.finalQuality,
                                      c.finalClass),
                  c.replaces)
            << c.what;
}

TEST_F(VaskAdapterFake, Constants) {
    EXPECT_EQ(matcher.Kind(), QVMatcherKind::Vask);
    EXPECT_EQ(matcher.GetReferenceTemplateSize(), 2352);
    EXPECT_EQ(matcher.GetSmallReferenceTemplateSize(), 348);
    EXPECT_EQ(matcher.GetReferenceTemplateType(), 257u);
    EXPECT_EQ(matcher.GetMaxEnrollViews(), 2);
    EXPECT_EQ(matcher.GetMinEnrollViews(), 2);
    EXPECT_EQ(matcher.EnrollQualityLo(), 30u);
}

}  // namespace
}  // namespace vaskadapter
