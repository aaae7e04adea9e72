// The transaction id, the settings and the text logs of the data collection.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/etrace.h"
#include "core/krypto.h"
#include "core/pdc/pdc.h"
#include "core/registry/registry_key.h"
#include "pdc/pdc_files.h"
#include "plat/clock.h"
#include "plat/text.h"

namespace {

constexpr char kImageInfoHeader[] =
    "         TID, VIEW, FRAME, SFRAME,  CUROP,               RESULT, ISS, DBL, BBL, IMGQ, IMGC, COREX, COREY, CORE";
constexpr char kAgcHeader[] =
    "         TID, VIEW, FRAME, SFRAME, FRQ, PHS, DRV, GA1, GA2, OFF, RFH, RFL, Z, BIN0, BIN1, BIN2, BIN3, BIN4, "
    "BIN5, BIN6, BIN7, BIN8, BIN9, BIN10, BIN11, BIN12, BIN13, BIN14, BIN15";
constexpr char kMatchHeader[] =
    "         TID, VIEW, FRAME, RSLT,                     UID, FNBR,  SCORE, RQDSCORE, IMGQ, IMGC";
constexpr char kCompositeHeader[] =
    "         TID,       CURTID, VIEW, FRAME,  CUROP,                     UID, FNBR, NODEA, NODER, NUMSEGS, AREA";
constexpr char kEnrollHeader[] = "         TID, VIEW, FRAME,                      UID, FNBR, IMGQ, IMGC, GOOD";
constexpr char kConfirmHeader[] = "         TID, RESULT,                     UID, FNBR,                   CUID, CFNBR";

constexpr uint64_t kFileTimePerSecond = 10000000;
constexpr uint32_t kM2ReferenceTemplateType = 267;
constexpr const char* kSensorsKey = "Software\\Quorvanel\\Norvik\\Sensors";

// Room for any line the writers make: fixed fields plus texts of bounded length.
constexpr std::size_t kLineBytes = 512;

const char* coreText(int32_t coreClass) {
    switch (coreClass) {
        case 0: return "OK";
        case 1: return "LO";
        case 2: return "HI";
        default: return "NO";
    }
}

// A text from a record, bounded by its field.
std::string fieldText(const char* text, std::size_t field) {
    return text ? std::string(text, strnlen(text, field)) : std::string();
}

}  // namespace

CQVOSPDC::CQVOSPDC(CQVKrypto* krypto) : m_krypto(krypto) {
    CQVRegistryKey settings(kSensorsKey, HKEY_LOCAL_MACHINE);
    m_maxLevelOne = settings.QVGetDWORD(static_cast<const char*>(nullptr), "PDCMaxBlobSizeLevel1", m_maxLevelOne);
    m_maxLevelTwo = settings.QVGetDWORD(static_cast<const char*>(nullptr), "PDCMaxBlobSizeLevel2", m_maxLevelTwo);
    m_maxTemplates = settings.QVGetDWORD(static_cast<const char*>(nullptr), "PDCMaxBlobSizeT", m_maxTemplates);
}

void CQVOSPDC::QVSetBlobLimits(uint32_t levelOne, uint32_t levelTwo, uint32_t templates) {
    m_maxLevelOne = levelOne;
    m_maxLevelTwo = levelTwo;
    m_maxTemplates = templates;
}

void CQVOSPDC::QVSetPDCParams(const QVPDCParams& params) {
    m_confirm = params.confirm;
    m_level = params.level;
    m_directory = pdcfiles::withSeparator(fieldText(params.directory, sizeof params.directory));
    if (m_level == QV_PDC_OFF) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "CQVBasePDC::QVSetPDCParams() PDC DISABLED.");
        return;
    }
    if (m_directory.empty() || !pdcfiles::makeDirectories(m_directory)) {
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s",
                       "CQVBasePDC::QVSetPDCParams() Failed to create directories. PDC DISABLED.");
        m_level = QV_PDC_OFF;
        return;
    }
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "CQVBasePDC::QVSetPDCParams() PDC ENABLED.");
    if (pdcfiles::exists(m_directory + "VASKMatchLog.txt"))
        pdcfiles::rename(m_directory + "VASKMatchLog.txt", m_directory + "MatchLog.txt");
}

// Within one minute the second counts on past the clock (it may pass 59), so
// that every TID of a burst differs. The whole minute is compared, not only
// its number, and a second that would need a third digit carries into the
// next minute, so the TID always keeps its twelve digits.
const char* CQVOSPDC::QVGetTID(bool makeNew) {
    if (!makeNew) return m_lastTid;
    const uint64_t now = plat::fileTime();
    int64_t minute = static_cast<int64_t>(now / kFileTimePerSecond / 60);
    int32_t second = static_cast<int32_t>(now / kFileTimePerSecond % 60);
    if (minute < m_lastMinute || (minute == m_lastMinute && second <= m_lastSecond)) {
        minute = m_lastMinute;
        second = m_lastSecond + 1;
        if (second > 99) {
            ++minute;
            second -= 60;
        }
    }
    const plat::SystemTime time = plat::toSystemTime(static_cast<uint64_t>(minute) * 60 * kFileTimePerSecond);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", time.year % 100, time.month, time.day,
                  (time.hour + 19) % 24, time.minute, second);
    std::memcpy(m_lastTid, text, kQVTidChars);
    m_lastTid[kQVTidChars] = 0;
    m_lastMinute = minute;
    m_lastSecond = second;
    return m_lastTid;
}

int32_t CQVOSPDC::QVCheckPDCFileSize(uint32_t limit, const std::string& path) {
    if (!pdcfiles::exists(path)) return 1;
    uint64_t bytes = 0;
    if (!pdcfiles::size(path, bytes)) {
        QVPDCTraceError("CQVBasePDC::QVCheckPDCFileSize(): GetFileSize() failed!");
        return 0;
    }
    if (bytes <= limit) return 1;
    if (path.size() <= 4) return 0;
    const std::string rotated = path.substr(0, path.size() - 4) + "1.txt";
    pdcfiles::remove(rotated);
    if (!pdcfiles::rename(path, rotated)) {
        QVPDCTraceError("CQVBasePDC::QVCheckPDCFileSize(): Error! Couldn't rename the blob file!");
        return 0;
    }
    return 1;
}

// One scrambled line and its NUL, written in one piece; a new file starts with
// its header.
void CQVOSPDC::writeLine(const char* file, const char* header, uint32_t limit, const char* line) {
    const std::string path = m_directory + file;
    QVCheckPDCFileSize(limit, path);
    const bool fresh = !pdcfiles::exists(path);
    std::string out;
    for (const char* text : {fresh ? header : nullptr, line}) {
        if (!text) continue;
        std::vector<char> scrambled(text, text + std::strlen(text) + 1);
        if (m_krypto) m_krypto->QVScrambleText(scrambled.data());
        out.append(scrambled.data(), scrambled.size());
    }
    std::FILE* stream = pdcfiles::open(path, "ab");
    if (!stream) return;
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fclose(stream);
}

void CQVOSPDC::QVLogImageInfo(const QVImageItem& item, uint16_t view, uint16_t frame,
                              const IQVImageSegmenter* segmenter, const char* operation, const char16_t* result,
                              const QVImageQuality& quality, const QVPDCCore& core) {
    const std::string tag = fieldText(operation, 16);
    const bool enrolment = tag == "ENROLL" || tag == "UPDTMP";
    if (m_level == QV_PDC_OFF || (m_level == QV_PDC_ENROLL && !enrolment)) return;

    auto* flipped = static_cast<QVImageItem*>(std::malloc(sizeof(QVImageItem)));
    if (flipped) {
        *flipped = item;
        const uint32_t columns = item.columns;
        const uint32_t rows = item.rows;
        if (columns * rows <= kQVImageMaxPixels)
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(flipped->pixels + row * columns, item.pixels + (rows - 1 - row) * columns, columns);
        char name[64];
        std::snprintf(name, sizeof name, "%s_%d%02d.bmp", m_lastTid, view, frame);
        QVAddImageItemToBlobFile(*flipped, name, enrolment);
        std::free(flipped);
    }

    char resultText[64] = {};
    if (result) plat::wideToNarrow(resultText, sizeof resultText, std::u16string_view(result, plat::wideLength(result, 63)));
    const int16_t dbl = segmenter ? segmenter->BackgroundPercentCopy() : 0;
    const int16_t bbl = segmenter ? segmenter->BackgroundPercent() : 0;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s, %4d, %5d, %6d, %s, %20s, %3d, %3d, %3d, %4d, %4d, %5d, %5d,  %s", m_lastTid,
                  view, frame, static_cast<int>(item.frameNumber), tag.c_str(), resultText, item.stabilityCode, dbl,
                  bbl, quality.quality, quality.content, core.x, core.y, coreText(core.coreClass));
    writeLine("ImageInfoLog.txt", kImageInfoHeader, kQVTextLogLimit, line);

    uint32_t sum = 0;
    for (uint16_t bin : item.histogram) sum += bin;
    if (sum == 0) sum = 1;
    int bins[16];
    for (int i = 0; i < 16; ++i) bins[i] = static_cast<int>(item.histogram[i] * 100u / sum);
    std::snprintf(line, sizeof line,
                  "%s, %4d, %5d, %6d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %1d, %4d, %4d, %4d, %4d, %4d, %4d, "
                  "%4d, %4d, %4d, %4d,  %4d,  %4d,  %4d,  %4d,  %4d,  %4d",
                  m_lastTid, view, frame, static_cast<int>(item.frameNumber), item.frequency, item.phase, item.drive,
                  item.gain1, item.gain2, item.offset, item.referenceHigh, item.referenceLow,
                  static_cast<int>(item.zBit), bins[0], bins[1], bins[2], bins[3], bins[4], bins[5], bins[6], bins[7],
                  bins[8], bins[9], bins[10], bins[11], bins[12], bins[13], bins[14], bins[15]);
    writeLine("AGCLog.txt", kAgcHeader, kQVTextLogLimit, line);
}

void CQVOSPDC::QVLogMatch(uint16_t view, uint16_t frame, bool matched, const char* userId, uint16_t finger,
                          float score, float requiredScore, const QVImageQuality& quality) {
    if (m_level < QV_PDC_ALL) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s, %4d, %5d, %4s, %23s, %4d, %6.2f,   %6.2f, %4d, %4d", m_lastTid, view, frame,
                  matched ? "MA" : "NM", fieldText(userId, kQVUserIdChars).c_str(), finger, score, requiredScore,
                  quality.quality, quality.content);
    writeLine("MatchLog.txt", kMatchHeader, kQVTextLogLimit, line);
}

// Written from level 1 on: its callers do not test the level, and level 0
// writes nothing.
void CQVOSPDC::QVLogCompositeInfo(const char* tid, uint16_t view, uint16_t frame, const char* operation,
                                  const char* userId, uint16_t finger, const QVPDCComposite& composite) {
    if (m_level == QV_PDC_OFF) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s, %s, %4d, %5d, %s, %23s, %4d,    %2d,    %2d,      %2d, %4d",
                  fieldText(tid, kQVTidChars).c_str(), m_lastTid, view, frame, fieldText(operation, 16).c_str(),
                  fieldText(userId, kQVUserIdChars).c_str(), finger, composite.nodesAdded, composite.nodesReplaced,
                  composite.segments, composite.area);
    writeLine("CompositeInfoLog.txt", kCompositeHeader, kQVTextLogLimit, line);
}

void CQVOSPDC::QVLogEnroll(const QVPDCEnrollRecord& record) {
    if (m_level == QV_PDC_OFF) return;
    char line[kLineBytes];
    std::snprintf(line, sizeof line, "%s, %4d, %5d, %24s, %4d, %4d, %4d, %4d", m_lastTid, record.view, record.frame,
                  fieldText(record.userId, kQVUserIdChars).c_str(), record.finger, record.imageQuality,
                  record.imageContent, static_cast<int>(record.good));
    writeLine("EnrollLog.txt", kEnrollHeader, kQVTextLogLimit, line);

    if (!record.good || record.templateType != kM2ReferenceTemplateType || !record.descriptor ||
        !record.templateBytes || record.templateLength > kQVMaxTemplateBytes - kQVTemplateDataHeaderBytes)
        return;
    std::vector<uint8_t> stored(record.descriptor, record.descriptor + kQVTemplateDataHeaderBytes);
    stored.insert(stored.end(), record.templateBytes, record.templateBytes + record.templateLength);
    const std::string name = std::string(m_lastTid) + ".tmp";
    QVAddTemplateDataToBlobFile(name.c_str(), stored.data(), static_cast<uint32_t>(stored.size()));
}

QVPDCConfirmRecord* CQVOSPDC::QVMatchDone(bool matched, const char* userId, uint16_t finger) {
    if (m_level < QV_PDC_ALL) return nullptr;
    QVPDCConfirmRecord record{};
    record.matched = matched ? 1 : 0;
    const std::string id = matched ? fieldText(userId, kQVUserIdChars - 1) : std::string();
    std::memcpy(record.matchedUserId, id.data(), id.size());
    record.matchedFinger = matched ? finger : 0;
    std::memcpy(record.transactionId, m_lastTid, kQVTidChars);
    std::memcpy(record.correctUserId, id.data(), id.size());
    record.correctFinger = record.matchedFinger;
    if (!m_confirm) {
        QVLogConfirm(record);
        return nullptr;
    }
    auto* out = static_cast<QVPDCConfirmRecord*>(std::malloc(sizeof(QVPDCConfirmRecord)));
    if (out) *out = record;
    return out;
}

void CQVOSPDC::QVConfirmResults(QVPDCConfirmRecord* record) {
    if (record) QVLogConfirm(*record);
    std::free(record);
}

void CQVOSPDC::QVLogConfirm(const QVPDCConfirmRecord& record) {
    if (m_level < QV_PDC_ALL) return;
    const bool matched = record.matched != 0;
    const char* result = !record.confirmed ? (matched ? "UA" : "UR")
                         : record.correct  ? (matched ? "TA" : "TR")
                                           : (matched ? "FA" : "FR");
    const std::string tid = fieldText(record.transactionId, sizeof record.transactionId);
    const std::string user = fieldText(record.matchedUserId, sizeof record.matchedUserId);
    const std::string correctUser = fieldText(record.correctUserId, sizeof record.correctUserId);
    char line[kLineBytes];
    if (matched)
        std::snprintf(line, sizeof line, "%s,     %s, %23s, %3d, %23s,   %3d", tid.c_str(), result, user.c_str(),
                      record.matchedFinger, correctUser.c_str(), record.correctFinger);
    else if (record.confirmed && record.correct)
        std::snprintf(line, sizeof line, "%s,     %s, %23s,    , %23s,      ", tid.c_str(), result, "", "");
    else
        std::snprintf(line, sizeof line, "%s,     %s, %23s,    , %23s,   %3d", tid.c_str(), result, "",
                      correctUser.c_str(), record.correctFinger);
    writeLine("ConfirmLog.txt", kConfirmHeader, kQVTextLogLimit, line);
}
