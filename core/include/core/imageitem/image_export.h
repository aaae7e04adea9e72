#pragma once
// Export and import of image items. The exported form (18090 bytes) keeps the
// item's first ten bytes in clear (pixel offset, columns, rows, item type),
// then the rest of the item with its CRC-32 filled, then ten zero bytes; with
// enciphering on (the override key pair is set) bytes 10-18089 are enciphered
// with the item key.
//
// An export may also mark the pixels: a 32-bit AES-CMAC, under the
// installation's image-mark key, of the geometry and the pixels, written two
// bits at a time into the low bits of the last 16 pixels. Imports for template
// building require it, so only images that this installation exported become
// templates.
//
// Decisions:
// - The pixel mark is an AES-CMAC, not a plain CRC-32 of the pixels: any
//   client can compute a CRC, so it would let a fabricated image become a
//   template. The CMAC takes the same 32 bits in the same 16 pixels, so the
//   format is unchanged, but only a holder of the mark key (this
//   installation's key file) can make a valid one.
// - For the same reason an import that checks the mark refuses raw items,
//   which never passed through an export.
//
// One object is used by one thread at a time (its work buffer is shared by all
// operations). Every failure leaves the destination untouched; a failed export
// may already have marked the caller's item.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/aes.h"
#include "core/crc32.h"
#include "core/imageitem/image_item.h"
#include "core/krypto.h"
#include "core/status.h"

inline constexpr std::size_t kQVImageExportSize = 18090;
inline constexpr std::size_t kQVImageExportClearBytes = 10;
// The key id the exporter selects when it makes its own key object.
inline constexpr uint32_t kQVImageExporterKeyId = 0x2B7D1A64;

uint32_t QVGetImageItemExportSize();

class CQVImportExportImageItem {
public:
    // With a key object, works with it (the caller keeps it alive); with
    // NULL, makes one of its own keyed with kQVImageExporterKeyId.
    explicit CQVImportExportImageItem(CQVKrypto* krypto);
    ~CQVImportExportImageItem();
    CQVImportExportImageItem(const CQVImportExportImageItem&) = delete;
    CQVImportExportImageItem& operator=(const CQVImportExportImageItem&) = delete;

    uint32_t QVGetExportSize() const { return kQVImageExportSize; }
    // The item's column and row counts; a NULL item gives 128 and 128.
    void QVGetItemXYSizes(uint16_t* width, uint16_t* height, const uint8_t* item) const;

    // destinationSize 0 means "large enough"; outLength may be NULL.
    // 0; QV_FUNCTION_FAILED, QV_BUFFER_TOO_SMALL, QV_BAD_ITEM_TYPE,
    // QV_KRYPTO_FAILED.
    QVStatus QVExportImageItem(uint8_t* destination, uint8_t* item, bool mark, uint32_t destinationSize,
                               uint32_t* outLength);
    // destination holds 18080 bytes; with checkMark set the item must carry
    // this installation's mark (a raw item never does). 0; QV_FUNCTION_FAILED,
    // QV_BAD_ITEM_TYPE, QV_WRONG_CIPHER_MODE, QV_ITEM_NOT_IMPORTABLE,
    // QV_KRYPTO_FAILED.
    QVStatus QVImportImageItem(uint8_t* destination, const uint8_t* exported, bool checkMark);
    // Copies the pixels of the imported item (rows x columns bytes); with
    // enciphering on their low two bits are noise.
    QVStatus QVCopyImportedPixels(uint8_t* destination, const uint8_t* exported, uint32_t destinationSize);

    // Writes the pixel mark into a sound item and returns it.
    uint32_t QVEmbedWatermark(uint8_t* item);
    // 1 when a sound item carries a valid mark, else 0.
    int32_t QVCheckWatermark(const uint8_t* item);

private:
    QVStatus QVExportItem(const uint8_t* item);
    QVStatus QVImportItem(const uint8_t* exported);
    bool QVIsEncipheringOn() const;
    bool ComputeMark(const uint8_t* item, uint32_t& mark);

    std::unique_ptr<uint8_t[]> m_workBuffer;
    CQVKrypto* m_pKrypto;
    bool m_ownsKrypto;
    uint32_t m_keyId;
    CQVCrc32 m_crc;
    std::unique_ptr<QVAes256Key> m_markKey;
};
