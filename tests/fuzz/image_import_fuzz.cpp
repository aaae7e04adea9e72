// An exported image item as a file or a peer hands it over, imported with the
// fixed test key file. The first input byte holds the mode (bit 0:
// enciphering on, bit 1: the pixel mark is required); the rest, cut or padded
// with zeros to the fixed export size, is the exported form.
#include <array>
#include <cstring>
#include <vector>

#include "core/imageitem/image_export.h"
#include "core/imageitem/image_item.h"
#include "core/krypto.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<uint8_t, 32> kOverrideKey = {7, 1, 4, 9, 2, 8, 5, 3, 6, 0, 11, 13, 17, 19, 23, 29,
                                                  31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101};
constexpr uint8_t kUntouched = 0xEE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool encipher = data[0] & 1, checkMark = data[0] & 2;
    if (encipher) {
        FUZZ_CHECK(QVSetOverrideKey(kOverrideKey.data()) == QV_OK);
    } else {
        QVClearOverrideKey();
    }
    static CQVImportExportImageItem porter(nullptr);

    std::vector<uint8_t> exported(kQVImageExportSize, 0);
    std::memcpy(exported.data(), data + 1, std::min(size - 1, exported.size()));

    std::vector<uint8_t> item(kQVImageItemSize, kUntouched);
    const QVStatus status = porter.QVImportImageItem(item.data(), exported.data(), checkMark);
    if (status != QV_OK) {
        for (uint8_t b : item) FUZZ_CHECK(b == kUntouched);
        return 0;
    }
    FUZZ_CHECK(QVIsImageItemSound(item.data()));
    const size_t pixels = QVImagePixelCount(item.data());
    FUZZ_CHECK(pixels >= kQVImageMinPixels && pixels <= kQVImageMaxPixels);

    // The pixels alone come out of the same form, into a buffer of exactly
    // their size; one byte less is refused.
    std::vector<uint8_t> copied(pixels);
    FUZZ_CHECK(porter.QVCopyImportedPixels(copied.data(), exported.data(), uint32_t(pixels)) == QV_OK);
    FUZZ_CHECK(porter.QVCopyImportedPixels(copied.data(), exported.data(), uint32_t(pixels - 1)) ==
               QV_BUFFER_TOO_SMALL);

    // Exported again it imports to the same item; only the type of a raw
    // item changes on the way.
    std::vector<uint8_t> again(kQVImageExportSize);
    std::vector<uint8_t> item2(kQVImageItemSize, kUntouched);
    FUZZ_CHECK(porter.QVExportImageItem(again.data(), item.data(), false, uint32_t(again.size()), nullptr) == QV_OK);
    FUZZ_CHECK(porter.QVImportImageItem(item2.data(), again.data(), false) == QV_OK);
    FUZZ_CHECK(std::memcmp(item2.data(), item.data(), 8) == 0);
    FUZZ_CHECK(std::memcmp(item2.data() + 10, item.data() + 10, kQVImageItemSize - 10) == 0);
    return 0;
}
