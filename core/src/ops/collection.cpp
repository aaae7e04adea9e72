#include "collection.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "core/database/database.h"
#include "core/etrace.h"
#include "core/template/template_data.h"
#include "plat/text.h"

namespace opspdc {

CQVOSPDC* Collector(CQVBasePDC* pdc) { return dynamic_cast<CQVOSPDC*>(pdc); }

std::string Narrow(const char16_t* userId) {
    char narrow[kQVUserIdChars] = {};
    if (userId)
        plat::wideToNarrow(narrow, sizeof narrow, std::u16string_view(userId, plat::wideLength(userId, kQVUserIdChars)));
    return narrow;
}

void MakeImageName(CQVBasePDC* pdc, QVMatcherPDCRecord& record, uint16_t view, uint16_t frame) {
    std::snprintf(record.imageName, sizeof record.imageName, "%s_%d%02d", pdc ? pdc->QVGetTID(false) : "", int{view},
                  int{frame});
}

void SaveGrownTemplate(CQVOSPDC& collector, const char* tid, uint16_t view, uint16_t frame, const char* operation,
                       const char* userId, uint16_t finger, const QVMatcherPDCRecord& pdc,
                       const QVTemplateData& grown) {
    if (collector.Level() == QV_PDC_OFF || !grown.data) return;
    collector.QVLogCompositeInfo(tid, view, frame, operation, userId, finger,
                                 QVPDCComposite{pdc.addedView, pdc.replacedView, pdc.segments, pdc.coverage});
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "QVOps: saving the %s template, %u bytes", operation,
                   unsigned{grown.length});
    std::vector<uint8_t> stored(kQVTemplateDataStoredSize);
    QVStoreTemplateData(grown, stored.data());
    stored.insert(stored.end(), grown.data, grown.data + grown.length);
    const std::string name = std::string(tid) + ".tmp";
    collector.QVAddTemplateDataToBlobFile(name.c_str(), stored.data(), static_cast<uint32_t>(stored.size()));
}

}  // namespace opspdc
