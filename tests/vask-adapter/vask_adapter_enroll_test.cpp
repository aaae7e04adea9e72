// Enrolment through the Vask adapter with the recording fake: the current
// view's template and tag, when it becomes the final template, and the
// final good flag.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ops/opsmgr.h"
#include "core/registry/registry_key.h"
#include "core/matcher/vask_matcher.h"
#include "vask_fake_library.h"

namespace vaskadapter {
namespace {

// A view record over its own buffer.
struct View {
    explicit View(uint8_t fill) : buffer(2352, fill) {
        record.view = record.frame = 0xFFFF;
        record.templateData.data = buffer.data();
        record.templateCapacity = 2352;
    }
    std::vector<uint8_t> buffer;
    QVEnrollViewRecord record{};
    std::u16string Tag() const { return record.classTag; }
};

class EnrollFixture : public ::testing::Test {
protected:
    QVStatus Update(uint16_t view, int32_t coreClass, float q, float s, uint16_t side = 96) {
        library.quality = q;
        library.strength = s;
        current.record.view = view;
        current.record.frame = uint16_t(40 + view);
        current.record.detail.coreClass = coreClass;
        item = std::make_unique<QVImageItem>();
        item->pixelOffset = kQVImagePixelOffset;
        item->columns = item->rows = side;
        for (std::size_t y = 0; y < side; ++y) item->pixels[y * side] = uint8_t(y + view);
        image = std::make_unique<QVImageItem>();
        return matcher->UpdateEnrollTemplate(item.get(), image.get(), &current.record, &final.record, nullptr);
    }

    FakeVaskLibrary library;
    std::unique_ptr<CQVVaskMatcher> matcher = std::make_unique<CQVVaskMatcher>(library);
    View current{0};
    View final{0xEE};
    std::unique_ptr<QVImageItem> item, image;
};

TEST_F(EnrollFixture, AGoodFirstView) {
    ASSERT_EQ(Update(0, QV_CORE_OK, 40, 0.5f), QV_OK);
    EXPECT_EQ(current.Tag(), u"GD_ENRL_IMAGE");
    EXPECT_EQ(current.record.templateData.type, 257u);
    EXPECT_EQ(current.record.templateData.length, 2352u);
    EXPECT_EQ(current.buffer, std::vector<uint8_t>(2352, library.templateByte));
    // It became the final template, with the image as it came in.
    EXPECT_EQ(final.Tag(), u"GD_ENRL_IMAGE");
    EXPECT_EQ(final.buffer, current.buffer);
    EXPECT_EQ(final.record.view, 0);
    EXPECT_EQ(final.record.frame, 40);
    EXPECT_EQ(final.record.quality.quality, 40);
    EXPECT_EQ(final.record.quality.content, 50);
    EXPECT_EQ(final.record.templateData.quality, 40u);
    EXPECT_EQ(final.record.templateData.goodTemplate, 1u);
    EXPECT_EQ(std::memcmp(image.get(), item.get(), sizeof(QVImageItem)), 0);
    // The library got it upside down.
    EXPECT_EQ(library.lastProbe[0], 95);
    EXPECT_EQ(library.calls[5], "create 24 2352");
}

TEST_F(EnrollFixture, APoorFirstViewIsKeptButNotGood) {
    ASSERT_EQ(Update(0, QV_CORE_OK, 30, 0.5f), QV_OK);
    EXPECT_EQ(current.Tag(), u"PR_ENRL_IMAGE");
    EXPECT_EQ(final.Tag(), u"PR_ENRL_IMAGE");
    EXPECT_EQ(final.record.quality.quality, 30);
    EXPECT_EQ(final.record.templateData.goodTemplate, 0u);
}

TEST_F(EnrollFixture, AViewThatDoesNotReplaceLeavesTheFinalAlone) {
    ASSERT_EQ(Update(0, QV_CORE_OK, 60, 0.5f), QV_OK);
    final.buffer.assign(2352, 0xEE);
    library.templateByte = 0x11;
    ASSERT_EQ(Update(1, QV_NO_CORE, 70, 0.5f), QV_OK);
    EXPECT_EQ(current.Tag(), u"NO_CORE_IMAGE");
    EXPECT_EQ(current.buffer, std::vector<uint8_t>(2352, 0x11));
    EXPECT_EQ(final.buffer, std::vector<uint8_t>(2352, 0xEE));
    EXPECT_EQ(final.record.view, 0);
    EXPECT_EQ(final.record.quality.quality, 60);
    EXPECT_EQ(final.Tag(), u"GD_ENRL_IMAGE");
}

TEST_F(EnrollFixture, TheGoodFlagIsNeverCleared) {
    ASSERT_EQ(Update(0, QV_NO_CORE, 40, 0.5f), QV_OK);
    ASSERT_EQ(final.record.templateData.goodTemplate, 1u);
    // A core where there was none replaces a better view: quality 25 is
    // below the enrolment quality, and the flag stays.
    ASSERT_EQ(Update(1, QV_CORE_OK, 25, 0.5f), QV_OK);
    EXPECT_EQ(final.record.view, 1);
    EXPECT_EQ(final.record.quality.quality, 25);
    EXPECT_EQ(final.Tag(), u"PR_ENRL_IMAGE");
    EXPECT_EQ(final.record.templateData.goodTemplate, 1u);
}

TEST_F(EnrollFixture, FailuresLeaveTheFinalAlone) {
    library.createResult = -1;
    EXPECT_EQ(Update(0, QV_CORE_OK, 40, 0.5f), QV_FUNCTION_FAILED);
    EXPECT_EQ(library.calls.back(), "cleanup");
    EXPECT_EQ(current.record.templateData.length, 0u);
    EXPECT_EQ(final.record.view, 0xFFFF);
    EXPECT_EQ(final.buffer, std::vector<uint8_t>(2352, 0xEE));

    library.calls.clear();
    library.createResult = 0;
    EXPECT_EQ(Update(0, QV_CORE_OK, 40, 0.5f, 112), QV_FUNCTION_FAILED);
    EXPECT_TRUE(library.calls.empty());
    final.record.templateCapacity = 2351;
    EXPECT_EQ(Update(0, QV_CORE_OK, 40, 0.5f), QV_BUFFER_TOO_SMALL);
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(final.record.view, 0xFFFF);
}

TEST_F(EnrollFixture, TheEnrolmentQualityIsASetting) {
    CQVRegistryKey registry(kQVOpsRegistryPath, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(registry.QVSetDWORD(static_cast<const char*>(nullptr), "OpsVaskEnrollQualityLo", 50), QV_OK);
    matcher = std::make_unique<CQVVaskMatcher>(library);
    EXPECT_EQ(matcher->EnrollQualityLo(), 50u);
    ASSERT_EQ(Update(0, QV_CORE_OK, 50, 0.5f), QV_OK);
    EXPECT_EQ(final.Tag(), u"PR_ENRL_IMAGE");
    EXPECT_EQ(final.record.templateData.goodTemplate, 0u);
    ASSERT_EQ(registry.QVSetDWORD(static_cast<const char*>(nullptr), "OpsVaskEnrollQualityLo", 30), QV_OK);
}

}  // namespace
}  // namespace vaskadapter
