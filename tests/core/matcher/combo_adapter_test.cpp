// The Combo adapter against a recording fake of its library: the enrolment's
// rules, the reference template and the user search in pre-score order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/matcher/combo_matcher.h"
#include "core/database/database.h"
#include "core/database/db_enumerator.h"

struct QVComboField {};

namespace {

// A stored view in the fake: {0xC0, id}, then zeros up to the length the
// adapter gives. Scores and pre-scores are looked up by the id.
class FakeComboLibrary final : public IQVComboLibrary {
public:
    void Configure(const QVM2Image& image) override {
        calls.push_back("configure " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                        (image.is500dpi ? " 500" : " 250"));
    }
    int32_t WriteView(const QVM2Image&, uint8_t* buffer, std::size_t length) override {
        calls.push_back("write " + std::to_string(length));
        if (writeResult != 0) return writeResult;
        std::memset(buffer, 0, length);
        buffer[0] = 0xC0;
        buffer[1] = nextId;
        return 0;
    }
    QVComboField* ProbeField(const QVM2Image&) override {
        calls.push_back("probe");
        return noField ? nullptr : new QVComboField;
    }
    void Free(QVComboField* field) override {
        calls.push_back("free");
        delete field;
    }
    int32_t Prescore(QVComboField*, const uint8_t* view, std::size_t length, int32_t* prescore) override {
        if (length < 2 || view[0] != 0xC0) return -1;
        calls.push_back("prescore " + std::to_string(view[1]));
        *prescore = prescores.count(view[1]) ? prescores[view[1]] : 0;
        return 0;
    }
    int32_t Match(const QVM2Image&, const uint8_t* view, std::size_t length, int32_t* score) override {
        if (length < 2 || view[0] != 0xC0) return -1;
        calls.push_back("match " + std::to_string(view[1]));
        *score = scores.count(view[1]) ? scores[view[1]] : -4000;
        return 0;
    }

    std::vector<std::string> calls;
    std::map<uint8_t, int32_t> scores, prescores;
    uint8_t nextId = 1;
    int32_t writeResult = 0;
    bool noField = false;
};

std::vector<uint8_t> ComboView(uint8_t id) {
    std::vector<uint8_t> view(QVComboReferenceBytes(128, 128));
    view[0] = 0xC0;
    view[1] = id;
    return view;
}

// A segmenter that reports a core and a foreground of a given share of the
// blocks of a side x side image (the quality the adapter reports).
class ComboSegmenter final : public IQVImageSegmenter {
public:
    ComboSegmenter(int percentInside, int16_t backgroundPercent, bool core, uint16_t side = 128)
        : m_map(32 * 32, 0), m_background(backgroundPercent), m_core(core) {
        const std::size_t blocks = std::size_t{side} * side / 16;
        std::fill(m_map.begin(), m_map.begin() + (blocks * percentInside + 99) / 100, 1);
    }
    int32_t CoreX() const override { return m_core ? 64 : 0; }
    int32_t CoreY() const override { return m_core ? 63 : 0; }
    int16_t CoreResult() const override { return m_core ? 1 : 0; }
    int16_t BackgroundPercent() const override { return m_background; }
    int16_t BackgroundPercentCopy() const override { return m_background; }
    int16_t Coverage() const override { return 0; }
    const uint8_t* ForegroundMap() const override { return m_map.data(); }
    void WhitenOutsideFinger(QVImageItem&) const override {}

private:
    std::vector<uint8_t> m_map;
    int16_t m_background;
    bool m_core;
};

std::unique_ptr<QVImageItem> ComboImage(uint16_t side = 128) {
    auto item = std::make_unique<QVImageItem>();
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = side;
    item->rows = side;
    item->resolutionDpi = 500;
    return item;
}

TEST(ComboRules, EnrollTagReplacementAndGoodFlagFollowTheirOwnLimits) {
    // The tag takes either figure; the final good flag needs both, from the limits on.
    struct TagCase {
        int32_t coreClass;
        QVImageQuality quality;  // content, quality
        const char16_t* tag;
    };
    const TagCase tags[] = {
        {QV_NO_CORE, {90, 90}, u"NO_CORE_IMAGE"}, {QV_CORE_OK, {0, 51}, u"GD_ENRL_IMAGE"},
        {QV_CORE_OK, {31, 0}, u"GD_ENRL_IMAGE"},  {QV_CORE_TOO_LOW, {30, 50}, u"PR_ENRL_IMAGE"},
    };
    for (const TagCase& c : tags)
        EXPECT_EQ(std::u16string(QVComboEnrollTag(c.coreClass, c.quality)), c.tag)
            << c.quality.content << "/" << c.quality.quality;

    struct GoodCase {
        QVImageQuality quality;
        int32_t coreClass;
        bool good;
    };
    const GoodCase goods[] = {
        {{30, 50}, QV_CORE_OK, true},      {{30, 50}, QV_CORE_TOO_LOW, true}, {{29, 90}, QV_CORE_OK, false},
        {{90, 49}, QV_CORE_OK, false},     {{90, 90}, QV_NO_CORE, false},
    };
    for (const GoodCase& c : goods)
        EXPECT_EQ(QVComboFinalIsGood(c.quality, c.coreClass), c.good)
            << c.quality.content << "/" << c.quality.quality << " class " << c.coreClass;

    struct ReplaceCase {
        QVImageQuality current;
        int32_t currentClass;
        uint16_t finalQuality;
        int32_t finalClass;
        bool replaces;
    };
    const ReplaceCase replaces[] = {
        {{30, 99}, QV_CORE_OK, 10, QV_CORE_OK, false},        // content 30 is too little, whatever the quality
        {{31, 71}, QV_NO_CORE, 50, QV_CORE_OK, true},         // more than 20 better
        {{31, 70}, QV_NO_CORE, 50, QV_CORE_OK, false},
        {{31, 30}, QV_CORE_OK, 50, QV_NO_CORE, false},        // 20 or more worse, whatever the class
        {{31, 31}, QV_CORE_OK, 50, QV_NO_CORE, true},         // a core over none
        {{31, 31}, QV_CORE_OK, 50, QV_CORE_TOO_LOW, true},
        {{31, 31}, QV_CORE_TOO_LOW, 50, QV_NO_CORE, true},    // a low core over none
        {{31, 60}, QV_CORE_TOO_LOW, 50, QV_CORE_OK, false},   // a worse class
        {{31, 51}, QV_CORE_TOO_LOW, 50, QV_CORE_TOO_LOW, true},  // the same class, better
        {{31, 50}, QV_CORE_OK, 50, QV_CORE_OK, false},
    };
    for (const ReplaceCase& c : replaces)
        EXPECT_EQ(QVComboReplacesFinal(c.current, c.currentClass, c.finalQuality, c.finalClass), c.replaces)
            << c.current.content << "/" << c.current.quality << " class " << c.currentClass << " over "
            << c.finalQuality << " class " << c.finalClass;
}

class ComboEnroll : public ::testing::Test {
protected:
    void SetUp() override {
        final.templateData.data = buffer.data();
        final.templateCapacity = uint32_t(buffer.size());
    }
    QVStatus View(uint16_t view, QVImageQuality quality, int32_t coreClass, uint8_t id) {
        current.view = view;
        current.frame = uint16_t(view + 10);
        current.quality = quality;
        current.detail.coreClass = coreClass;
        library.nextId = id;
        return matcher.UpdateEnrollTemplate(image.get(), nullptr, &current, &final, &pdc);
    }

    FakeComboLibrary library;
    CQVComboMatcher matcher{library};
    std::unique_ptr<QVImageItem> image = ComboImage();
    std::vector<uint8_t> buffer = std::vector<uint8_t>(11000);
    QVEnrollViewRecord current{}, final{};
    QVMatcherPDCRecord pdc{};
};

TEST_F(ComboEnroll, TheFinalRecordKeepsTheBestViewAndItsGoodFlag) {
    struct Step {
        QVImageQuality quality;
        int32_t coreClass;
        uint16_t keptView;
        uint32_t good;
    };
    const Step steps[] = {
        {{20, 40}, QV_NO_CORE, 0, 0},  // the first view is always kept
        {{25, 90}, QV_CORE_OK, 0, 0},  // too little content to replace it
        {{60, 55}, QV_CORE_OK, 2, 1},
        {{60, 50}, QV_CORE_OK, 2, 1},  // not better: kept, still good
    };
    for (uint16_t view = 0; view < std::size(steps); ++view) {
        const Step& s = steps[view];
        library.calls.clear();
        pdc.state = 7;
        ASSERT_EQ(View(view, s.quality, s.coreClass, uint8_t(view + 1)), QV_OK) << view;
        EXPECT_EQ(pdc.state, 0u);
        EXPECT_EQ(final.view, s.keptView) << view;
        EXPECT_EQ(final.frame, s.keptView + 10) << view;
        EXPECT_EQ(buffer[1], s.keptView + 1) << view;
        EXPECT_EQ(final.templateData.type, QV_TEMPLATE_COMBO_REFERENCE);
        EXPECT_EQ(final.templateData.length, 1366u);
        EXPECT_EQ(final.templateData.quality, steps[s.keptView].quality.quality) << view;
        EXPECT_EQ(final.templateData.goodTemplate, s.good) << view;
        const std::vector<std::string> written{"configure 128x128 500", "write 1366"};
        EXPECT_EQ(library.calls, s.keptView == view ? written : std::vector<std::string>{}) << view;
    }
    EXPECT_EQ(std::u16string(final.classTag), u"GD_ENRL_IMAGE");
}

TEST_F(ComboEnroll, AViewThatCannotBeWrittenLeavesTheFinalTemplate) {
    ASSERT_EQ(View(0, {60, 60}, QV_CORE_OK, 1), QV_OK);
    library.writeResult = -127;
    EXPECT_EQ(View(1, {90, 95}, QV_CORE_OK, 2), QV_FUNCTION_FAILED);
    EXPECT_EQ(final.view, 0);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(final.templateData.length, 1366u);
    EXPECT_EQ(final.templateData.goodTemplate, 1u);

    library.writeResult = 0;
    final.templateCapacity = 1365;
    EXPECT_EQ(View(1, {90, 95}, QV_CORE_OK, 2), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(matcher.UpdateEnrollTemplate(image.get(), nullptr, &current, nullptr, nullptr), QV_NULL_POINTER);
}

TEST(ComboReference, OneImageGivesOneViewGoodOnlyAboveTheLimitsWithACore) {
    FakeComboLibrary library;
    CQVComboMatcher matcher(library);
    EXPECT_EQ(matcher.GetReferenceTemplateSize(), 1366);
    std::vector<uint8_t> out(2000);
    struct Case {
        int inside;  // quality
        int16_t background;  // content 100 - background
        bool core;
        uint16_t side;
        uint32_t length;
        uint32_t good;
    };
    const Case cases[] = {
        {51, 69, true, 128, 1366, 1},
        {51, 69, false, 128, 1366, 0},  // no core
        {50, 69, true, 128, 1366, 0},
        {51, 70, true, 128, 1366, 0},
        {51, 69, true, 96, 918, 1},
    };
    for (const Case& c : cases) {
        ComboSegmenter segmenter(c.inside, c.background, c.core, c.side);
        QVTemplateTarget target{{0, 0, 0, 0, out.data()}, uint32_t(out.size())};
        QVImageQuality quality{};
        ASSERT_EQ(matcher.CreateReferenceTemplate(ComboImage(c.side).get(), &segmenter, &quality, &target), QV_OK);
        EXPECT_EQ(target.descriptor.type, QV_TEMPLATE_COMBO_REFERENCE);
        EXPECT_EQ(target.descriptor.length, c.length);
        EXPECT_EQ(target.descriptor.goodTemplate, c.good) << c.inside << " " << c.background << " " << c.core;
        EXPECT_EQ(target.descriptor.quality, quality.quality);
        EXPECT_EQ(quality.content, 100 - c.background);
    }
    ComboSegmenter segmenter(60, 10, true);
    QVTemplateTarget small{{0, 0, 0, 0, out.data()}, 1365};
    EXPECT_EQ(matcher.CreateReferenceTemplate(ComboImage().get(), &segmenter, nullptr, &small), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.descriptor.length, 0u);

    auto view = ComboView(4);
    QVTemplateData from{QV_TEMPLATE_COMBO_REFERENCE, uint32_t(view.size()), 1, 60, view.data()};
    QVTemplateTarget copy{{0, 0, 0, 0, out.data()}, uint32_t(out.size())};
    ASSERT_EQ(matcher.GetSmallReferenceTemplate(&from, &copy), QV_OK);
    EXPECT_EQ(copy.descriptor.length, view.size());
    EXPECT_EQ(out[1], 4);
    copy.capacity = uint32_t(view.size() - 1);
    EXPECT_EQ(matcher.GetSmallReferenceTemplate(&from, &copy), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(matcher.GetSmallReferenceTemplate(nullptr, &copy), QV_NULL_POINTER);
}

class ComboSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
        for (uint8_t id = 1; id <= 4; ++id) {
            const auto view = ComboView(id);
            const std::u16string user = u"user" + std::u16string(1, char16_t('0' + id));
            ASSERT_EQ(db.QVStoreTemplate(user.c_str(), 1, QV_TEMPLATE_COMBO_REFERENCE, view.data(),
                                         uint32_t(view.size()), false),
                      QV_OK);
        }
        threshold = uint16_t(matcher.FARToScore(params.farLimit, nullptr));
    }
    std::vector<std::string> Matches() const {
        std::vector<std::string> m;
        for (const std::string& call : library.calls)
            if (call.rfind("match", 0) == 0) m.push_back(call);
        return m;
    }
    QVStatus Search(QVSearchMode mode = QV_SEARCH_IDENTIFY) {
        result = {};
        library.calls.clear();
        return matcher.FindUserFromImage(image.get(), nullptr, &db, mode, params, &result, nullptr, nullptr,
                                         nullptr);
    }

    FakeComboLibrary library;
    CQVComboMatcher matcher{library};
    CQVDatabase db;
    QVMatchParams params{12, 100, 0, 1};
    uint16_t threshold = 0;
    std::unique_ptr<QVImageItem> image = ComboImage();
    QVFindUserResult result{};
};

TEST_F(ComboSearch, MatchesInPrescoreOrderUpToTheEarlyStop) {
    ASSERT_EQ(matcher.FARToScore(0, nullptr), 250.0f);
    // Users 2 and 4 share a pre-score: the database's order decides between them.
    library.prescores = {{1, 10}, {2, 30}, {3, 40}, {4, 30}};
    library.scores = {{1, 400}, {2, threshold + 1}, {3, threshold - 1}, {4, 250}};
    EXPECT_EQ(Search(), QV_MATCH);
    EXPECT_EQ(library.calls.front(), "configure 128x128 500");
    EXPECT_EQ(Matches(), (std::vector<std::string>{"match 3", "match 2", "match 4"}));
    EXPECT_EQ(std::u16string(result.userId), u"user4");
    EXPECT_EQ(result.score, 250);
    EXPECT_EQ(library.calls.back(), "free");  // the probe's field

    // Nothing reaches the early stop: all are matched and the best is named.
    library.scores = {{1, threshold - 2}, {2, -4000}, {3, threshold - 1}, {4, 0}};
    EXPECT_EQ(Search(), QV_NO_MATCH);
    EXPECT_EQ(Matches(), (std::vector<std::string>{"match 3", "match 2", "match 4", "match 1"}));
    EXPECT_EQ(result.score, threshold - 1);
    EXPECT_EQ(matcher.Threshold(), threshold);

    // Validate looks only at the claimed user.
    library.scores = {{1, threshold}};
    result = {};
    std::u16string(u"user1").copy(result.userId, kQVUserIdChars - 1);
    library.calls.clear();
    EXPECT_EQ(matcher.FindUserFromImage(image.get(), nullptr, &db, QV_SEARCH_VALIDATE, params, &result, nullptr,
                                        nullptr, nullptr),
              QV_MATCH);
    EXPECT_EQ(Matches(), std::vector<std::string>{"match 1"});
}

TEST_F(ComboSearch, AProbeOrAStoredViewTheLibraryRefusesFailsTheSearch) {
    library.scores = {{1, 400}};
    library.noField = true;
    EXPECT_EQ(Search(), QV_FUNCTION_FAILED);
    EXPECT_TRUE(Matches().empty());

    library.noField = false;
    const uint8_t junk[16] = {1, 2, 3};
    ASSERT_EQ(db.QVStoreTemplate(u"user9", 1, QV_TEMPLATE_COMBO_REFERENCE, junk, sizeof junk, false), QV_OK);
    EXPECT_EQ(Search(), QV_FUNCTION_FAILED);
    EXPECT_TRUE(Matches().empty());
    EXPECT_EQ(library.calls.back(), "free");
}

TEST_F(ComboSearch, AnEmptyDatabaseIsNoMatchWithoutTheLibrary) {
    CQVDatabase empty;
    ASSERT_EQ(empty.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
    std::u16string(u"stale").copy(result.userId, kQVUserIdChars - 1);
    EXPECT_EQ(matcher.FindUserFromImage(image.get(), nullptr, &empty, QV_SEARCH_IDENTIFY, params, &result, nullptr,
                                        nullptr, nullptr),
              QV_NO_MATCH);
    EXPECT_EQ(result.score, 0);
    EXPECT_EQ(result.userId[0], u'\0');
    EXPECT_TRUE(library.calls.empty());
}

}  // namespace
