#pragma once
// OpsHarness: an operations manager on real queues and a virtual clock, with
// scripted stand-ins for everything around it, driven pass by pass.
//
// - The queues are real CQVMsgQueue objects; what the manager posts is taken
//   from the services and sensor queues by services() and sensor().
// - The clock is a plat::ManualClock: each empty poll of the manager sleeps
//   10 ms of it, so minutes of idleness pass in microseconds.
// - FakeSensor plays a script of what the sensor thread sends (chip type,
//   gain controller, image items, finger on and off, spoof answers) and
//   answers the manager's sensor requests.
// - TableMatcher, FakeDatabase, RecordingPDC and FakeSegmenter stand for the
//   parts the manager builds, with answers from tables the test fills; the
//   record envelope is the real one, and a FakeDatabase can be given real
//   memory-only records.
// By default the manager runs without a thread and the test pumps it
// (pump(), idle()); Threading::OwnThread runs its real thread.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/imageitem/image_item.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "plat/clock.h"

namespace opstest {

// A record taken from a queue; the record is freed with it, its data is not.
struct Posted {
    QVMsgNumber number;
    int16_t status;
    uintptr_t parameter;
    void* data;
};

// A C-heap image item of the given geometry, its pixels filled.
QVImageItem* newImageItem(uint32_t frameNumber, uint16_t columns = 96, uint16_t rows = 96, uint16_t dpi = 250,
                          int16_t stability = 16, uint8_t fill = 0x80);

class TableMatcher final : public CQVKindMatcher {
public:
    explicit TableMatcher(QVMatcherKind kind) : CQVKindMatcher(kind) {}
    // From `quality` by the item's frame number; a frame not in the table
    // has none (QV_BAD_IMAGE).
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* out) override;

    // An enrolment, scripted: each update adds 4 bytes (view, frame, 0xE0,
    // update count) to the template and keeps the frame as the view's
    // image; the template is good from update `goodAfterUpdates` on (0:
    // never).
    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;

    std::map<uint32_t, QVImageQuality> quality;
    int calls = 0;
    int goodAfterUpdates = 0;
    int updates = 0;
    uint32_t lastBestFrame = 0;
    std::vector<uint8_t> enrolled;  // the template as the updates built it
    uint32_t reportedLength = 0;    // non-zero: the length the updates report instead
    // As an adapter of composite templates: the final record's view, frame,
    // detail and quality stay as the manager set them.
    bool keepsFinalView = false;
};

class FakeDatabase final : public IQVDatabase {
public:
    QVStatus QVOpen(const char16_t* path, uint16_t accessMode, uint32_t extraBytes, const uint8_t* auth,
                    uint32_t authLength) override;
    QVStatus QVClose() override;
    bool QVHasChanged() override;
    CQVDatabase* QVRecords() override { return records.get(); }
    // Gives the fake real records: a memory-only database, open.
    CQVDatabase& withRecords();

    QVStatus openStatus = QV_OK;
    std::unique_ptr<CQVDatabase> records;
    std::u16string path;
    int opens = 0;
    int closes = 0;
    int pendingChanges = 0;  // changes by other processes not yet reported
};

class RecordingPDC final : public CQVBasePDC {
public:
    // Reads the key object it was given at both ends of its life, as a
    // collector that writes its last log lines on the way out would.
    RecordingPDC(CQVKrypto* krypto, uint32_t* keyIdAtEnd);
    ~RecordingPDC() override;
    void QVSetPDCParams(const QVPDCParams& params) override { this->params.push_back(params); }
    QVStatus QVPurgePDCData(uintptr_t what) override;
    QVStatus QVCreateFullBlobFile(const char* directory) override;
    void QVConfirmResults(QVPDCConfirmRecord* record) override;
    const char* QVGetTID(bool makeNew) override;
    void QVLogImageInfo(const QVImageItem& item, uint16_t view, uint16_t frame, const IQVImageSegmenter* segmenter,
                        const char* operation, const char16_t* result, const QVImageQuality& quality,
                        const QVPDCCore& core) override;

    // One frame given to the image-info log, with what its line would show.
    struct ImageInfo {
        std::string tid;
        uint16_t view;
        uint16_t frame;
        uint32_t sensorFrame;
        std::string operation;
        std::u16string result;
        QVImageQuality quality;
        QVPDCCore core;
        bool segmented;
        std::vector<uint8_t> pixels;
    };
    std::vector<ImageInfo> imageInfo;
    uint32_t newTids = 0;

    QVStatus purgeStatus = QV_OK;
    QVStatus blobStatus = QV_OK;
    std::vector<QVPDCParams> params;
    std::vector<uintptr_t> purges;
    std::vector<std::string> blobDirectories;
    std::vector<QVPDCConfirmRecord> confirmed;  // copies; the records are freed
    uint32_t keyIdAtStart = 0;

private:
    CQVKrypto* m_krypto;
    uint32_t* m_keyIdAtEnd;
    char m_tid[13] = "000000000000";
};

struct SegmentValues {
    int32_t coreX = 0;
    int32_t coreY = 0;
    int16_t coreResult = 0;
    int16_t backgroundPercent = 0;
    int16_t coverage = 0;
    uint8_t foreground = 1;  // every block of the map
};

class FakeSegmenter final : public IQVImageSegmenter {
public:
    FakeSegmenter(const SegmentValues& values, std::size_t blocks) : m_values(values), m_map(blocks, values.foreground) {}
    int32_t CoreX() const override { return m_values.coreX; }
    int32_t CoreY() const override { return m_values.coreY; }
    int16_t CoreResult() const override { return m_values.coreResult; }
    int16_t BackgroundPercent() const override { return m_values.backgroundPercent; }
    int16_t BackgroundPercentCopy() const override { return m_values.backgroundPercent; }
    int16_t Coverage() const override { return m_values.coverage; }
    const uint8_t* ForegroundMap() const override { return m_map.data(); }
    // A finger-free map whitens the whole frame; any other leaves it.
    void WhitenOutsideFinger(QVImageItem& item) const override {
        if (m_values.foreground == 0) std::fill_n(item.pixels, std::size_t{item.columns} * item.rows, uint8_t{255});
    }

private:
    SegmentValues m_values;
    std::vector<uint8_t> m_map;
};

// What the manager is built with: the pointers stay valid while the
// manager lives.
class HarnessParts final : public QVOpsPartsFactory {
public:
    explicit HarnessParts(plat::Clock& clock) : m_clock(clock) {}
    plat::Clock& QVClock() override { return m_clock; }
    std::unique_ptr<CQVBaseMatcher> QVCreateMatcher(QVMatcherKind kind) override;
    std::unique_ptr<IQVDatabase> QVCreateDatabase(bool memoryOnly) override;
    std::unique_ptr<IQVRecordEnvelope> QVCreateEnvelope(CQVKrypto* krypto) override;
    std::unique_ptr<CQVBasePDC> QVCreatePDC(CQVKrypto* krypto) override;
    // By the item's frame number; frames not in `segments` get none.
    std::unique_ptr<IQVImageSegmenter> QVCreateSegmenter(QVImageItem& item) override;

    std::map<uint32_t, SegmentValues> segments;
    TableMatcher* m2 = nullptr;
    TableMatcher* vask = nullptr;
    TableMatcher* combo = nullptr;
    FakeDatabase* mainDatabase = nullptr;
    FakeDatabase* verifyDatabase = nullptr;
    RecordingPDC* pdc = nullptr;
    uint32_t pdcKeyIdAtEnd = 0;

private:
    plat::Clock& m_clock;
};

// One step of what the sensor side sends to the operations queue.
struct SensorStep {
    enum class Kind { Chip, GainControl, Item, FingerOn, FingerOff, SpoofAnswer } kind;
    uint32_t value = 0;  // chip revision, gain controller, frame number, spoof verdict
    int16_t status = 0;  // spoof answers: 2 when forced by the end of the stream
    uint16_t columns = 96;
    uint16_t rows = 96;
    uint16_t dpi = 250;
    int16_t stability = 16;
};

class FakeSensor {
public:
    explicit FakeSensor(CQVMsgQueue& control) : m_control(control) {}

    // Queued steps go out one per play(); spoof answers go out only when
    // the manager has asked (2071).
    std::deque<SensorStep> script;
    // Posts the next step that may go now; false when none.
    bool play();
    // Sees what the manager posted to the sensor queue and reacts: 2068
    // raises the punt count of later items, 2071 releases the next spoof
    // answer.
    void serve(const std::vector<Posted>& requests);

    std::vector<QVMsgNumber> received;
    uint16_t puntCount = 0;

private:
    CQVMsgQueue& m_control;
    int m_spoofQuestions = 0;
};

class OpsHarness {
public:
    explicit OpsHarness(CQVOpsManager::Threading threading = CQVOpsManager::Threading::Pumped);
    ~OpsHarness();

    CQVOpsManager& mgr() { return *m_manager; }
    void post(QVMsgNumber number, int16_t status = 0, uintptr_t parameter = 0, void* data = nullptr);
    // Runs passes of the loop; false when the loop ended on the way.
    bool pump(int passes = 1);
    // Runs `ms` of queue idleness: ms / 10 empty polls (the queue must be empty).
    void idle(uint32_t ms);
    // Everything the manager posted to the services queue, oldest first.
    std::vector<Posted> services();
    // Everything waiting in the sensor queue (after post-unique collapsing),
    // which the fake sensor then serves.
    std::vector<Posted> sensor();
    // Ends the manager (the destructor does it too).
    void destroy() { m_manager.reset(); }

    plat::ManualClock clock;
    CQVMsgQueue control{kQVControlMsgQueueMutex};
    CQVMsgQueue sensorQueue{kQVSensorMsgQueueMutex};
    CQVMsgQueue servicesQueue{kQVServicesMsgQueueMutex};
    HarnessParts parts{clock};
    FakeSensor fakeSensor{control};

private:
    std::unique_ptr<CQVOpsManager> m_manager;
};

}  // namespace opstest
