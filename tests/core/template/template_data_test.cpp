#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/template/template_data.h"

namespace {

TEST(TemplateData, StoredFormIsTwentyBytesFieldByFieldWithTheDataPointerAsZero) {
    uint8_t data[4] = {1, 2, 3, 4};
    const QVTemplateData descriptor{QV_TEMPLATE_M2_REFERENCE, 0x01020304, 1, 87, data};
    std::array<uint8_t, kQVTemplateDataStoredSize + 1> out;
    out.fill(0xEE);
    QVStoreTemplateData(descriptor, out.data());
    const std::array<uint8_t, kQVTemplateDataStoredSize + 1> expected = {
        0x0B, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01, 1, 0, 0, 0, 87, 0, 0, 0, 0, 0, 0, 0, 0xEE};
    EXPECT_EQ(out, expected);

    const QVTemplateData back = QVLoadTemplateData(out.data());
    EXPECT_EQ(back.type, descriptor.type);
    EXPECT_EQ(back.length, descriptor.length);
    EXPECT_EQ(back.goodTemplate, 1u);
    EXPECT_EQ(back.quality, 87u);
    EXPECT_EQ(back.data, nullptr);
}

TEST(TemplateData, StoredPointerFieldIsNeverRead) {
    uint8_t stored[kQVTemplateDataStoredSize] = {0};
    std::memset(stored + 16, 0xFF, 4);
    EXPECT_EQ(QVLoadTemplateData(stored).data, nullptr);
}

}  // namespace
