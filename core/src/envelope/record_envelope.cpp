#include "core/envelope/record_envelope.h"

#include <cstring>

#include "core/ops/opsmgr.h"
#include "template/le_bytes.h"

static_assert(kQVRecordEnvelopeKeyId == kQVOpsManagerKeyId);
static_assert(kQVEnvelopeMaxSize == 11056);

namespace {

constexpr uint32_t kTotalOffset = 4;
constexpr uint32_t kMarkerOffset = 8;
constexpr uint32_t kKeyIdOffset = 12;
constexpr uint32_t kRecordOffset = 16;
constexpr uint32_t kPaddedOffset = 20;
constexpr uint32_t kHeaderCrcOffset = 24;
constexpr uint32_t kWholeCrcOffset = 28;

constexpr uint32_t RoundUp16(uint32_t n) { return (n + 15) / 16 * 16; }

uint32_t Crc(CQVCrc32& crc, const uint8_t* bytes, uint32_t length) {
    crc.Reset();
    return crc.Update(bytes, static_cast<int32_t>(length));
}

// The header CRC of a header whose CRC fields are not yet cleared.
uint32_t HeaderCrc(CQVCrc32& crc, const uint8_t* header) {
    uint8_t copy[kQVEnvelopeHeaderSize];
    std::memcpy(copy, header, sizeof copy);
    std::memset(copy + kHeaderCrcOffset, 0, 8);
    return Crc(crc, copy, sizeof copy);
}

}  // namespace

CQVRecordEnvelope::CQVRecordEnvelope(CQVKrypto* krypto)
    : m_pKrypto(krypto),
      m_keyId(kQVRecordEnvelopeKeyId),
      m_workBuffer(std::make_unique<uint8_t[]>(kQVEnvelopeMaxSize)) {
    if (m_pKrypto == nullptr) {
        m_ownKrypto = std::make_unique<CQVKrypto>();
        m_pKrypto = m_ownKrypto.get();
    }
    // A key that cannot be had now is tried again by every wrap.
    m_pKrypto->QVSetKey(&m_keyId);
}

CQVRecordEnvelope::~CQVRecordEnvelope() = default;

uint32_t CQVRecordEnvelope::QVGetWrappedSize(uint32_t recordLength) {
    const uint64_t size = (uint64_t(recordLength) + 15) / 16 * 16 + kQVEnvelopeHeaderSize;
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint32_t CQVRecordEnvelope::WholeCrc(uint32_t total) { return Crc(m_crc, m_workBuffer.get(), total); }

QVStatus CQVRecordEnvelope::QVWrapRecord(uint8_t* destination, uint32_t destinationSize, const uint8_t* record,
                                         uint32_t recordLength, uint32_t* writtenLength) {
    if (writtenLength != nullptr) *writtenLength = 0;
    if (destination == nullptr || (record == nullptr && recordLength > 0)) return QV_FUNCTION_FAILED;
    if (recordLength > kQVEnvelopeMaxRecord) return QV_FUNCTION_FAILED;
    const uint32_t padded = RoundUp16(recordLength);
    const uint32_t total = padded + kQVEnvelopeHeaderSize;
    if (destinationSize < total) return QV_BUFFER_TOO_SMALL;

    uint32_t keyId = m_keyId;
    if (m_pKrypto->QVSetKey(&keyId) != QV_OK) return QV_FUNCTION_FAILED;
    m_keyId = keyId;

    // Header and pad bytes start as zeros: the pad must never carry what an
    // earlier record left in the work buffer.
    uint8_t* work = m_workBuffer.get();
    std::memset(work, 0, total);
    qvle::PutU16(work, kQVEnvelopeMagic);
    qvle::PutU32(work + kTotalOffset, total);
    qvle::PutU16(work + kMarkerOffset, kQVEnvelopeMarker);
    qvle::PutU32(work + kKeyIdOffset, keyId);
    qvle::PutU32(work + kRecordOffset, recordLength);
    qvle::PutU32(work + kPaddedOffset, padded);
    if (recordLength > 0) std::memcpy(work + kQVEnvelopeHeaderSize, record, recordLength);

    const uint32_t headerCrc = Crc(m_crc, work, kQVEnvelopeHeaderSize);
    const uint32_t wholeCrc = WholeCrc(total);
    qvle::PutU32(work + kHeaderCrcOffset, headerCrc);
    qvle::PutU32(work + kWholeCrcOffset, wholeCrc);

    if (padded > 0 && m_pKrypto->QVEncipher(work + kQVEnvelopeHeaderSize, static_cast<int32_t>(padded)) != QV_OK)
        return QV_KRYPTO_FAILED;
    std::memcpy(destination, work, total);
    if (writtenLength != nullptr) *writtenLength = total;
    return QV_OK;
}

QVStatus CQVRecordEnvelope::CheckHeader(const uint8_t* enveloped, uint32_t envelopedLength) const {
    if (enveloped == nullptr) return QV_FUNCTION_FAILED;
    if (envelopedLength < kQVEnvelopeHeaderSize || qvle::GetU16(enveloped) != kQVEnvelopeMagic)
        return QV_RECORD_UNKNOWN_FORMAT;
    CQVCrc32 crc;
    if (HeaderCrc(crc, enveloped) != qvle::GetU32(enveloped + kHeaderCrcOffset)) return QV_RECORD_CORRUPT;
    return QV_OK;
}

int32_t CQVRecordEnvelope::QVCheckHeader(const uint8_t* enveloped, uint32_t envelopedLength) {
    return CheckHeader(enveloped, envelopedLength) == QV_OK ? 1 : 0;
}

namespace {

// The lengths of a header whose CRC holds: the CRC is no secret, so a made-up
// header can carry any lengths.
QVStatus CheckLengths(const uint8_t* header, uint32_t envelopedLength) {
    const uint32_t total = qvle::GetU32(header + kTotalOffset);
    const uint32_t record = qvle::GetU32(header + kRecordOffset);
    const uint32_t padded = qvle::GetU32(header + kPaddedOffset);
    if (record > kQVEnvelopeMaxRecord || padded != RoundUp16(record) || total != padded + kQVEnvelopeHeaderSize)
        return QV_RECORD_UNKNOWN_FORMAT;
    if (total > envelopedLength) return QV_RECORD_CORRUPT;
    return QV_OK;
}

}  // namespace

QVStatus CQVRecordEnvelope::QVUnwrapRecord(uint8_t* destination, uint32_t destinationSize, const uint8_t* enveloped,
                                           uint32_t envelopedLength, uint32_t* recordLength,
                                           const uint8_t** record) {
    if (recordLength != nullptr) *recordLength = 0;
    if (record != nullptr) *record = nullptr;
    QVStatus status = CheckHeader(enveloped, envelopedLength);
    if (status == QV_OK) status = CheckLengths(enveloped, envelopedLength);
    if (status != QV_OK) return status;
    const uint32_t total = qvle::GetU32(enveloped + kTotalOffset);
    const uint32_t length = qvle::GetU32(enveloped + kRecordOffset);
    const uint32_t padded = total - kQVEnvelopeHeaderSize;
    if (destination != nullptr && destinationSize < length) return QV_BUFFER_TOO_SMALL;

    uint8_t* work = m_workBuffer.get();
    std::memcpy(work, enveloped, total);
    const uint32_t kept = qvle::GetU32(work + kWholeCrcOffset);
    std::memset(work + kHeaderCrcOffset, 0, 8);

    uint32_t keyId = qvle::GetU32(work + kKeyIdOffset);
    if (m_pKrypto->QVSetKey(&keyId) != QV_OK) return QV_FUNCTION_FAILED;
    const bool deciphered =
        padded == 0 || m_pKrypto->QVDecipher(work + kQVEnvelopeHeaderSize, static_cast<int32_t>(padded)) == QV_OK;
    // The key object may be shared: an envelope from elsewhere must not leave
    // it on a key its owner never chose.
    if (keyId != m_keyId) {
        uint32_t own = m_keyId;
        m_pKrypto->QVSetKey(&own);
    }
    if (!deciphered) return QV_DECIPHER_FAILED;
    if (WholeCrc(total) != kept) return QV_RECORD_CORRUPT;

    if (destination != nullptr && length > 0) std::memcpy(destination, work + kQVEnvelopeHeaderSize, length);
    if (recordLength != nullptr) *recordLength = length;
    if (record != nullptr) *record = work + kQVEnvelopeHeaderSize;
    return QV_OK;
}

QVStatus CQVRecordEnvelope::QVUnwrapToBuffer(uint8_t* destination, uint32_t destinationSize,
                                             const uint8_t* enveloped, uint32_t envelopedLength, uint32_t* length) {
    if (destination == nullptr) {
        if (length != nullptr) *length = 0;
        return QV_FUNCTION_FAILED;
    }
    const QVStatus status = QVUnwrapRecord(destination, destinationSize, enveloped, envelopedLength, length, nullptr);
    if (status == QV_OK) return QV_OK;
    if (QVReadOldRecord(destination, destinationSize, enveloped, envelopedLength, length, nullptr) == QV_OK)
        return QV_OK;
    return status;
}

const uint8_t* CQVRecordEnvelope::QVUnwrapToPointer(const uint8_t* enveloped, uint32_t envelopedLength,
                                                    uint32_t* length, QVStatus* status) {
    const uint8_t* record = nullptr;
    QVStatus result = QVUnwrapRecord(nullptr, 0, enveloped, envelopedLength, length, &record);
    if (result != QV_OK && QVReadOldRecord(nullptr, 0, enveloped, envelopedLength, length, nullptr) == QV_OK) {
        result = QV_OK;
        record = m_oldContainer.QVGetBuffer();
    }
    if (status != nullptr) *status = result;
    return result == QV_OK ? record : nullptr;
}

uint32_t CQVRecordEnvelope::QVGetPlainSize(const uint8_t* enveloped, uint32_t envelopedLength) {
    if (CheckHeader(enveloped, envelopedLength) == QV_OK && CheckLengths(enveloped, envelopedLength) == QV_OK)
        return qvle::GetU32(enveloped + kRecordOffset);
    uint32_t containerLength = 0;
    if (QVReadOldRecord(nullptr, 0, enveloped, envelopedLength, &containerLength, nullptr) == QV_OK)
        return containerLength;
    return 0;
}

uint32_t CQVRecordEnvelope::QVGetEnvelopeSize(uint32_t length) {
    return length <= kQVEnvelopeMaxRecord ? QVGetWrappedSize(length) : 0;
}

QVStatus CQVRecordEnvelope::QVSeal(const uint8_t* record, uint32_t length, uint8_t* out, uint32_t outSize,
                                   uint32_t* written) {
    return QVWrapRecord(out, outSize, record, length, written);
}

QVStatus CQVRecordEnvelope::QVOpenEnvelope(const uint8_t* envelope, uint32_t length, uint8_t* out, uint32_t outSize,
                                           uint32_t* written) {
    return QVUnwrapToBuffer(out, outSize, envelope, length, written);
}
