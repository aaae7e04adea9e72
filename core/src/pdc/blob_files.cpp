// Blob files of images and templates, the combined upload file and the purge.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/etrace.h"
#include "core/krypto.h"
#include "core/pdc/pdc.h"
#include "pdc/pdc_files.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

Buffer allocate(std::size_t bytes) { return Buffer(static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1))); }

void putLE32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Purged {
    const char* file;
    bool onlyAll;
    const char* failure;  // null: deleted without a message
};

constexpr Purged kPurgeTable[] = {
    {"QVPDCLevel2File1.qvb", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 2 images blob file1!"},
    {"QVPDCLevel2File2.qvb", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 2 images blob file2!"},
    {"QVPDCLevel1File1.qvb", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 1 file 1 images blob file!"},
    {"QVPDCLevel1File2.qvb", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 1 file 2 images blob file!"},
    {"QVPDCTFile1.qvb", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 1 file 1 template blob file!"},
    {"QVPDCTFile2.qvb", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the level 1 file 2 template blob file!"},
    {"ImageInfoLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Image info log file!"},
    {"ImageInfoLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Image info log1 file!"},
    {"AGCLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AGC log file!"},
    {"AGCLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AGC log1 file!"},
    {"MatchLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the match log file!"},
    {"MatchLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the match log1 file!"},
    {"EnrollLog.txt", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Enroll log file!"},
    {"EnrollLog1.txt", true, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Enroll log1 file!"},
    {"ConfirmLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Confirm log file!"},
    {"ConfirmLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Confirm log1 file!"},
    {"AGCInfoLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AGC Info log file!"},
    {"AGCInfoLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AGC Info log1 file!"},
    {"AutoCalLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AutoCal log file!"},
    {"AutoCalLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the AutoCal log1 file!"},
    {"CompositeInfoLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Composite log file!"},
    {"CompositeInfoLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the Composite log1 file!"},
    {"SGCInfoLog.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the SGC Info log file!"},
    {"SGCInfoLog1.txt", false, "CQVOSPDC::QVPurgePDCData(): Failed to delete the SGC Info log1 file!"},
    {"RegistersLog.txt", false, nullptr},
    {"RegistersLog1.txt", false, nullptr},
};

constexpr const char* kCombinedBlobs[] = {"QVPDCLevel1File2.qvb", "QVPDCLevel1File1.qvb", "QVPDCLevel2File1.qvb",
                                          "QVPDCLevel2File2.qvb", "QVPDCTFile2.qvb",      "QVPDCTFile1.qvb"};
constexpr const char* kCombinedLogs[] = {
    "ImageInfoLog.txt", "ImageInfoLog1.txt", "AGCLog.txt",       "AGCLog1.txt",          "MatchLog.txt",
    "MatchLog1.txt",    "EnrollLog.txt",     "EnrollLog1.txt",   "ConfirmLog.txt",       "ConfirmLog1.txt",
    "AGCInfoLog.txt",   "AGCInfoLog1.txt",   "AutoCalLog.txt",   "AutoCalLog1.txt",      "CompositeInfoLog.txt",
    "CompositeInfoLog1.txt", "SGCInfoLog.txt", "SGCInfoLog1.txt", "RegistersLog.txt",    "RegistersLog1.txt"};

constexpr char kCombinedName[] = "QVPDC.qvb";

bool copyInto(const std::string& path, std::FILE* out) {
    std::FILE* in = pdcfiles::open(path, "rb");
    if (!in) return true;  // a missing file is skipped
    uint8_t chunk[65536];
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        ok = std::fwrite(chunk, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return ok;
}

}  // namespace

QVStatus CQVOSPDC::checkBlobFileSize(const std::string& file1, const std::string& file2, uint32_t halfLimit,
                                     const char* caller) {
    if (!pdcfiles::exists(file1)) return QV_OK;
    uint64_t bytes = 0;
    if (!pdcfiles::size(file1, bytes)) {
        QVPDCTraceError("CQVOSPDC::QVCheckBlobFileSize(): GetFileSize() failed!");
        QVPDCTraceError(caller);
        return QV_FUNCTION_FAILED;
    }
    if (bytes <= halfLimit) return QV_OK;
    pdcfiles::remove(file2);
    if (!pdcfiles::rename(file1, file2)) {
        QVPDCTraceError("CQVOSPDC::QVCheckBlobFileSize(): Error! Couldn't rename the blob file!");
        QVPDCTraceError(caller);
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

// Header and stored bytes go out in one write, so that another writer of the
// same file never lands between them.
QVStatus CQVOSPDC::appendItem(const std::string& file, const char* name, const uint8_t* stored,
                              uint32_t storedLength, uint32_t originalLength, uint8_t padCount) {
    std::vector<uint8_t> item(kQVBlobHeaderBytes + storedLength, 0);
    std::strncpy(reinterpret_cast<char*>(item.data()), name, kQVBlobNameBytes - 1);
    for (int i = 0; i < 4; ++i) putLE32(item.data() + 256 + 4 * i, storedLength);
    putLE32(item.data() + 272, originalLength);
    item[276] = padCount;
    std::memcpy(item.data() + kQVBlobHeaderBytes, stored, storedLength);
    std::FILE* out = pdcfiles::open(file, "ab");
    if (!out) return QV_FUNCTION_FAILED;
    const bool ok = std::fwrite(item.data(), 1, item.size(), out) == item.size();
    return std::fclose(out) == 0 && ok ? QV_OK : QV_FUNCTION_FAILED;
}

namespace {

// Compresses `length` bytes into a zeroed buffer padded to 16 and enciphers
// it; false (with `failure` set to the step) when a step fails.
struct Sealed {
    Buffer bytes;
    uint32_t length = 0;
    uint8_t pad = 0;
};

enum class SealStep { Ok, Memory, Compress, Encipher };

SealStep seal(CQVKrypto* krypto, const uint8_t* data, uint32_t length, uint32_t room, Sealed& out) {
    out.bytes = allocate(room + 16);
    if (!out.bytes) return SealStep::Memory;
    std::memset(out.bytes.get(), 0, room + 16);
    uLongf packed = room;
    if (compress2(out.bytes.get(), &packed, data, length, Z_DEFAULT_COMPRESSION) != Z_OK) return SealStep::Compress;
    out.pad = static_cast<uint8_t>((16 - packed % 16) % 16);
    out.length = static_cast<uint32_t>(packed) + out.pad;
    if (!krypto || krypto->QVEncipher(out.bytes.get(), static_cast<int32_t>(out.length)) != QV_OK)
        return SealStep::Encipher;
    return SealStep::Ok;
}

}  // namespace

// A failure to encipher is reported as a failure: an item that was not
// stored is not a success.
QVStatus CQVOSPDC::QVAddImageItemToBlobFile(const QVImageItem& item, const char* name, bool levelOne) {
    const std::string file1 = m_directory + (levelOne ? "QVPDCLevel1File1.qvb" : "QVPDCLevel2File1.qvb");
    const std::string file2 = m_directory + (levelOne ? "QVPDCLevel1File2.qvb" : "QVPDCLevel2File2.qvb");
    if (checkBlobFileSize(file1, file2, (levelOne ? m_maxLevelOne : m_maxLevelTwo) / 2,
                          "CQVOSPDC::QVAddImageItemToBlobFile(): QVCheckBlobFileSize() failed!") != QV_OK)
        return QV_FUNCTION_FAILED;
    Sealed sealed;
    switch (seal(m_krypto, reinterpret_cast<const uint8_t*>(&item), sizeof item, kQVImageCompressBytes, sealed)) {
        case SealStep::Memory:
            QVPDCTraceError("CQVOSPDC::QVAddImageItemToBlobFile(): Out of memory!");
            return QV_FUNCTION_FAILED;
        case SealStep::Compress:
            QVPDCTraceError("CQVOSPDC::QVAddImageItemToBlobFile(): Failed to compress the image item struct!");
            return QV_FUNCTION_FAILED;
        case SealStep::Encipher: return QV_FUNCTION_FAILED;
        case SealStep::Ok: break;
    }
    if (appendItem(file1, name, sealed.bytes.get(), sealed.length, sizeof item, sealed.pad) != QV_OK) {
        QVPDCTraceError("CQVOSPDC::QVAddImageItemToBlobFile(): Failed to open the blob file!");
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

QVStatus CQVOSPDC::QVAddTemplateDataToBlobFile(const char* name, const uint8_t* buffer, uint32_t length) {
    if (!buffer || !name || length == 0 || length > kQVMaxTemplateBytes) return QV_FUNCTION_FAILED;
    if (checkBlobFileSize(m_directory + "QVPDCTFile1.qvb", m_directory + "QVPDCTFile2.qvb", m_maxTemplates / 2,
                          "CQVOSPDC::QVAddTemplateDataToBlobFile(): QVCheckBlobFileSize() failed!") != QV_OK)
        return QV_FUNCTION_FAILED;
    Sealed sealed;
    // length + length / 4 is short of zlib's bound for tiny inputs.
    const uint32_t room = static_cast<uint32_t>(compressBound(length));
    switch (seal(m_krypto, buffer, length, room, sealed)) {
        case SealStep::Memory:
            QVPDCTraceError("CQVOSPDC::QVAddTemplateDataToBlobFile(): Out of memory!");
            return QV_FUNCTION_FAILED;
        case SealStep::Compress:
            QVPDCTraceError("CQVOSPDC::QVAddTemplateDataToBlobFile(): Failed to compress the template!");
            return QV_FUNCTION_FAILED;
        case SealStep::Encipher: return QV_FUNCTION_FAILED;
        case SealStep::Ok: break;
    }
    if (appendItem(m_directory + "QVPDCTFile1.qvb", name, sealed.bytes.get(), sealed.length, length, sealed.pad) !=
        QV_OK) {
        QVPDCTraceError("CQVOSPDC::QVAddTemplateDataToBlobFile(): Failed to open the blob file!");
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

// The log's lines unscrambled, each with CR LF in place of its NUL, as one
// compressed text item. The output holds every byte of the log plus one per
// NUL, however short its lines are.
QVStatus CQVOSPDC::addTextLog(const char* log, std::FILE* out) {
    const std::string path = m_directory + log;
    if (!pdcfiles::exists(path)) return QV_OK;
    uint64_t bytes = 0;
    if (!pdcfiles::size(path, bytes) || bytes > 4 * uint64_t{kQVTextLogLimit}) {
        QVPDCTraceError("CQVOSPDC::QVAddTextLogFileToBlobFile(): GetFileSize() failed!");
        return QV_FUNCTION_FAILED;
    }
    std::vector<char> text(bytes + 1, 0);
    std::FILE* in = pdcfiles::open(path, "rb");
    if (!in) return QV_FUNCTION_FAILED;
    const std::size_t got = std::fread(text.data(), 1, bytes, in);
    std::fclose(in);
    text[got] = 0;

    std::string plain;
    plain.reserve(got + got / 8 + 2);
    for (std::size_t at = 0; at < got;) {
        const std::size_t end = std::min<std::size_t>(got, at + std::strlen(text.data() + at));
        text[end] = 0;
        if (m_krypto) m_krypto->QVScrambleText(text.data() + at);
        plain.append(text.data() + at, end - at);
        plain += "\r\n";
        at = end + 1;
    }
    uLongf packed = compressBound(plain.size());
    Buffer stored = allocate(packed);
    if (!stored) {
        QVPDCTraceError("CQVOSPDC::QVAddTextLogFileToBlobFile(): Out of memory!");
        return QV_FUNCTION_FAILED;
    }
    if (compress2(stored.get(), &packed, reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return QV_FUNCTION_FAILED;
    uint8_t header[kQVBlobHeaderBytes] = {};
    std::strncpy(reinterpret_cast<char*>(header), log, kQVBlobNameBytes - 1);
    for (int i = 0; i < 4; ++i) putLE32(header + 256 + 4 * i, static_cast<uint32_t>(packed));
    putLE32(header + 272, static_cast<uint32_t>(plain.size()));
    const bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
                    std::fwrite(stored.get(), 1, packed, out) == packed;
    return ok ? QV_OK : QV_FUNCTION_FAILED;
}

// The combined file is written beside its final name and renamed over it once
// complete, so an upload never picks up half a file.
QVStatus CQVOSPDC::QVCreateFullBlobFile(const char* directory) {
    if (m_directory.empty()) {
        QVPDCTraceError("CQVOSPDC::QVCreateFullBlobFile(): PDC disabled! returning FALSE.");
        return QV_FUNCTION_FAILED;
    }
    const std::string target = pdcfiles::withSeparator(directory ? std::string(directory) : std::string()) +
                               kCombinedName;
    const std::string temporary = target + ".part";
    std::FILE* out = pdcfiles::open(temporary, "wb");
    if (!out) {
        QVPDCTraceError("CQVOSPDC::QVCreateFullBlobFile(): Failed to open the PDC file!");
        return QV_FUNCTION_FAILED;
    }
    bool ok = true;
    for (const char* blob : kCombinedBlobs) ok = copyInto(m_directory + blob, out) && ok;
    for (const char* log : kCombinedLogs) ok = addTextLog(log, out) == QV_OK && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || !pdcfiles::rename(temporary, target)) {
        pdcfiles::remove(temporary);
        QVPDCTraceError("CQVOSPDC::QVCreateFullBlobFile(): Failed to open the PDC file!");
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

QVStatus CQVOSPDC::QVPurgePDCData(uintptr_t all) {
    if (m_directory.empty()) return QV_FUNCTION_FAILED;
    for (const Purged& row : kPurgeTable) {
        if (row.onlyAll && !all) continue;
        if (!pdcfiles::remove(m_directory + row.file) && row.failure) QVPDCTraceError(row.failure);
    }
    return QV_OK;
}
