// Old template records: enciphered whole with Blowfish (ECB, 8-byte blocks)
// under the installation's old-record key. Inside:
//   0   u16 record type (22 small, 23 full)
//   2   u16 the same type again
//   8   u16 record length (384, 2384)
//   10  the template (348 or 2352 bytes)
//   n   u32 CRC-16/ARC of the first n bytes (n = 375, 2379)
// Bytes not named here are not examined.
#include <array>
#include <cstring>

#include "crypto/blowfish.h"
#include "envelope/crc16.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_data.h"
#include "template/le_bytes.h"

namespace {

struct OldRecordLayout {
    uint16_t type;
    uint32_t recordLength;
    uint32_t crcAt;
    uint32_t templateLength;
    uint16_t itemType;
};

constexpr std::array<OldRecordLayout, 2> kLayouts = {{
    {kQVOldSmallRecordType, kQVOldSmallRecordSize, 375, kQVVaskSmallTemplateBytes, QV_TEMPLATE_VASK_SMALL_REFERENCE},
    {kQVOldFullRecordType, kQVOldFullRecordSize, 2379, kQVVaskFullTemplateBytes, QV_TEMPLATE_VASK_FULL_REFERENCE},
}};

constexpr uint32_t kFirstBlocks = 16;
constexpr uint32_t kTemplateOffset = 10;

}  // namespace

QVStatus CQVRecordEnvelope::QVReadOldRecord(uint8_t* destination, uint32_t destinationSize,
                                            const uint8_t* oldRecord, uint32_t oldRecordSize,
                                            uint32_t* containerLength, uint32_t* oldRecordLength) {
    if (containerLength != nullptr) *containerLength = 0;
    if (oldRecordLength != nullptr) *oldRecordLength = 0;
    if (oldRecord == nullptr) return QV_FUNCTION_FAILED;
    if (oldRecordSize < kFirstBlocks) return QV_RECORD_UNKNOWN_FORMAT;
    const QVBlowfish* cipher = QVOldRecordCipher(0);
    if (cipher == nullptr) return QV_DECIPHER_FAILED;

    uint8_t first[kFirstBlocks];
    std::memcpy(first, oldRecord, sizeof first);
    if (cipher->Decipher(first, sizeof first) != QV_OK) return QV_DECIPHER_FAILED;
    const OldRecordLayout* layout = nullptr;
    for (const OldRecordLayout& candidate : kLayouts)
        if (qvle::GetU16(first) == candidate.type) layout = &candidate;
    if (layout == nullptr) return QV_RECORD_UNKNOWN_FORMAT;
    if (qvle::GetU16(first + 2) != layout->type || qvle::GetU16(first + 8) != layout->recordLength)
        return QV_RECORD_CORRUPT;
    if (oldRecordSize < layout->recordLength) return QV_RECORD_CORRUPT;

    std::array<uint8_t, kQVOldFullRecordSize> plain;
    std::memcpy(plain.data(), oldRecord, layout->recordLength);
    if (cipher->Decipher(plain.data(), static_cast<int32_t>(layout->recordLength)) != QV_OK)
        return QV_DECIPHER_FAILED;
    if (QVCrc16Arc(plain.data(), layout->crcAt) != qvle::GetU32(plain.data() + layout->crcAt))
        return QV_RECORD_CORRUPT;

    CQVTemplateBlob container;
    container.QVAllocate(layout->templateLength, 1);
    if (container.QVGetBuffer() == nullptr) return QV_OUT_OF_MEMORY;
    if (container.QVAppendItem(layout->templateLength, layout->itemType, plain.data() + kTemplateOffset) != QV_OK)
        return QV_FUNCTION_FAILED;
    const uint32_t used = container.QVGetUsedLength();
    if (destination != nullptr && destinationSize < used) return QV_BUFFER_TOO_SMALL;
    if (m_oldContainer.QVLoad(container.QVGetBuffer(), used) != QV_OK) return QV_OUT_OF_MEMORY;

    if (destination != nullptr) std::memcpy(destination, container.QVGetBuffer(), used);
    if (containerLength != nullptr) *containerLength = used;
    if (oldRecordLength != nullptr) *oldRecordLength = layout->recordLength;
    return QV_OK;
}
