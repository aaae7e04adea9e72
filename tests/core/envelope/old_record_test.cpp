// Old template records read into containers. The records come from the
// writer of old_record_writer.h; the key file is the fixed test key file
// (set for the whole program by record_envelope_test.cpp).
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "old_record_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kUnwritten = 0xEE;

Bytes Template(std::size_t n) {
    Bytes v(n);
    std::iota(v.begin(), v.end(), uint8_t{11});
    return v;
}

struct Kind {
    oldrecord::Layout layout;
    uint16_t itemType;
    uint32_t containerLength;
};
const Kind kKinds[] = {
    {oldrecord::kSmall, QV_TEMPLATE_VASK_SMALL_REFERENCE, 368},
    {oldrecord::kFull, QV_TEMPLATE_VASK_FULL_REFERENCE, 2372},
};

void ExpectOneItem(const uint8_t* record, uint32_t length, uint16_t itemType, const Bytes& data) {
    CQVTemplateBlob blob;
    ASSERT_EQ(blob.QVLoad(record, length), QV_OK);
    EXPECT_EQ(blob.QVGetItemCount(), 1);
    uint16_t type = 0;
    uint32_t dataLength = 0;
    const uint8_t* item = blob.QVNextItem(nullptr, &type, &dataLength);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(type, itemType);
    EXPECT_EQ(Bytes(item, item + dataLength), data);
}

TEST(OldRecord, BecomesAContainerOfOneReferenceTemplate) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.layout.type);
        const Bytes templateBytes = Template(kind.layout.templateBytes);
        const Bytes old = oldrecord::Make(kind.layout, templateBytes);
        CQVRecordEnvelope envelope(nullptr);

        Bytes out(3000, kUnwritten);
        uint32_t containerLength = 0, oldLength = 0;
        ASSERT_EQ(envelope.QVReadOldRecord(out.data(), uint32_t(out.size()), old.data(), uint32_t(old.size()),
                                           &containerLength, &oldLength),
                  QV_OK);
        EXPECT_EQ(containerLength, kind.containerLength);
        EXPECT_EQ(oldLength, kind.layout.size);
        ExpectOneItem(out.data(), containerLength, kind.itemType, templateBytes);
        EXPECT_EQ(out[containerLength], kUnwritten);

        // Every reader falls back to it.
        EXPECT_EQ(envelope.QVGetPlainSize(old.data(), uint32_t(old.size())), kind.containerLength);
        Bytes opened(kind.containerLength, kUnwritten);
        uint32_t length = 0;
        ASSERT_EQ(envelope.QVOpenEnvelope(old.data(), uint32_t(old.size()), opened.data(), kind.containerLength,
                                          &length),
                  QV_OK);
        EXPECT_EQ(length, kind.containerLength);
        ExpectOneItem(opened.data(), length, kind.itemType, templateBytes);
        QVStatus status = -1;
        const uint8_t* record = envelope.QVUnwrapToPointer(old.data(), uint32_t(old.size()), &length, &status);
        EXPECT_EQ(status, QV_OK);
        ASSERT_NE(record, nullptr);
        ExpectOneItem(record, length, kind.itemType, templateBytes);

        EXPECT_EQ(envelope.QVReadOldRecord(out.data(), kind.containerLength - 1, old.data(), uint32_t(old.size()),
                                           &containerLength, &oldLength),
                  QV_BUFFER_TOO_SMALL);
    }
}

TEST(OldRecord, DamagedRecordsAreRefused) {
    const oldrecord::Layout& small = oldrecord::kSmall;
    const Bytes templateBytes = Template(small.templateBytes);
    auto sealed = [&](auto change) {
        Bytes plain = oldrecord::Plain(small, templateBytes);
        change(plain);
        oldrecord::Seal(plain, small);
        return oldrecord::Encipher(plain);
    };
    auto unsealed = [&](auto change) {
        Bytes plain = oldrecord::Plain(small, templateBytes);
        oldrecord::Seal(plain, small);
        change(plain);
        return oldrecord::Encipher(plain);
    };
    const Bytes good = oldrecord::Make(small, templateBytes);
    struct Case {
        const char* what;
        Bytes record;
        QVStatus status;
    } cases[] = {
        {"another type", sealed([](Bytes& r) { r[0] = r[2] = 24; }), QV_RECORD_UNKNOWN_FORMAT},
        {"types that differ", sealed([](Bytes& r) { r[2] = 23; }), QV_RECORD_CORRUPT},
        {"the other type's length", sealed([](Bytes& r) { r[8] = 2384 & 0xFF, r[9] = 2384 >> 8; }), QV_RECORD_CORRUPT},
        {"a template byte changed", unsealed([](Bytes& r) { r[200] ^= 1; }), QV_RECORD_CORRUPT},
        {"CRC upper bytes set", unsealed([](Bytes& r) { r[375 + 2] = 1; }), QV_RECORD_CORRUPT},
        {"cut short", Bytes(good.begin(), good.end() - 1), QV_RECORD_CORRUPT},
        {"fewer than 16 bytes", Bytes(good.begin(), good.begin() + 15), QV_RECORD_UNKNOWN_FORMAT},
    };
    CQVRecordEnvelope envelope(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(400, kUnwritten);
        uint32_t containerLength = 1, oldLength = 1;
        EXPECT_EQ(envelope.QVReadOldRecord(out.data(), uint32_t(out.size()), c.record.data(),
                                           uint32_t(c.record.size()), &containerLength, &oldLength),
                  c.status);
        EXPECT_EQ(containerLength, 0u);
        EXPECT_EQ(oldLength, 0u);
        EXPECT_EQ(out, Bytes(400, kUnwritten));
        EXPECT_EQ(envelope.QVGetPlainSize(c.record.data(), uint32_t(c.record.size())), 0u);
        // Through the envelope's readers the envelope's own failure shows.
        uint32_t length = 0;
        EXPECT_EQ(envelope.QVOpenEnvelope(c.record.data(), uint32_t(c.record.size()), out.data(), 400, &length),
                  QV_RECORD_UNKNOWN_FORMAT);
    }
    // Bytes the layout does not name are not examined.
    EXPECT_EQ(envelope.QVReadOldRecord(nullptr, 0, sealed([](Bytes& r) { r[4] = 0x99; }).data(), 384, nullptr, nullptr),
              QV_OK);
}

}  // namespace
