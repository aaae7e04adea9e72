#include "stack/manager_factory.h"

#include "core/matcher/combo_matcher.h"
#include "core/database/database.h"
#include "core/ops/opsmgr.h"
#include "core/upload/pdc_upload.h"
#include "core/envelope/record_envelope.h"
#include "core/matcher/m2_matcher.h"
#include "core/matcher/vask_matcher.h"
#include "device/image/image_segmenter.h"
#include "stack/sensor_devices.h"
#include "stack/sensor_manager_parts.h"

// Both databases are the real one: the verify database becomes memory-only
// when caller templates are loaded into it.
std::unique_ptr<IQVDatabase> CQVStackOpsParts::QVCreateDatabase(bool) { return std::make_unique<CQVDatabase>(); }

std::unique_ptr<IQVRecordEnvelope> CQVStackOpsParts::QVCreateEnvelope(CQVKrypto* krypto) {
    return std::make_unique<CQVRecordEnvelope>(krypto);
}

std::unique_ptr<IQVImageSegmenter> CQVStackOpsParts::QVCreateSegmenter(QVImageItem& item) {
    return std::make_unique<CQVImageSegmenter>(item);
}

std::unique_ptr<CQVBaseMatcher> CQVStackOpsParts::QVCreateMatcher(QVMatcherKind kind) {
    if (kind == QVMatcherKind::Vask) return std::make_unique<CQVVaskMatcher>();
    if (kind == QVMatcherKind::M2) return std::make_unique<CQVM2Matcher>();
    return std::make_unique<CQVComboMatcher>();
}

std::unique_ptr<IQVManager> CQVStackManagerFactory::QVCreateOpsManager(const QVManagerQueues& queues) {
    return ::QVCreateOpsManager(queues, &m_opsParts);
}

std::unique_ptr<IQVManager> CQVStackManagerFactory::QVCreateSensorManager(const QVManagerQueues& queues) {
    return QVCreateStackSensorManager(queues);
}

std::unique_ptr<IQVSensorContext> CQVStackManagerFactory::QVCreateSensorContext() {
    return QVCreateStackSensorContext();
}

std::unique_ptr<IQVUpload> CQVStackManagerFactory::QVCreateUpload(CQVMsgQueue* services) {
    return std::make_unique<CQVOSFTP>(services);
}

void QVInstallStackManagers() {
    static CQVStackManagerFactory factory;
    QVSetManagerFactory(&factory);
}
