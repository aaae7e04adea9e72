#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "envelope/crc16.h"
#include "core/crc32.h"
#include "core/krypto.h"
#include "core/ops/opsmgr.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "hex.h"
#include "old_record_writer.h"
#include "test_key_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kUntouched = 0xEE;

Bytes Pattern(std::size_t n, uint8_t start = 1) {
    Bytes v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

uint32_t Get32(const Bytes& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Set32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Crc32(const uint8_t* p, std::size_t n) {
    CQVCrc32 crc;
    return crc.Update(p, int32_t(n));
}

class RecordEnvelope : public testing::Test {
protected:
    Bytes Wrap(const Bytes& record) {
        Bytes out(CQVRecordEnvelope::QVGetWrappedSize(uint32_t(record.size())));
        uint32_t written = 0;
        EXPECT_EQ(envelope.QVWrapRecord(out.data(), uint32_t(out.size()), record.data(), uint32_t(record.size()),
                                        &written),
                  QV_OK);
        EXPECT_EQ(written, out.size());
        return out;
    }
    // Opens exactly the bytes given, into a destination of `room` bytes;
    // the destination must be untouched on failure.
    QVStatus Open(const Bytes& enveloped, Bytes* record = nullptr, uint32_t room = kQVEnvelopeMaxRecord) {
        Bytes out(std::max<uint32_t>(room, 1), kUntouched);
        uint32_t length = 12345;
        const QVStatus status =
            envelope.QVOpenEnvelope(enveloped.data(), uint32_t(enveloped.size()), out.data(), room, &length);
        if (status == QV_OK) {
            EXPECT_LE(length, room);
            out.resize(length);
            if (record) *record = out;
        } else {
            EXPECT_EQ(out, Bytes(out.size(), kUntouched));
        }
        return status;
    }
    // Rewrites a header field and makes its header CRC hold again, as anyone
    // can: the CRC is no secret.
    static void Forge(Bytes& enveloped, std::size_t at, uint32_t value) {
        Set32(enveloped, at, value);
        Bytes header(enveloped.begin(), enveloped.begin() + 32);
        std::memset(header.data() + 24, 0, 8);
        Set32(enveloped, 24, Crc32(header.data(), 32));
    }

    CQVRecordEnvelope envelope{nullptr};
};

TEST_F(RecordEnvelope, KnownAnswerUnderTheTestKeyFile) {
    const Bytes record = Pattern(20, 0x30);
    const Bytes enveloped = Wrap(record);
    EXPECT_EQ(ToHex(enveloped.data(), enveloped.size()),
              "10040000400000006d6d0000a72363c814000000200000000fc15f5184f51ecb"
              "0d4f600d3a6f3e3863d5d2befdca44d7c6171414a6900149b2d64dc9ea12d233");

    // The header as the layout gives it.
    ASSERT_EQ(enveloped.size(), 64u);
    EXPECT_EQ(ToHex(enveloped.data(), 4), "10040000");
    EXPECT_EQ(Get32(enveloped, 4), 64u);
    EXPECT_EQ(ToHex(enveloped.data() + 8, 4), "6d6d0000");
    EXPECT_EQ(Get32(enveloped, 12), envelope.KeyId());
    EXPECT_EQ(Get32(enveloped, 16), 20u);
    EXPECT_EQ(Get32(enveloped, 20), 32u);
    Bytes header(enveloped.begin(), enveloped.begin() + 32);
    std::memset(header.data() + 24, 0, 8);
    EXPECT_EQ(Get32(enveloped, 24), Crc32(header.data(), 32));

    // The body is the record, zero-padded, under the key of the header's id;
    // the whole CRC covers it in clear.
    CQVKrypto krypto;
    uint32_t keyId = Get32(enveloped, 12);
    ASSERT_EQ(krypto.QVSetKey(&keyId), QV_OK);
    Bytes body(enveloped.begin() + 32, enveloped.end());
    ASSERT_EQ(krypto.QVDecipher(body.data(), 32), QV_OK);
    Bytes padded = record;
    padded.resize(32, 0);
    EXPECT_EQ(body, padded);
    header.insert(header.end(), body.begin(), body.end());
    EXPECT_EQ(Get32(enveloped, 28), Crc32(header.data(), header.size()));
}

TEST_F(RecordEnvelope, KeyIdIsTheOperationsManagersAndAnyEnvelopeOfTheInstallationOpensIt) {
    CQVKrypto shared;
    uint32_t expected = kQVOpsManagerKeyId;
    ASSERT_EQ(shared.QVSetKey(&expected), QV_OK);
    CQVRecordEnvelope withShared(&shared);
    EXPECT_EQ(withShared.KeyId(), expected);
    EXPECT_EQ(envelope.KeyId(), expected);

    const Bytes record = Pattern(100);
    Bytes enveloped(CQVRecordEnvelope::QVGetWrappedSize(100));
    uint32_t written = 0;
    ASSERT_EQ(withShared.QVSeal(record.data(), 100, enveloped.data(), uint32_t(enveloped.size()), &written), QV_OK);
    Bytes opened;
    ASSERT_EQ(Open(enveloped, &opened), QV_OK);
    EXPECT_EQ(opened, record);
}

TEST_F(RecordEnvelope, AForeignKeyIdLeavesASharedKeyObjectOnItsOwnKey) {
    CQVKrypto shared;
    CQVRecordEnvelope withShared(&shared);
    const uint32_t own = shared.KeyId();
    Bytes foreign = Wrap(Pattern(40));
    Forge(foreign, 12, own ^ 0x5A5);
    Bytes out(64);
    uint32_t length = 0;
    EXPECT_EQ(withShared.QVOpenEnvelope(foreign.data(), uint32_t(foreign.size()), out.data(), 64, &length),
              QV_RECORD_CORRUPT);
    EXPECT_EQ(shared.KeyId(), own);
}

TEST_F(RecordEnvelope, SizesFromEmptyToTheLimit) {
    struct Case {
        uint32_t record, wrapped;
    } cases[] = {{0, 32}, {1, 48}, {15, 48}, {16, 48}, {17, 64}, {368, 400}, {kQVEnvelopeMaxRecord, 11056}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(CQVRecordEnvelope::QVGetWrappedSize(c.record), c.wrapped);
        EXPECT_EQ(envelope.QVGetEnvelopeSize(c.record), c.wrapped);
        const Bytes record = Pattern(c.record);
        const Bytes enveloped = Wrap(record);
        EXPECT_EQ(Get32(enveloped, 16), c.record);
        EXPECT_EQ(Get32(enveloped, 20), c.wrapped - 32);
        EXPECT_EQ(envelope.QVGetPlainSize(enveloped.data(), uint32_t(enveloped.size())), c.record);
        Bytes opened;
        ASSERT_EQ(Open(enveloped, &opened), QV_OK);
        EXPECT_EQ(opened, record);
        if (c.record > 0) {
            EXPECT_EQ(Open(enveloped, nullptr, c.record - 1), QV_BUFFER_TOO_SMALL);
        }
    }
    EXPECT_EQ(CQVRecordEnvelope::QVGetMaxWrappedSize(), 11056u);
    EXPECT_EQ(CQVRecordEnvelope::QVGetWrappedSize(0xFFFFFFF0), 0u);
}

TEST_F(RecordEnvelope, RecordsBeyondTheLimitOrTheDestinationAreNotWrapped) {
    const Bytes record = Pattern(kQVEnvelopeMaxRecord + 1);
    Bytes out(12000, kUntouched);
    uint32_t written = 7;
    EXPECT_EQ(envelope.QVWrapRecord(out.data(), uint32_t(out.size()), record.data(), uint32_t(record.size()), &written),
              QV_FUNCTION_FAILED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(envelope.QVGetEnvelopeSize(kQVEnvelopeMaxRecord + 1), 0u);
    EXPECT_EQ(envelope.QVWrapRecord(out.data(), 47, record.data(), 17, &written), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(envelope.QVWrapRecord(nullptr, 100, record.data(), 17, &written), QV_FUNCTION_FAILED);
    EXPECT_EQ(envelope.QVWrapRecord(out.data(), 100, nullptr, 17, &written), QV_FUNCTION_FAILED);
    EXPECT_EQ(out, Bytes(12000, kUntouched));

    // The largest template cannot go beyond its container either.
    CQVTemplateBlob blob;
    blob.QVAllocate(kQVM2MaxTemplateBytes + 1, 1);
    EXPECT_EQ(blob.QVGetBuffer(), nullptr);
}

TEST_F(RecordEnvelope, ContainerOfTheLargestTemplateRoundTrips) {
    const Bytes m2 = Pattern(kQVM2MaxTemplateBytes, 7);
    CQVTemplateBlob blob;
    blob.QVAllocate(kQVM2MaxTemplateBytes, 1);
    ASSERT_EQ(blob.QVAppendItem(kQVM2MaxTemplateBytes, QV_TEMPLATE_M2_REFERENCE, m2.data()), QV_OK);
    const Bytes enveloped = Wrap(Bytes(blob.QVGetBuffer(), blob.QVGetBuffer() + blob.QVGetUsedLength()));
    EXPECT_EQ(enveloped.size(), 11056u);

    uint32_t length = 0;
    QVStatus status = -1;
    const uint8_t* record = envelope.QVUnwrapToPointer(enveloped.data(), uint32_t(enveloped.size()), &length, &status);
    ASSERT_EQ(status, QV_OK);
    CQVTemplateBlob back;
    ASSERT_EQ(back.QVLoad(record, length), QV_OK);
    uint16_t type = 0;
    uint32_t dataLength = 0;
    const uint8_t* data = back.QVNextItem(nullptr, &type, &dataLength);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, QV_TEMPLATE_M2_REFERENCE);
    EXPECT_EQ(Bytes(data, data + dataLength), m2);
}

TEST_F(RecordEnvelope, PadBytesNeverCarryAnEarlierRecord) {
    Wrap(Bytes(64, 0xAA));
    const Bytes enveloped = Wrap(Pattern(17));
    CQVKrypto krypto;
    uint32_t keyId = Get32(enveloped, 12);
    ASSERT_EQ(krypto.QVSetKey(&keyId), QV_OK);
    Bytes body(enveloped.begin() + 32, enveloped.end());
    ASSERT_EQ(krypto.QVDecipher(body.data(), int32_t(body.size())), QV_OK);
    EXPECT_EQ(Bytes(body.begin() + 17, body.end()), Bytes(15, 0));
}

TEST_F(RecordEnvelope, EveryFlippedBitIsACorruptRecordExceptInTheMagic) {
    const Bytes enveloped = Wrap(Pattern(40));
    for (std::size_t bit = 0; bit < enveloped.size() * 8; ++bit) {
        SCOPED_TRACE(testing::Message() << "byte " << bit / 8 << " bit " << bit % 8);
        Bytes tampered = enveloped;
        tampered[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_EQ(Open(tampered), bit < 16 ? QV_RECORD_UNKNOWN_FORMAT : QV_RECORD_CORRUPT);
    }
}

TEST_F(RecordEnvelope, HostileHeadersAreRefusedBeforeAnythingIsRead) {
    const Bytes good = Wrap(Pattern(40));
    struct Case {
        const char* what;
        std::size_t field;
        uint32_t value;
        QVStatus status;
    } cases[] = {
        {"total beyond the work buffer", 4, 0x10000, QV_RECORD_UNKNOWN_FORMAT},
        {"total not the padded length plus the header", 4, 96, QV_RECORD_UNKNOWN_FORMAT},
        {"record beyond the padded length", 16, 60, QV_RECORD_UNKNOWN_FORMAT},
        {"record beyond the limit", 16, 0xFFFFFFF0, QV_RECORD_UNKNOWN_FORMAT},
        {"padded length not the record's", 20, 64, QV_RECORD_UNKNOWN_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes hostile = good;
        Forge(hostile, c.field, c.value);
        EXPECT_EQ(Open(hostile), c.status);
        EXPECT_EQ(envelope.QVCheckHeader(hostile.data(), uint32_t(hostile.size())), 1);
        EXPECT_EQ(envelope.QVGetPlainSize(hostile.data(), uint32_t(hostile.size())), 0u);
    }

    // Lengths that fit together but promise more bytes than were received.
    Bytes larger = good;
    Forge(larger, 4, 96);
    Forge(larger, 16, 64);
    Forge(larger, 20, 64);
    EXPECT_EQ(Open(larger), QV_RECORD_CORRUPT);
    EXPECT_EQ(Open(Bytes(good.begin(), good.end() - 1)), QV_RECORD_CORRUPT);
    EXPECT_EQ(Open(Bytes(good.begin(), good.begin() + 31)), QV_RECORD_UNKNOWN_FORMAT);
    EXPECT_EQ(Open(Bytes{0x10}), QV_RECORD_UNKNOWN_FORMAT);
    EXPECT_EQ(envelope.QVCheckHeader(good.data(), 31), 0);
    EXPECT_EQ(envelope.QVOpenEnvelope(nullptr, 64, nullptr, 0, nullptr), QV_FUNCTION_FAILED);
}

TEST_F(RecordEnvelope, BadMagicIsTriedAsAnOldRecordAndReportedAsTheEnvelopesFailure) {
    Bytes enveloped = Wrap(Pattern(400));
    enveloped[0] = 0x04;
    enveloped[1] = 0x10;
    EXPECT_EQ(envelope.QVCheckHeader(enveloped.data(), uint32_t(enveloped.size())), 0);
    EXPECT_EQ(Open(enveloped), QV_RECORD_UNKNOWN_FORMAT);
    uint32_t length = 9;
    QVStatus status = 0;
    EXPECT_EQ(envelope.QVUnwrapToPointer(enveloped.data(), uint32_t(enveloped.size()), &length, &status), nullptr);
    EXPECT_EQ(status, QV_RECORD_UNKNOWN_FORMAT);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(envelope.QVGetPlainSize(enveloped.data(), uint32_t(enveloped.size())), 0u);
}

TEST(Crc16Arc, CheckValueAndTheBitwiseForm) {
    const char* check = "123456789";
    EXPECT_EQ(QVCrc16Arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    const Bytes bytes = Pattern(375, 200);
    EXPECT_EQ(QVCrc16Arc(bytes.data(), bytes.size()), oldrecord::BitwiseCrc16Arc(bytes.data(), bytes.size()));
}

}  // namespace
