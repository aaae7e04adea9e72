#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/krypto.h"
#include "core/envelope/record_envelope.h"

namespace opstest {

QVImageItem* newImageItem(uint32_t frameNumber, uint16_t columns, uint16_t rows, uint16_t dpi, int16_t stability,
                          uint8_t fill) {
    auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
    if (!item) return nullptr;
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = columns;
    item->rows = rows;
    item->itemType = QV_ITEM_RAW;
    item->resolutionDpi = dpi;
    item->stabilityCode = stability;
    item->frameNumber = frameNumber;
    std::memset(item->pixels, fill, static_cast<std::size_t>(rows) * columns);
    return item;
}

QVStatus TableMatcher::GetImageQuality(const QVImageItem* item, IQVImageSegmenter*, QVImageQuality* out) {
    ++calls;
    if (!item || !out) return QV_NULL_POINTER;
    const auto found = quality.find(item->frameNumber);
    if (found == quality.end()) {
        *out = {};
        return QV_BAD_IMAGE;
    }
    *out = found->second;
    return QV_OK;
}

QVStatus TableMatcher::UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage,
                                            QVEnrollViewRecord* current, QVEnrollViewRecord* final,
                                            QVMatcherPDCRecord* pdc) {
    if (!item || !enrollImage || !current || !final || !final->templateData.data) return QV_NULL_POINTER;
    if (pdc) pdc->state = 0;
    ++updates;
    lastBestFrame = item->frameNumber;
    std::memcpy(enrollImage, item, sizeof(QVImageItem));
    const uint8_t added[] = {uint8_t(current->view), uint8_t(current->frame), 0xE0, uint8_t(updates)};
    if (enrolled.size() + sizeof(added) > final->templateCapacity) return QV_BUFFER_TOO_SMALL;
    enrolled.insert(enrolled.end(), std::begin(added), std::end(added));
    std::memcpy(final->templateData.data, enrolled.data(), enrolled.size());
    final->templateData.type = GetReferenceTemplateType();
    final->templateData.length = reportedLength != 0 ? reportedLength : uint32_t(enrolled.size());
    final->templateData.goodTemplate = goodAfterUpdates != 0 && updates >= goodAfterUpdates;
    if (keepsFinalView) return QV_OK;
    final->view = current->view;
    final->frame = current->frame;
    final->detail = current->detail;
    final->quality = current->quality;
    return QV_OK;
}

CQVDatabase& FakeDatabase::withRecords() {
    records = std::make_unique<CQVDatabase>();
    records->QVOpenOrCreate(nullptr, 3, 0, nullptr, 0);
    return *records;
}

QVStatus FakeDatabase::QVOpen(const char16_t* name, uint16_t, uint32_t, const uint8_t*, uint32_t) {
    ++opens;
    path = name ? name : u"";
    return openStatus;
}

QVStatus FakeDatabase::QVClose() {
    ++closes;
    // Real records close as the database would; loading verify templates opens them again.
    if (records) records->QVClose();
    return QV_OK;
}

bool FakeDatabase::QVHasChanged() {
    if (pendingChanges == 0) return false;
    pendingChanges = 0;
    return true;
}

RecordingPDC::RecordingPDC(CQVKrypto* krypto, uint32_t* keyIdAtEnd)
    : keyIdAtStart(krypto ? krypto->KeyId() : 0), m_krypto(krypto), m_keyIdAtEnd(keyIdAtEnd) {}

RecordingPDC::~RecordingPDC() { *m_keyIdAtEnd = m_krypto ? m_krypto->KeyId() : 0; }

const char* RecordingPDC::QVGetTID(bool makeNew) {
    if (makeNew) std::snprintf(m_tid, sizeof m_tid, "%012u", ++newTids);
    return m_tid;
}

void RecordingPDC::QVLogImageInfo(const QVImageItem& item, uint16_t view, uint16_t frame,
                                  const IQVImageSegmenter* segmenter, const char* operation, const char16_t* result,
                                  const QVImageQuality& quality, const QVPDCCore& core) {
    imageInfo.push_back({m_tid, view, frame, item.frameNumber, operation ? operation : "",
                         result ? std::u16string(result) : std::u16string(), quality, core, segmenter != nullptr,
                         std::vector<uint8_t>(item.pixels, item.pixels + std::size_t{item.columns} * item.rows)});
}

QVStatus RecordingPDC::QVPurgePDCData(uintptr_t what) {
    purges.push_back(what);
    return purgeStatus;
}

QVStatus RecordingPDC::QVCreateFullBlobFile(const char* directory) {
    blobDirectories.emplace_back(directory ? directory : "");
    return blobStatus;
}

void RecordingPDC::QVConfirmResults(QVPDCConfirmRecord* record) {
    if (record) confirmed.push_back(*record);
    std::free(record);
}

std::unique_ptr<CQVBaseMatcher> HarnessParts::QVCreateMatcher(QVMatcherKind kind) {
    auto matcher = std::make_unique<TableMatcher>(kind);
    (kind == QVMatcherKind::M2 ? m2 : kind == QVMatcherKind::Vask ? vask : combo) = matcher.get();
    return matcher;
}

std::unique_ptr<IQVDatabase> HarnessParts::QVCreateDatabase(bool memoryOnly) {
    auto database = std::make_unique<FakeDatabase>();
    (memoryOnly ? verifyDatabase : mainDatabase) = database.get();
    return database;
}

// The real envelope: replies that carry templates are opened as a client would.
std::unique_ptr<IQVRecordEnvelope> HarnessParts::QVCreateEnvelope(CQVKrypto* krypto) {
    return std::make_unique<CQVRecordEnvelope>(krypto);
}

std::unique_ptr<CQVBasePDC> HarnessParts::QVCreatePDC(CQVKrypto* krypto) {
    auto recorder = std::make_unique<RecordingPDC>(krypto, &pdcKeyIdAtEnd);
    pdc = recorder.get();
    return recorder;
}

std::unique_ptr<IQVImageSegmenter> HarnessParts::QVCreateSegmenter(QVImageItem& item) {
    const auto found = segments.find(item.frameNumber);
    if (found == segments.end()) return nullptr;
    return std::make_unique<FakeSegmenter>(found->second, std::size_t{item.columns} * item.rows / 16);
}

bool FakeSensor::play() {
    for (auto step = script.begin(); step != script.end(); ++step) {
        if (step->kind == SensorStep::Kind::SpoofAnswer && m_spoofQuestions == 0) continue;
        const SensorStep s = *step;
        script.erase(step);
        switch (s.kind) {
            case SensorStep::Kind::Chip:
                m_control.QVPostNewMsg(SEN_OPS_NEW_CHIP_TYPE, 0, s.value, nullptr);
                break;
            case SensorStep::Kind::GainControl:
                m_control.QVPostNewMsg(SEN_OPS_GAIN_CONTROL_TYPE, static_cast<int16_t>(s.value), 0, nullptr);
                break;
            case SensorStep::Kind::Item: {
                QVImageItem* item = newImageItem(s.value, s.columns, s.rows, s.dpi, s.stability);
                item->agcPuntCount = puntCount;
                // As the services thread hands items on: only the newest waits.
                m_control.QVPostNewUniqueMsg(SVC_OPS_IMAGE_ITEM, 3, 0, item);
                break;
            }
            case SensorStep::Kind::FingerOn: m_control.QVPostNewMsg(SVC_OPS_FINGER_ON, 0, 0, nullptr); break;
            case SensorStep::Kind::FingerOff: m_control.QVPostNewMsg(SVC_OPS_FINGER_OFF, 0, 0, nullptr); break;
            case SensorStep::Kind::SpoofAnswer:
                --m_spoofQuestions;
                m_control.QVPostNewMsg(SEN_OPS_SPOOF_DETECT_RESULT, s.status, s.value, nullptr);
                break;
        }
        return true;
    }
    return false;
}

void FakeSensor::serve(const std::vector<Posted>& requests) {
    for (const Posted& request : requests) {
        received.push_back(request.number);
        if (request.number == OPS_SEN_AGC_PUNT) ++puntCount;
        if (request.number == OPS_SEN_SPOOF_DETECT) ++m_spoofQuestions;
    }
}

OpsHarness::OpsHarness(CQVOpsManager::Threading threading)
    : m_manager(std::make_unique<CQVOpsManager>(QVManagerQueues{&control, &sensorQueue, &servicesQueue}, &parts,
                                                threading)) {}

namespace {

void drainAll(CQVMsgQueue& queue) {
    while (QVThreadMsg* msg = queue.QVGetMsg()) {
        CQVOpsManager::QVFreeMessageData(msg);
        CQVMsgQueue::QVFreeMsg(msg);
    }
}

std::vector<Posted> take(CQVMsgQueue& queue) {
    std::vector<Posted> posted;
    while (QVThreadMsg* msg = queue.QVGetMsg()) {
        posted.push_back({msg->number, msg->status, msg->parameter, msg->data});
        CQVMsgQueue::QVFreeMsg(msg);
    }
    return posted;
}

}  // namespace

OpsHarness::~OpsHarness() {
    m_manager.reset();
    drainAll(control);
    drainAll(sensorQueue);
    drainAll(servicesQueue);
}

void OpsHarness::post(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data) {
    control.QVPostNewMsg(number, status, parameter, data);
}

bool OpsHarness::pump(int passes) {
    for (int i = 0; i < passes; ++i)
        if (!m_manager->QVPumpOnce()) return false;
    return true;
}

void OpsHarness::idle(uint32_t ms) { pump(static_cast<int>(ms / kQVOpsPollMs)); }

std::vector<Posted> OpsHarness::services() { return take(servicesQueue); }

std::vector<Posted> OpsHarness::sensor() {
    std::vector<Posted> posted = take(sensorQueue);
    fakeSensor.serve(posted);
    return posted;
}

}  // namespace opstest
