#include "pdc_fixture.h"

namespace pdctest {
namespace {

using TextLogs = PdcTest;

TEST_F(TextLogs, TidsOfABurstCountOnPastTheMinuteAndStayTwelveDigits) {
    EXPECT_STREQ(pdc->QVGetTID(true), "261214073459");
    EXPECT_STREQ(pdc->QVGetTID(true), "261214073460");
    EXPECT_STREQ(pdc->QVGetTID(true), "261214073461");
    EXPECT_STREQ(pdc->QVGetTID(false), "261214073461");
    clock.advance(1000);  // 12:35:00: a new minute starts again from the clock
    EXPECT_STREQ(pdc->QVGetTID(true), "261214073500");
    // A burst of 150 in one second carries into the next minute after 99.
    std::string last;
    for (int i = 0; i < 150; ++i) {
        last = pdc->QVGetTID(true);
        ASSERT_EQ(last.size(), 12u);
    }
    EXPECT_EQ(last, "261214073690");  // 01-99 in this minute (99 TIDs), then 40-90 in the next
    // The same minute an hour later is a new minute, not a collision.
    clock.advance(3600 * 1000);
    EXPECT_STREQ(pdc->QVGetTID(true), "261214083500");
}

TEST_F(TextLogs, RotationAtTheLimitAndOneByteOver) {
    const std::string log = dir + "MatchLog.txt";
    for (uint32_t size : {kQVTextLogLimit, kQVTextLogLimit + 1}) {
        SCOPED_TRACE(size);
        std::remove((dir + "MatchLog1.txt").c_str());
        writeBytes(log, std::vector<uint8_t>(size, 'x'));
        EXPECT_EQ(pdc->QVCheckPDCFileSize(kQVTextLogLimit, log), 1);
        const bool rotated = size > kQVTextLogLimit;
        EXPECT_EQ(readBytes(dir + "MatchLog1.txt").size(), rotated ? size : 0u);
        EXPECT_EQ(readBytes(log).size(), rotated ? 0u : size);
    }
    // The next line starts a new file with its header.
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 1, true, "alice", 2, 80.5f, 60.0f, {30, 70});
    const auto lines = logLines("MatchLog.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 13), "         TID,");
    EXPECT_EQ(pdc->QVCheckPDCFileSize(kQVTextLogLimit, dir + "missing.txt"), 1);
}

QVImageItem sampleItem() {
    QVImageItem item{};
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = 4;
    item.rows = 3;
    item.frameNumber = 17;
    item.stabilityCode = 5;
    item.frequency = 1, item.phase = 2, item.drive = 3, item.gain1 = 4, item.gain2 = 5;
    item.offset = 6, item.referenceHigh = 7, item.referenceLow = 8, item.zBit = 1;
    item.histogram[0] = 1;
    item.histogram[15] = 3;
    for (int i = 0; i < 12; ++i) item.pixels[i] = static_cast<uint8_t>(i);
    return item;
}

class FixedSegmenter final : public IQVImageSegmenter {
public:
    int32_t CoreX() const override { return 0; }
    int32_t CoreY() const override { return 0; }
    int16_t CoreResult() const override { return 0; }
    int16_t BackgroundPercent() const override { return 11; }
    int16_t BackgroundPercentCopy() const override { return 22; }
    int16_t Coverage() const override { return 0; }
    const uint8_t* ForegroundMap() const override { return nullptr; }
    void WhitenOutsideFinger(QVImageItem&) const override {}
};

TEST_F(TextLogs, GoldenLinesOfEveryWriter) {
    pdc->QVGetTID(true);
    const FixedSegmenter segmenter;
    pdc->QVLogImageInfo(sampleItem(), 1, 2, &segmenter, "VERIFY", u"QV_OK", {40, 55}, {60, 61, 1});
    pdc->QVLogMatch(1, 2, false, "bob", 3, 12.25f, 60.0f, {40, 55});
    pdc->QVLogCompositeInfo("261214070000", 1, 2, "ENROLL", "bob", 3, {4, 5, 6, 700});
    pdc->QVLogEnroll({1, 2, "bob", 3, 55, 40, 1, 257, nullptr, nullptr, 0});
    EXPECT_EQ(logLines("ImageInfoLog.txt").at(1),
              "261214073459,    1,     2,     17, VERIFY,                QV_OK,   5,  22,  11,   55,   40,    60,    61,  LO");
    EXPECT_EQ(logLines("AGCLog.txt").at(1),
              "261214073459,    1,     2,     17,   1,   2,   3,   4,   5,   6,   7,   8, 1,   25,    0,    0,    0,    0,"
              "    0,    0,    0,    0,    0,     0,     0,     0,     0,     0,    75");
    EXPECT_EQ(logLines("MatchLog.txt").at(1),
              "261214073459,    1,     2,   NM,                     bob,    3,  12.25,    60.00,   55,   40");
    EXPECT_EQ(logLines("CompositeInfoLog.txt").at(1),
              "261214070000, 261214073459,    1,     2, ENROLL,                     bob,    3,     4,     5,       6,  700");
    EXPECT_EQ(logLines("EnrollLog.txt").at(1), "261214073459,    1,     2,                      bob,    3,   55,   40,    1");
    EXPECT_EQ(logLines("ImageInfoLog.txt").at(0).substr(0, 20), "         TID, VIEW, ");
}

TEST_F(TextLogs, LevelsGateTheWriters) {
    const FixedSegmenter segmenter;
    struct Row {
        uint32_t level;
        const char* operation;
        bool imageLogs;
        bool matchLog;
    };
    const Row rows[] = {{0, "ENROLL", false, false}, {1, "IDENT", false, false}, {1, "ENROLL", true, false},
                        {1, "UPDTMP", true, false},  {2, "IDENT", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " at level " + std::to_string(row.level));
        pdc->QVPurgePDCData(1);
        setLevel(row.level);
        pdc->QVGetTID(true);
        pdc->QVLogImageInfo(sampleItem(), 0, 1, &segmenter, row.operation, u"", {}, {});
        pdc->QVLogMatch(0, 1, true, "a", 1, 1, 1, {});
        pdc->QVLogCompositeInfo("x", 0, 1, row.operation, "a", 1, {});
        EXPECT_EQ(pdcfilesExist("ImageInfoLog.txt"), row.imageLogs);
        EXPECT_EQ(pdcfilesExist("AGCLog.txt"), row.imageLogs);
        const bool levelOne = std::string(row.operation) != "IDENT";
        EXPECT_EQ(pdcfilesExist(levelOne ? "QVPDCLevel1File1.qvb" : "QVPDCLevel2File1.qvb"), row.imageLogs);
        EXPECT_EQ(pdcfilesExist("MatchLog.txt"), row.matchLog);
        EXPECT_EQ(pdcfilesExist("CompositeInfoLog.txt"), row.level > 0);
    }
}

TEST_F(TextLogs, ScramblingIsItsOwnInverseAndKeepsLengthsWithoutNuls) {
    std::string text;
    for (int i = 1; i < 256; ++i) text += static_cast<char>(i);
    text += text;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    krypto.QVScrambleText(buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), text.size());
    EXPECT_NE(std::string(buffer.data()), text);
    krypto.QVScrambleText(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), text);
    // On disk the log is not readable as it stands.
    pdc->QVGetTID(true);
    pdc->QVLogMatch(0, 1, true, "visible-user", 1, 1, 1, {});
    const auto raw = readBytes(dir + "MatchLog.txt");
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("visible-user"), std::string::npos);
}

TEST_F(TextLogs, ConfirmRecordAndResultCodes) {
    setLevel(QV_PDC_ALL, 1);
    pdc->QVGetTID(true);
    QVPDCConfirmRecord* record = pdc->QVMatchDone(true, "carol", 4);
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "carol");
    EXPECT_EQ(bytes[28], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 30), "261214073459");
    EXPECT_EQ(record->confirmed, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 52), "carol");
    EXPECT_EQ(bytes[76], 4);
    record->confirmed = 1;
    record->correct = 1;
    pdc->QVConfirmResults(record);  // frees it

    struct Row {
        bool matched;
        uint32_t confirmed, correct;
        const char* line;
    };
    const Row rows[] = {
        {true, 1, 0, "261214073459,     FA,                   carol,   4,                    dave,     9"},
        {false, 1, 1, "261214073459,     TR,                        ,    ,                        ,      "},
        {false, 1, 0, "261214073459,     FR,                        ,    ,                    dave,     9"},
        {true, 0, 0, "261214073459,     UA,                   carol,   4,                    dave,     9"},
        {false, 0, 0, "261214073459,     UR,                        ,    ,                    dave,     9"},
    };
    for (const Row& row : rows) {
        QVPDCConfirmRecord r{};
        r.matched = row.matched;
        if (row.matched) std::strcpy(r.matchedUserId, "carol"), r.matchedFinger = 4;
        std::strcpy(r.transactionId, "261214073459");
        r.confirmed = row.confirmed;
        r.correct = row.correct;
        std::strcpy(r.correctUserId, "dave");
        r.correctFinger = 9;
        pdc->QVLogConfirm(r);
    }
    const auto lines = logLines("ConfirmLog.txt");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "261214073459,     TA,                   carol,   4,                   carol,     4");
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i + 2], rows[i].line);

    // With the switch off the line is written at once and no record made.
    setLevel(QV_PDC_ALL, 0);
    EXPECT_EQ(pdc->QVMatchDone(false, "", 0), nullptr);
    EXPECT_EQ(logLines("ConfirmLog.txt").back().substr(12), ",     UR,                        ,    ,                        ,     0");
}

}  // namespace
}  // namespace pdctest
