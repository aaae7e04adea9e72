#include "core/template/template_blob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "template/le_bytes.h"

namespace {

constexpr uint32_t kIdOffset = 0;
constexpr uint32_t kUsedOffset = 4;
constexpr uint32_t kCountOffset = 8;

}  // namespace

bool QVIsSoundTemplateBlob(const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < kQVTemplateBlobHeaderSize) return false;
    if (qvle::GetU16(record + kIdOffset) != kQVTemplateBlobId) return false;
    const uint32_t used = qvle::GetU32(record + kUsedOffset);
    if (used < kQVTemplateBlobHeaderSize || used > std::min(length, kQVTemplateBlobMaxSize)) return false;
    uint32_t at = kQVTemplateBlobHeaderSize;
    for (uint32_t i = qvle::GetU16(record + kCountOffset); i > 0; --i) {
        if (used - at < kQVTemplateItemHeaderSize) return false;
        const uint32_t dataLength = qvle::GetU32(record + at + 4);
        if (dataLength > used - at - kQVTemplateItemHeaderSize) return false;
        at += kQVTemplateItemHeaderSize + dataLength;
    }
    return at == used;
}

CQVTemplateBlob::CQVTemplateBlob(const uint8_t* record, uint32_t length) { QVLoad(record, length); }

void CQVTemplateBlob::Release() {
    m_buffer.reset();
    m_capacity = 0;
    m_used = 0;
}

uint32_t CQVTemplateBlob::QVComputeSize(uint32_t dataSize, uint32_t itemCount) {
    const uint64_t size = uint64_t(dataSize) + uint64_t(itemCount) * kQVTemplateItemHeaderSize + kQVTemplateBlobHeaderSize;
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

void CQVTemplateBlob::QVAllocate(uint32_t dataSize, uint32_t itemCount) {
    Release();
    const uint32_t capacity = QVComputeSize(dataSize, itemCount);
    if (capacity > kQVTemplateBlobMaxSize) return;
    // Zeroed, so that the bytes the format leaves unset are 0.
    m_buffer.reset(new (std::nothrow) uint8_t[capacity]());
    if (!m_buffer) return;
    m_capacity = capacity;
    m_used = kQVTemplateBlobHeaderSize;
    qvle::PutU16(m_buffer.get() + kIdOffset, kQVTemplateBlobId);
    qvle::PutU32(m_buffer.get() + kUsedOffset, m_used);
}

QVStatus CQVTemplateBlob::QVLoad(const uint8_t* record, uint32_t length) {
    if (!QVIsSoundTemplateBlob(record, length)) return QV_FUNCTION_FAILED;
    const uint32_t used = qvle::GetU32(record + kUsedOffset);
    if (used > m_capacity) {
        Release();
        m_buffer.reset(new (std::nothrow) uint8_t[used]);
        if (!m_buffer) return QV_OUT_OF_MEMORY;
        m_capacity = used;
    }
    std::memcpy(m_buffer.get(), record, used);
    m_used = used;
    return QV_OK;
}

QVStatus CQVTemplateBlob::QVAppendItem(uint32_t dataLength, uint16_t itemType, const uint8_t* data) {
    if (!m_buffer || (data == nullptr && dataLength > 0)) return QV_FUNCTION_FAILED;
    if (uint64_t(m_used) + dataLength + kQVTemplateItemHeaderSize > m_capacity) return QV_FUNCTION_FAILED;
    uint8_t* item = m_buffer.get() + m_used;
    qvle::PutU16(item, itemType);
    qvle::PutU16(item + 2, 0);
    qvle::PutU32(item + 4, dataLength);
    if (dataLength > 0) std::memcpy(item + kQVTemplateItemHeaderSize, data, dataLength);
    m_used += kQVTemplateItemHeaderSize + dataLength;
    qvle::PutU16(m_buffer.get() + kCountOffset, static_cast<uint16_t>(QVGetItemCount() + 1));
    qvle::PutU32(m_buffer.get() + kUsedOffset, m_used);
    return QV_OK;
}

uint16_t CQVTemplateBlob::QVGetItemCount() const { return m_buffer ? qvle::GetU16(m_buffer.get() + kCountOffset) : 0; }

const uint8_t* CQVTemplateBlob::QVNextItem(const uint8_t* previous, uint16_t* itemType, uint32_t* dataLength) const {
    uint16_t type = 0;
    uint32_t length = 0;
    const uint8_t* found = nullptr;
    // The items are found from the start each time: a container holds a few
    // of them, and only a pointer that really is an item's data moves on.
    bool takeNext = previous == nullptr;
    uint32_t at = kQVTemplateBlobHeaderSize;
    for (uint16_t i = 0, count = QVGetItemCount(); i < count && found == nullptr; ++i) {
        const uint8_t* item = m_buffer.get() + at;
        const uint8_t* data = item + kQVTemplateItemHeaderSize;
        const uint32_t itemLength = qvle::GetU32(item + 4);
        if (takeNext) {
            found = data;
            type = qvle::GetU16(item);
            length = itemLength;
        }
        takeNext = data == previous;
        at += kQVTemplateItemHeaderSize + itemLength;
    }
    if (itemType != nullptr) *itemType = type;
    if (dataLength != nullptr) *dataLength = length;
    return found;
}
