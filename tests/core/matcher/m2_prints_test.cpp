// The M2 adapter on the real composite-template library with generated
// 128 x 128 impressions of 500 dpi: each finger enrolled one touch at a time
// until the template is good, its template carried through a container and
// an envelope, then later touches identified among all the fingers. Prints
// the rates over the fingers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/matcher/m2_matcher.h"
#include "core/ops/opsmgr.h"
#include "core/envelope/record_envelope.h"
#include "core/registry/registry_key.h"
#include "core/template/template_blob.h"
#include "emu/fingergen.h"
#include "testsupport/impression_item.h"

namespace {

constexpr uint32_t kPrintFingers = 10;
constexpr uint32_t kFirstProbe = 8;  // impressions from here on were never enrolled
constexpr uint32_t kProbesPerFinger = 2;

std::u16string PrintUser(uint32_t finger) {
    const std::string id = "finger" + std::to_string(finger);
    return std::u16string(id.begin(), id.end());
}

using Bytes = std::vector<uint8_t>;

// The template as an export carries it: in a container, sealed, then opened again.
Bytes ThroughContainerAndEnvelope(const Bytes& reference) {
    CQVTemplateBlob container;
    container.QVAllocate(uint32_t(reference.size()), 1);
    EXPECT_EQ(container.QVAppendItem(uint32_t(reference.size()), QV_TEMPLATE_M2_REFERENCE, reference.data()), QV_OK);
    CQVRecordEnvelope envelope(nullptr);
    Bytes sealed(CQVRecordEnvelope::QVGetWrappedSize(container.QVGetUsedLength()));
    uint32_t written = 0;
    EXPECT_EQ(envelope.QVWrapRecord(sealed.data(), uint32_t(sealed.size()), container.QVGetBuffer(),
                                    container.QVGetUsedLength(), &written),
              QV_OK);
    Bytes opened(kQVEnvelopeMaxSize);
    uint32_t length = 0;
    const uint8_t* where = nullptr;
    EXPECT_EQ(envelope.QVUnwrapRecord(opened.data(), uint32_t(opened.size()), sealed.data(), written, &length, &where),
              QV_OK);
    CQVTemplateBlob back;
    if (back.QVLoad(opened.data(), length) != QV_OK) return {};
    uint16_t type = 0;
    uint32_t n = 0;
    const uint8_t* data = back.QVNextItem(nullptr, &type, &n);
    if (!data || type != QV_TEMPLATE_M2_REFERENCE) return {};
    return Bytes(data, data + n);
}

class M2Prints : public ::testing::TestWithParam<uint16_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(registry.QVSetDWORD(static_cast<const char*>(nullptr), "NumGNodes", GetParam()), QV_OK);
        matcher = std::make_unique<CQVM2Matcher>();
    }
    void TearDown() override { registry.QVDeleteValue("NumGNodes"); }

    static emu::FingerGenerator& Generator() {
        static emu::FingerGenerator generator(41);
        return generator;
    }
    static std::unique_ptr<QVImageItem> Touch(uint32_t finger, uint32_t index) {
        return testsupport::ImageItemOf(Generator().impression(finger, index, {128, 128, 500}));
    }
    // Enrols touches 0, 1, ... up to the adapter's last view; the touches it
    // took, 0 when no good template came of them.
    uint32_t Enroll(uint32_t finger, Bytes& reference) {
        reference.assign(kQVM2MaxTemplateBytes, 0);
        QVEnrollViewRecord current{}, final{};
        final.templateData.data = reference.data();
        final.templateCapacity = uint32_t(reference.size());
        for (uint16_t view = 0; view <= matcher->GetMaxEnrollViews(); ++view) {
            current.view = view;
            QVMatcherPDCRecord pdc{};
            std::snprintf(pdc.imageName, sizeof pdc.imageName, "f%uv%u", unsigned(finger), unsigned(view));
            EXPECT_EQ(matcher->UpdateEnrollTemplate(Touch(finger, view).get(), nullptr, &current, &final, &pdc),
                      QV_OK);
            if (final.templateData.goodTemplate) {
                reference.resize(final.templateData.length);
                return view + 1u;
            }
        }
        return 0;
    }

    CQVRegistryKey registry{kQVOpsRegistryPath, HKEY_LOCAL_MACHINE};
    std::unique_ptr<CQVM2Matcher> matcher;
};

TEST_P(M2Prints, EnrolsInFiveToEightTouchesAndIdentifiesLaterTouches) {
    CQVDatabase db;
    ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 200000, nullptr, 0), QV_OK);
    for (uint32_t f = 0; f < kPrintFingers; ++f) {
        Bytes reference;
        const uint32_t touches = Enroll(f, reference);
        EXPECT_GE(touches, 5u) << "finger " << f;
        EXPECT_LE(touches, 8u) << "finger " << f;
        ASSERT_GT(reference.size(), 30u) << "finger " << f;
        EXPECT_EQ(reference[12] << 8 | reference[13], GetParam());  // the view slots of the stored form
        const Bytes back = ThroughContainerAndEnvelope(reference);
        EXPECT_EQ(back, reference) << "finger " << f;
        ASSERT_EQ(db.QVStoreTemplate(PrintUser(f).c_str(), 1, QV_TEMPLATE_M2_REFERENCE, back.data(),
                                     uint32_t(back.size()), false),
                  QV_OK);
    }

    const QVMatchParams params{12, 100, 0, 1};
    uint32_t probes = 0, right = 0, wrong = 0;
    for (uint32_t f = 0; f < kPrintFingers; ++f)
        for (uint32_t p = 0; p < kProbesPerFinger; ++p) {
            QVFindUserResult result{};
            const QVStatus status = matcher->FindUserFromImage(Touch(f, kFirstProbe + p).get(), nullptr, &db,
                                                               QV_SEARCH_IDENTIFY, params, &result, nullptr,
                                                               nullptr, nullptr);
            ASSERT_TRUE(status == QV_MATCH || status == QV_NO_MATCH) << status;
            ++probes;
            if (status != QV_MATCH) continue;
            (std::u16string(result.userId) == PrintUser(f) ? right : wrong) += 1;
        }
    std::printf("M2 prints, %u view slots: %u of %u touches identified, %u identified as another finger\n",
                unsigned(GetParam()), unsigned(right), unsigned(probes), unsigned(wrong));
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(right * 10, probes * 7);
}

INSTANTIATE_TEST_SUITE_P(ViewSlots, M2Prints, ::testing::Values(uint16_t{5}, uint16_t{6}));

}  // namespace
