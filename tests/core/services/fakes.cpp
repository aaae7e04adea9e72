#include "fakes.h"

#include <cstdlib>
#include <cstring>

#include "core/api_records.h"
#include "core/ops_records.h"
#include "core/heap/ptrlist.h"

namespace fakes {

void EventLog::add(std::string entry) {
    std::lock_guard lock(m_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> EventLog::entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

FakeManager::FakeManager(Kind kind, const QVManagerQueues& queues, EventLog* log, std::chrono::milliseconds ackDelay,
                         std::map<QVMsgNumber, Answer> script, const std::atomic<bool>* holdExit)
    : kind_(kind), queues_(queues), log_(log), ackDelay_(ackDelay), script_(std::move(script)), holdExit_(holdExit) {
    thread_ = std::thread([this] { run(); });
}

FakeManager::~FakeManager() {
    quit_ = true;
    thread_.join();
}

std::vector<Received> FakeManager::received() const {
    std::lock_guard lock(m_);
    return received_;
}

bool FakeManager::waitFor(QVMsgNumber number, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const Received& r : received())
            if (r.number == number) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void FakeManager::run() {
    CQVMsgQueue* own = kind_ == Kind::Sensor ? queues_.sensor : queues_.control;
    const std::string name = kind_ == Kind::Sensor ? "sensor:" : "ops:";
    while (!quit_.load()) {
        QVThreadMsg* msg = own->QVGetMsg();
        if (!msg) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        {
            std::lock_guard lock(m_);
            received_.push_back({msg->number, msg->status, msg->parameter});
        }
        const QVMsgNumber stop = kind_ == Kind::Sensor ? SVC_SEN_SHUTDOWN : SVC_OPS_STOP_MANAGER;
        const QVMsgNumber exit = kind_ == Kind::Sensor ? SVC_SEN_STOP : SVC_OPS_EXIT_MANAGER;
        if (msg->number == stop || msg->number == exit) {
            log_->add(name + std::to_string(msg->number));
            std::this_thread::sleep_for(ackDelay_);
            const bool isStop = msg->number == stop;
            while (!isStop && holdExit_ && holdExit_->load() && !quit_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const QVMsgNumber notice = kind_ == Kind::Sensor ? (isStop ? SEN_SVC_MGR_STOPPING : SEN_SVC_MGR_STOPPED)
                                                             : (isStop ? OPS_SVC_MGR_STOPPING : OPS_SVC_MGR_STOPPED);
            log_->add(name + std::to_string(notice));
            queues_.services->QVPostNewMsg(notice, 0, 0, nullptr);
            CQVMsgQueue::QVFreeMsg(msg);
            if (!isStop) break;
            continue;
        }
        handle(msg);
    }
    ended_ = true;
    log_->add(name + "end");
}

void FakeManager::handle(QVThreadMsg* msg) {
    if (auto it = script_.find(msg->number); it != script_.end()) it->second(*msg, *queues_.services);
    switch (msg->number) {
        case SVC_SEN_ATTACH_SENSOR:
        case SVC_SEN_REATTACH_SENSOR:
            break;  // the sensor context stays the services manager's
        case API_OPS_BEGIN_VERIFY:
            break;  // so do the verify templates, as with the real manager
        // The idle requests whose block the client call frees once the
        // reply came, as with the real manager.
        case API_OPS_GET_DATABASE_SIZE:
        case API_OPS_DELETE_USER:
        case API_OPS_DELETE_FINGER:
        case API_OPS_GET_USER_RECORD:
        case API_OPS_GET_BLOB_DATA_SIZE:
        case API_OPS_GET_EXPORT_SIZE:
        case API_OPS_EXPORT_TEMPLATE:
        case API_OPS_IMPORT_TEMPLATE:
        case API_OPS_BUILD_MATCH_TEMPLATE:
        case API_OPS_BUILD_REFERENCE_TEMPLATE:
        case API_OPS_GET_SMALL_REFERENCE_TEMPLATE:
        case API_OPS_GET_MATCH_TEMPLATE_SIZE:
        case API_OPS_GET_REFERENCE_TEMPLATE_SIZE:
        case API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE:
        case API_OPS_GET_ENROLL_MAX_TOUCH:
        case API_OPS_UPDATE_TEMPLATE:
        case API_OPS_VERIFY_MATCH_TEMPLATE:
        case API_OPS_IDENTIFY_MATCH_TEMPLATE:
            break;
        default:
            std::free(msg->data);
    }
    CQVMsgQueue::QVFreeMsg(msg);
}

Answer replyWith(QVMsgNumber number, QVStatus status) {
    return [=](const QVThreadMsg&, CQVMsgQueue& services) { services.QVPostNewMsg(number, status, 0, nullptr); };
}

std::map<QVMsgNumber, Answer> Factory::defaultOpsScript() {
    return {{API_OPS_BEGIN_ACQUIRE_IMAGE, replyWith(OPS_API_BEGIN_ACQUIRE_IMAGE, QV_OK)},
            {API_OPS_COPY_IMAGE_PIXELS, replyWith(OPS_API_COPY_IMAGE_PIXELS, 7)}};
}

std::map<QVMsgNumber, Answer> Factory::defaultSensorScript() {
    return {{API_SEN_DETACH_FROM_SENSOR, replyWith(SEN_API_DETACH_FROM_SENSOR, QV_OK)}};
}

std::unique_ptr<IQVManager> Factory::QVCreateOpsManager(const QVManagerQueues& queues) {
    if (failOps) return nullptr;
    auto m = std::make_unique<FakeManager>(FakeManager::Kind::Ops, queues, &log, opsAckDelay, opsScript,
                                           &holdOpsExit);
    ops = m.get();
    return m;
}

std::unique_ptr<IQVManager> Factory::QVCreateSensorManager(const QVManagerQueues& queues) {
    if (failSensor) return nullptr;
    auto m = std::make_unique<FakeManager>(FakeManager::Kind::Sensor, queues, &log, sensorAckDelay, sensorScript);
    sensor = m.get();
    return m;
}

std::unique_ptr<IQVSensorContext> Factory::QVCreateSensorContext() { return std::make_unique<FakeSensorContext>(context); }

QVStatus FakeSensorContext::QVOpenSensorByFriendlyName(const char16_t*, uint32_t commType, uint32_t) {
    ++s_.openCalls;
    while (s_.openBlocked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (commType == QV_COMM_SERIAL && s_.serialFindsNone.load()) return QV_COMM_ERROR;
    return s_.openStatus.load();
}

QVStatus FakeSensorContext::QVOpenNextSensor(QVOpenSensorRequest* request) {
    ++s_.openCalls;
    if (request->commType == QV_COMM_SERIAL && s_.serialFindsNone.load()) return QV_COMM_ERROR;
    std::memcpy(request->deviceName, u"\\\\.\\QLUSB-0", sizeof(u"\\\\.\\QLUSB-0"));
    return s_.openStatus.load();
}

QVStatus FakeSensorContext::QVEnumSensorNames(uint32_t commType, CQVPtrList* names) {
    for (const char16_t* name : commType == QV_COMM_USB_DRIVER ? s_.usbNames : s_.serialNames) {
        char16_t* copy = nullptr;
        if (name) {
            const std::size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t);
            copy = static_cast<char16_t*>(std::malloc(bytes));
            std::memcpy(copy, name, bytes);
        }
        names->AddHead(copy);
    }
    return QV_OK;
}

QVStatus FakeSensorContext::QVAcquireSensorFocus(const std::function<bool()>& keepWaiting) {
    ++s_.focusCalls;
    while (s_.focusBlocked.load()) {
        if (s_.focusHeedsGiveUp.load() && !keepWaiting()) return QV_FUNCTION_FAILED;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return QV_OK;
}

bool FakeSensorContext::QVHeldExclusivelyElsewhere() { return s_.heldExclusivelyElsewhere.load(); }

bool FakeSensorContext::QVGetPDCSettings(QVPDCParams* settings) {
    std::lock_guard lock(s_.m);
    if (!s_.hasBlock) return false;
    *settings = s_.pdc;
    return true;
}

bool FakeSensorContext::QVSetPDCSettings(uint32_t level, const char* directory) {
    std::lock_guard lock(s_.m);
    s_.pdc.level = level;
    if (directory) std::strncpy(s_.pdc.directory, directory, sizeof(s_.pdc.directory) - 1);
    return true;
}

void FakeSensorContext::QVStoreLatestImage(const QVImageItem* item) {
    std::lock_guard lock(s_.m);
    const auto* bytes = reinterpret_cast<const uint8_t*>(item);
    s_.latestImage.assign(bytes, bytes + sizeof(QVImageItem));
}

QVImageItem* newImageItem(int16_t stability, uint16_t rows, uint16_t columns, uint8_t fill) {
    auto* item = static_cast<QVImageItem*>(std::calloc(1, kQVExportedItemBytes));
    item->pixelOffset = kQVImagePixelOffset;
    item->rows = rows;
    item->columns = columns;
    item->itemType = QV_ITEM_RAW;
    item->stabilityCode = stability;
    std::memset(item->pixels, fill, static_cast<std::size_t>(rows) * columns);
    return item;
}

void* newMatchEndRecord(QVMsgNumber number) {
    auto* image = reinterpret_cast<uint8_t*>(newImageItem(0));
    switch (number) {
        case OPS_API_END_IDENTIFY: {
            auto* reply = static_cast<QVIdentifyReply*>(std::calloc(1, sizeof(QVIdentifyReply)));
            reply->exportedImage = image;
            reply->imageLength = kQVExportedItemBytes;
            return reply;
        }
        case OPS_API_END_VALIDATE_ID: {
            auto* reply = static_cast<QVValidateIDReply*>(std::calloc(1, sizeof(QVValidateIDReply)));
            reply->exportedImage = image;
            reply->imageLength = kQVExportedItemBytes;
            return reply;
        }
        default: {
            auto* reply = static_cast<QVVerifyReply*>(std::calloc(1, sizeof(QVVerifyReply)));
            reply->exportedImage = image;
            reply->imageLength = kQVExportedItemBytes;
            reply->updatedTemplate = static_cast<uint8_t*>(std::malloc(64));
            reply->updatedBufferSize = reply->updatedBytesWritten = 64;
            return reply;
        }
    }
}

}  // namespace fakes
