// A template as a client or a file hands it over: opened as an envelope (or
// an old record) under the fixed test key file, and the same bytes taken as a
// template container. A failure leaves the destination untouched; what opens
// seals and opens again to the same record; a container that loads walks
// within its used length, item by item.
#include <cstring>
#include <vector>

#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "fuzz_support.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

void CheckContainer(const uint8_t* record, uint32_t length) {
    CQVTemplateBlob blob;
    const QVStatus status = blob.QVLoad(record, length);
    FUZZ_CHECK(status == QV_OK || status == QV_FUNCTION_FAILED);
    FUZZ_CHECK((status == QV_OK) == QVIsSoundTemplateBlob(record, length));
    if (status != QV_OK) return;
    FUZZ_CHECK(blob.QVGetUsedLength() <= length && blob.QVGetUsedLength() <= kQVTemplateBlobMaxSize);
    const uint8_t* begin = blob.QVGetBuffer();
    uint32_t items = 0, bytes = kQVTemplateBlobHeaderSize;
    uint16_t type = 0;
    uint32_t dataLength = 0;
    for (const uint8_t* data = blob.QVNextItem(nullptr, &type, &dataLength); data != nullptr;
         data = blob.QVNextItem(data, &type, &dataLength)) {
        FUZZ_CHECK(data >= begin + bytes && data + dataLength <= begin + blob.QVGetUsedLength());
        ++items;
        bytes += kQVTemplateItemHeaderSize + dataLength;
    }
    FUZZ_CHECK(items == blob.QVGetItemCount());
    FUZZ_CHECK(bytes == blob.QVGetUsedLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CQVRecordEnvelope envelope(nullptr);
    if (size > UINT32_MAX) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    CheckContainer(data, length);

    std::vector<uint8_t> out(kQVEnvelopeMaxRecord + 1, kUntouched);
    uint32_t opened = 0;
    const QVStatus status = envelope.QVOpenEnvelope(data, length, out.data(), kQVEnvelopeMaxRecord, &opened);
    if (status != QV_OK) {
        FUZZ_CHECK(status == QV_RECORD_UNKNOWN_FORMAT || status == QV_RECORD_CORRUPT || status == QV_DECIPHER_FAILED);
        for (uint8_t b : out) FUZZ_CHECK(b == kUntouched);
        return 0;
    }
    FUZZ_CHECK(opened <= kQVEnvelopeMaxRecord && out[kQVEnvelopeMaxRecord] == kUntouched);
    // An old record that also starts with a sound envelope header is sized by
    // its header.
    FUZZ_CHECK(envelope.QVGetPlainSize(data, length) == opened || envelope.QVCheckHeader(data, length) == 1);
    CheckContainer(out.data(), opened);

    std::vector<uint8_t> sealed(CQVRecordEnvelope::QVGetWrappedSize(opened));
    uint32_t written = 0;
    FUZZ_CHECK(envelope.QVSeal(out.data(), opened, sealed.data(), uint32_t(sealed.size()), &written) == QV_OK);
    FUZZ_CHECK(written == sealed.size());
    std::vector<uint8_t> again(opened + 1);
    uint32_t reopened = 0;
    FUZZ_CHECK(envelope.QVOpenEnvelope(sealed.data(), written, again.data(), opened, &reopened) == QV_OK);
    FUZZ_CHECK(reopened == opened && std::memcmp(again.data(), out.data(), opened) == 0);
    return 0;
}
