// A template record as a client hands it to the database, under the fixed
// test key file. Byte 0 picks the import (bit 0: overwrite, bit 1: into the
// finger that is already enrolled rather than a new one); the rest is the
// record. It is imported into a database that holds one enrolled finger and
// loaded as the one caller template of a verify database. An import that
// fails changes no byte of the heap; one that works stores exactly the
// templates the record opens to; the verify database takes the record
// exactly when the import does.
#include <memory>
#include <utility>
#include <vector>

#include "core/database/database.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Templates = std::vector<std::pair<uint16_t, Bytes>>;

constexpr char16_t kUser[] = u"alice";
constexpr uint16_t kEnrolled = 1, kNew = 2;

Templates Items(const uint8_t* record, uint32_t length) {
    CQVTemplateBlob blob;
    Templates items;
    if (blob.QVLoad(record, length) != QV_OK) return items;
    uint16_t type = 0;
    uint32_t n = 0;
    for (const uint8_t* data = blob.QVNextItem(nullptr, &type, &n); data; data = blob.QVNextItem(data, &type, &n))
        items.emplace_back(type, Bytes(data, data + n));
    return items;
}

Templates Exported(CQVDatabase& db, const char16_t* user, uint16_t finger, CQVRecordEnvelope& envelope) {
    Bytes out(kQVEnvelopeMaxSize);
    uint32_t written = 0;
    FUZZ_CHECK(db.QVExportTemplates(user, finger, out.data(), uint32_t(out.size()), &written) == QV_OK);
    uint32_t length = 0;
    const uint8_t* record = nullptr;
    FUZZ_CHECK(envelope.QVUnwrapRecord(nullptr, 0, out.data(), written, &length, &record) == QV_OK);
    return Items(record, length);
}

// A memory-only database with one finger enrolled.
std::unique_ptr<CQVDatabase> Enrolled() {
    auto db = std::make_unique<CQVDatabase>();
    FUZZ_CHECK(db->QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0) == QV_OK);
    const Bytes small(348, 0x42);
    FUZZ_CHECK(db->QVStoreTemplate(kUser, kEnrolled, 256, small.data(), uint32_t(small.size()), true) == QV_OK);
    return db;
}

Bytes HeapImage(CQVDatabase& db) {
    const uint8_t* base = db.QVHeap()->LMBase();
    return Bytes(base, base + db.QVHeap()->LMTotalSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4 * kQVEnvelopeMaxSize) return 0;
    static CQVRecordEnvelope envelope(nullptr);
    static std::unique_ptr<CQVDatabase> db = Enrolled();
    const bool overwrite = data[0] & 1;
    const uint16_t finger = data[0] & 2 ? kEnrolled : kNew;
    const uint8_t* record = data + 1;
    const auto length = uint32_t(size - 1);

    const Bytes before = HeapImage(*db);
    const QVStatus imported = db->QVImportTemplates(kUser, finger, record, length, overwrite);
    FUZZ_CHECK(imported == QV_OK || imported == QV_DB_FINGER_ALREADY_ENROLLED || imported == QV_FUNCTION_FAILED ||
               imported == QV_RECORD_CORRUPT || imported == QV_RECORD_UNKNOWN_FORMAT ||
               imported == QV_DECIPHER_FAILED);
    FUZZ_CHECK(imported != QV_DB_FINGER_ALREADY_ENROLLED || (finger == kEnrolled && !overwrite));
    if (imported != QV_OK) {
        FUZZ_CHECK(HeapImage(*db) == before);
    } else {
        uint32_t opened = 0;
        QVStatus status = QV_OK;
        const uint8_t* plain = envelope.QVUnwrapToPointer(record, length, &opened, &status);
        FUZZ_CHECK(plain != nullptr);
        const Templates expected = Items(plain, opened);
        FUZZ_CHECK(!expected.empty() && Exported(*db, kUser, finger, envelope) == expected);
        db = Enrolled();
    }

    const uint8_t* records[] = {record};
    const uint32_t lengths[] = {length};
    static CQVDatabase verify;
    const QVStatus loaded = verify.QVLoadTemplates(records, 1, nullptr, lengths);
    FUZZ_CHECK(loaded == (imported == QV_DB_FINGER_ALREADY_ENROLLED ? QVStatus(QV_OK) : imported));
    FUZZ_CHECK(verify.QVIsOpen() == (loaded == QV_OK));
    if (loaded == QV_OK) {
        FUZZ_CHECK(verify.QVGetUserCount() == 1);
        verify.QVClose();
    }
    return 0;
}
