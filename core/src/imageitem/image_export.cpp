#include "core/imageitem/image_export.h"

#include <cstring>

#include "core/etrace.h"
#include "crypto/keyfile.h"
#include "image_mark.h"

namespace {

constexpr std::size_t kTypeAt = offsetof(QVImageItem, itemType);
constexpr std::size_t kCrcAt = offsetof(QVImageItem, crc);
constexpr std::size_t kEncipheredBytes = kQVImageExportSize - kQVImageExportClearBytes;
static_assert(kEncipheredBytes % kQVAesBlock == 0);
static_assert(kQVImageExportSize - kQVImageItemSize == 10);

int16_t ItemType(const uint8_t* item) {
    int16_t type;
    std::memcpy(&type, item + kTypeAt, sizeof type);
    return type;
}

void SetItemType(uint8_t* item, int16_t type) { std::memcpy(item + kTypeAt, &type, sizeof type); }

uint32_t ItemCrc(const uint8_t* item) {
    uint32_t crc;
    std::memcpy(&crc, item + kCrcAt, sizeof crc);
    return crc;
}

void SetItemCrc(uint8_t* item, uint32_t crc) { std::memcpy(item + kCrcAt, &crc, sizeof crc); }

uint16_t Columns(const uint8_t* item) {
    uint16_t v;
    std::memcpy(&v, item + offsetof(QVImageItem, columns), sizeof v);
    return v;
}

uint16_t Rows(const uint8_t* item) {
    uint16_t v;
    std::memcpy(&v, item + offsetof(QVImageItem, rows), sizeof v);
    return v;
}

}  // namespace

uint32_t QVGetImageItemExportSize() { return kQVImageExportSize; }

CQVImportExportImageItem::CQVImportExportImageItem(CQVKrypto* krypto)
    : m_workBuffer(std::make_unique<uint8_t[]>(kQVImageExportSize)),
      m_pKrypto(krypto),
      m_ownsKrypto(krypto == nullptr),
      m_keyId(kQVImageExporterKeyId) {
    if (m_ownsKrypto) {
        m_pKrypto = new CQVKrypto();
        // A key that cannot be had now leaves the object without one; items
        // are enciphered with the override pair, which does not depend on it.
        m_pKrypto->QVSetKey(&m_keyId);
    }
}

CQVImportExportImageItem::~CQVImportExportImageItem() {
    if (m_ownsKrypto) delete m_pKrypto;
}

void CQVImportExportImageItem::QVGetItemXYSizes(uint16_t* width, uint16_t* height, const uint8_t* item) const {
    const uint16_t w = item != nullptr ? Columns(item) : kQVImageMaxSide;
    const uint16_t h = item != nullptr ? Rows(item) : kQVImageMaxSide;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

bool CQVImportExportImageItem::QVIsEncipheringOn() const { return QVIsOverrideKeySet(); }

QVStatus CQVImportExportImageItem::QVExportImageItem(uint8_t* destination, uint8_t* item, bool mark,
                                                     uint32_t destinationSize, uint32_t* outLength) {
    if (destination == nullptr || item == nullptr) return QV_FUNCTION_FAILED;
    if (destinationSize != 0 && destinationSize < kQVImageExportSize) return QV_BUFFER_TOO_SMALL;
    if (!QVIsImageItemSound(item)) return QV_BAD_ITEM_TYPE;
    if (mark) {
        uint32_t value = 0;
        if (!ComputeMark(item, value)) return QV_KRYPTO_FAILED;
        imagemark::Write(item + kQVImagePixelOffset, QVImagePixelCount(item), value);
    }
    if (const QVStatus status = QVExportItem(item); status != QV_OK) return status;
    std::memcpy(destination, m_workBuffer.get(), kQVImageExportSize);
    if (outLength != nullptr) *outLength = kQVImageExportSize;
    return QV_OK;
}

QVStatus CQVImportExportImageItem::QVExportItem(const uint8_t* item) {
    uint8_t* work = m_workBuffer.get();
    const bool encipher = QVIsEncipheringOn();
    std::memcpy(work, item, kQVImageItemSize);
    std::memset(work + kQVImageItemSize, 0, kQVImageExportSize - kQVImageItemSize);
    SetItemType(work, encipher ? QV_ITEM_EXPORTED_ENCIPHERED : QV_ITEM_EXPORTED_PLAIN);
    SetItemCrc(work, 0);
    m_crc.Reset();
    SetItemCrc(work, m_crc.Update(work, kQVImageItemSize));
    if (encipher &&
        m_pKrypto->QVEncipherItem(work + kQVImageExportClearBytes, static_cast<int32_t>(kEncipheredBytes)) != QV_OK)
        return QV_KRYPTO_FAILED;
    return QV_OK;
}

QVStatus CQVImportExportImageItem::QVImportItem(const uint8_t* exported) {
    if (exported == nullptr || m_pKrypto == nullptr || !m_workBuffer) return QV_FUNCTION_FAILED;
    // The first ten bytes are clear in every form: the geometry is checked
    // before anything is copied or deciphered.
    if (!QVIsImageItemSound(exported)) return QV_BAD_ITEM_TYPE;
    uint8_t* work = m_workBuffer.get();
    const int16_t type = ItemType(exported);
    switch (type) {
        case QV_ITEM_RAW:
            if (ItemCrc(exported) != 0) return QV_ITEM_NOT_IMPORTABLE;
            std::memcpy(work, exported, kQVImageItemSize);
            return QV_OK;
        case QV_ITEM_EXPORTED_PLAIN:
        case QV_ITEM_EXPORTED_ENCIPHERED:
            if ((type == QV_ITEM_EXPORTED_ENCIPHERED) != QVIsEncipheringOn()) return QV_WRONG_CIPHER_MODE;
            break;
        default:
            return QV_BAD_ITEM_TYPE;
    }
    std::memcpy(work, exported, kQVImageExportSize);
    if (type == QV_ITEM_EXPORTED_ENCIPHERED &&
        m_pKrypto->QVDecipherItem(work + kQVImageExportClearBytes, static_cast<int32_t>(kEncipheredBytes)) != QV_OK)
        return QV_KRYPTO_FAILED;
    const uint32_t stored = ItemCrc(work);
    SetItemCrc(work, 0);
    m_crc.Reset();
    return m_crc.Update(work, kQVImageItemSize) == stored ? QV_OK : QV_ITEM_NOT_IMPORTABLE;
}

QVStatus CQVImportExportImageItem::QVImportImageItem(uint8_t* destination, const uint8_t* exported, bool checkMark) {
    if (destination == nullptr || exported == nullptr) return QV_FUNCTION_FAILED;
    if (const QVStatus status = QVImportItem(exported); status != QV_OK) return status;
    const uint8_t* work = m_workBuffer.get();
    // A raw item never passed through an export, so it cannot carry a mark
    // that this installation made.
    if (checkMark && (ItemType(work) == QV_ITEM_RAW || QVCheckWatermark(work) != 1)) return QV_ITEM_NOT_IMPORTABLE;
    std::memcpy(destination, work, kQVImageItemSize);
    return QV_OK;
}

QVStatus CQVImportExportImageItem::QVCopyImportedPixels(uint8_t* destination, const uint8_t* exported,
                                                        uint32_t destinationSize) {
    if (destination == nullptr || exported == nullptr || m_pKrypto == nullptr) return QV_FUNCTION_FAILED;
    if (const QVStatus status = QVImportItem(exported); status != QV_OK) return status;
    uint8_t* pixels = m_workBuffer.get() + kQVImagePixelOffset;
    const std::size_t count = QVImagePixelCount(m_workBuffer.get());
    if (QVIsEncipheringOn()) {
        if (const QVStatus status = m_pKrypto->QVModulatePixels(pixels, static_cast<int32_t>(count)); status != QV_OK)
            return status;
    }
    if (destinationSize != 0 && destinationSize < count) return QV_BUFFER_TOO_SMALL;
    std::memcpy(destination, pixels, count);
    return QV_OK;
}

bool CQVImportExportImageItem::ComputeMark(const uint8_t* item, uint32_t& mark) {
    if (!m_markKey) {
        const QVKeyMaterial* keys = QVInstallationKeys();
        if (keys == nullptr) return false;
        m_markKey = QVAes256Key::Make(QVAes256Key::Direction::Encipher, keys->markKey);
        if (!m_markKey) return false;
    }
    return imagemark::Compute(*m_markKey, Columns(item), Rows(item), item + kQVImagePixelOffset, mark);
}

uint32_t CQVImportExportImageItem::QVEmbedWatermark(uint8_t* item) {
    uint32_t mark = 0;
    if (!QVIsImageItemSound(item) || !ComputeMark(item, mark)) return 0;
    imagemark::Write(item + kQVImagePixelOffset, QVImagePixelCount(item), mark);
    return mark;
}

int32_t CQVImportExportImageItem::QVCheckWatermark(const uint8_t* item) {
    uint32_t mark = 0;
    const bool ok = QVIsImageItemSound(item) && ComputeMark(item, mark) &&
                    imagemark::Read(item + kQVImagePixelOffset, QVImagePixelCount(item)) == mark;
    if (CQVETrace* trace = QVGetETrace()) {
        trace->QVETrace(QV_TRACE_OPS_MGR, QV_TRACE_STATE,
                        ok ? "CQVImportExportImageItem:: Image is OK to be imported."
                           : "CQVImportExportImageItem:: Image can NOT be imported.");
    }
    return ok ? 1 : 0;
}
