#pragma once
// The data-collection object of the operations manager: the transaction id
// (TID) that names every transaction, the scrambled text logs and their
// rotation by size, the blob files of images and templates, the combined
// upload file, the purge and the extractor.
//
// Contract: every call comes from the operations thread (the extractor also
// from a tool). The key object is the manager's and outlives this object.
// Every failure is traced (module "Ops Mgr") and returned as -127; nothing
// already written is removed by a failure.
//
// Paths are the stack's 8-bit (UTF-8) Windows-form or native paths; the
// directory of the settings ends in a separator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/ops/ops_parts.h"
#include "core/ops_records.h"

class CQVKrypto;

inline constexpr std::size_t kQVTidChars = 12;
inline constexpr std::size_t kQVBlobNameBytes = 256;
inline constexpr std::size_t kQVBlobHeaderBytes = 280;
inline constexpr uint32_t kQVTextLogLimit = 5120000;
inline constexpr uint32_t kQVAutoCalLogLimit = 1048576;
// A compressed image item fits in this much (the zlib bound of 18080 bytes).
inline constexpr uint32_t kQVImageCompressBytes = 22600;
// The stored form of a template (descriptor and data) is at most this long.
inline constexpr uint32_t kQVTemplateDataHeaderBytes = 20;
inline constexpr uint32_t kQVMaxTemplateBytes = 11020;

// One item header of a blob file, little-endian on disk.
struct QVBlobItemHeader {
    char name[kQVBlobNameBytes];
    uint32_t storedLength[4];  // four copies that must agree
    uint32_t originalLength;
    uint8_t padCount;          // 0-15
    uint8_t zero[3];
};
static_assert(sizeof(QVBlobItemHeader) == kQVBlobHeaderBytes);
static_assert(offsetof(QVBlobItemHeader, originalLength) == 272);

// The core record of an image-info line.
struct QVPDCCore {
    int32_t x;
    int32_t y;
    int32_t coreClass;  // 0 OK, 1 LO, 2 HI, else NO
};

// The composite record of a composite-info line.
struct QVPDCComposite {
    int32_t nodesAdded;
    int32_t nodesReplaced;
    int32_t segments;
    int32_t area;
};

// What an enrolment leaves for its log line and, when it is good, for the
// template blob file.
struct QVPDCEnrollRecord {
    uint16_t view;
    uint16_t frame;
    const char* userId;  // 8-bit
    uint16_t finger;
    uint16_t imageQuality;
    uint16_t imageContent;
    uint32_t good;
    uint32_t templateType;
    // The 20-byte stored descriptor (its data-pointer field already zero)
    // and the template bytes.
    const uint8_t* descriptor;
    const uint8_t* templateBytes;
    uint32_t templateLength;
};

// Data-collection levels.
enum : uint32_t { QV_PDC_OFF = 0, QV_PDC_ENROLL = 1, QV_PDC_ALL = 2 };

class CQVOSPDC final : public CQVBasePDC {
public:
    explicit CQVOSPDC(CQVKrypto* krypto);

    void QVSetPDCParams(const QVPDCParams& params) override;
    QVStatus QVPurgePDCData(uintptr_t all) override;
    QVStatus QVCreateFullBlobFile(const char* directory) override;
    void QVConfirmResults(QVPDCConfirmRecord* record) override;

    const char* QVGetTID(bool makeNew) override;
    // 1 nothing to do or rotated, 0 failure.
    int32_t QVCheckPDCFileSize(uint32_t limit, const std::string& path);

    void QVLogImageInfo(const QVImageItem& item, uint16_t view, uint16_t frame, const IQVImageSegmenter* segmenter,
                        const char* operation, const char16_t* result, const QVImageQuality& quality,
                        const QVPDCCore& core) override;
    void QVLogMatch(uint16_t view, uint16_t frame, bool matched, const char* userId, uint16_t finger, float score,
                    float requiredScore, const QVImageQuality& quality);
    void QVLogCompositeInfo(const char* tid, uint16_t view, uint16_t frame, const char* operation, const char* userId,
                            uint16_t finger, const QVPDCComposite& composite);
    void QVLogEnroll(const QVPDCEnrollRecord& record);
    // At the end of a match: with the confirm switch off the confirm line is
    // written at once and null returned; with it on, a malloc'ed record for
    // the client, which comes back through QVConfirmResults.
    QVPDCConfirmRecord* QVMatchDone(bool matched, const char* userId, uint16_t finger);
    void QVLogConfirm(const QVPDCConfirmRecord& record);

    QVStatus QVAddImageItemToBlobFile(const QVImageItem& item, const char* name, bool levelOne);
    QVStatus QVAddTemplateDataToBlobFile(const char* name, const uint8_t* buffer, uint32_t length);
    // Extracts into `destination` the Logs, Images and Templates folders.
    // Each item that could not be extracted adds to `problems` its name (as
    // QVPrintableBlobName gives it) and why.
    QVStatus QVExtractBlobFile(const char* source, const char* destination,
                               std::vector<std::string>* problems = nullptr);

    uint32_t Level() const { return m_level; }
    const std::string& Directory() const { return m_directory; }
    // The limits of the blob pairs (registry settings, read by the constructor).
    void QVSetBlobLimits(uint32_t levelOne, uint32_t levelTwo, uint32_t templates);

private:
    void writeLine(const char* file, const char* header, uint32_t limit, const char* line);
    QVStatus checkBlobFileSize(const std::string& file1, const std::string& file2, uint32_t halfLimit,
                               const char* caller);
    QVStatus appendItem(const std::string& file, const char* name, const uint8_t* stored, uint32_t storedLength,
                        uint32_t originalLength, uint8_t padCount);
    QVStatus addTextLog(const char* log, std::FILE* out);

    CQVKrypto* m_krypto;
    uint32_t m_level = QV_PDC_OFF;
    std::string m_directory;
    uint32_t m_confirm = 0;
    int64_t m_lastMinute = -1;  // minutes since 1601 of the last TID
    int32_t m_lastSecond = 0;
    char m_lastTid[kQVTidChars + 1] = {};
    uint32_t m_maxLevelOne = 20000000;
    uint32_t m_maxLevelTwo = 100000000;
    uint32_t m_maxTemplates = 20000000;
};

// Checks an item name read from a blob file: a plain file name of at most
// 255 printable ASCII bytes, without separators, drive colons or "..",
// NUL-terminated within its field.
bool QVIsSafeBlobItemName(const char* name, std::size_t fieldBytes);

// What a listing shows of one item.
struct QVBlobItemSummary {
    std::string name;
    uint32_t storedLength;
    uint32_t originalLength;
};

// Reads and checks every item header of a blob file (as the extractor's first
// pass does): 0, or -127 for a missing, invalid or corrupted file.
QVStatus QVListBlobFile(const char* source, std::vector<QVBlobItemSummary>* items);

// An item name as a terminal may show it: bytes outside printable ASCII and
// the backslash as \xNN escapes.
std::string QVPrintableBlobName(const std::string& name);
