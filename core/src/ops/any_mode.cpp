// The requests every mode honours.
#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "core/imageitem/image_export.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "plat/text.h"

namespace {

void reply(QVThreadMsg* msg, QVMsgNumber number, QVStatus status) {
    msg->number = number;
    msg->status = status;
    msg->parameter = 0;
    // The data stayed with the waiting sender, or was freed above.
    msg->data = nullptr;
}

}  // namespace

bool CQVOpsManager::QVProcessAnyModeMessage(QVThreadMsg* msg, int32_t& result) {
    result = 1;
    switch (msg->number) {
        case API_OPS_SET_MATCH_PARAMS: {
            QVStatus status = QV_NULL_POINTER;
            if (const auto* params = static_cast<const QVMatchParams*>(msg->data)) {
                m_matchParams = *params;
                status = QV_OK;
            }
            reply(msg, OPS_API_SET_MATCH_PARAMS, status);
            QVPostServices(msg);
            result = 0;
            return true;
        }
        case API_OPS_PURGE_PDC_DATA: {
            const QVStatus status = m_pPDC ? m_pPDC->QVPurgePDCData(msg->parameter) : QVStatus{QV_FUNCTION_FAILED};
            reply(msg, OPS_API_PURGE_PDC_DATA, status);
            QVPostServices(msg);
            result = 0;
            return true;
        }
        case API_OPS_COPY_IMAGE_PIXELS: {
            // The record holds a copy of the client's item and goes back with
            // its pixels: nothing of a caller who may have given up is touched.
            QVStatus status = QV_FUNCTION_FAILED;
            auto* record = static_cast<QVCopyPixelsRecord*>(msg->data);
            if (record && m_pImportExport)
                status = m_pImportExport->QVCopyImportedPixels(record->pixels, record->exportedItem,
                                                               sizeof record->pixels);
            reply(msg, OPS_API_COPY_IMAGE_PIXELS, status);
            msg->data = record;
            if (!m_pServicesQueue->QVPostMsg(msg)) {
                std::free(record);
                CQVMsgQueue::QVFreeMsg(msg);
            }
            result = 0;
            return true;
        }
        case API_OPS_SET_SPOOF_LEVEL:
            m_spoofLevel = static_cast<uint16_t>(msg->status);
            reply(msg, OPS_API_SET_SPOOF_LEVEL, QV_OK);
            QVPostServices(msg);
            result = 0;
            return true;
        case API_OPS_SET_TEMPLATE_UPDATE:
            m_templateUpdate = static_cast<uint16_t>(msg->status);
            reply(msg, OPS_API_SET_TEMPLATE_UPDATE, QV_OK);
            QVPostServices(msg);
            result = 0;
            return true;
        case API_OPS_PDC_CONFIRM_RESULTS_READY: {
            auto* record = reinterpret_cast<QVPDCConfirmRecord*>(msg->parameter);
            msg->parameter = 0;
            if (!record) return true;
            char correctUser[kQVUserIdChars + 1] = {};
            std::memcpy(correctUser, record->correctUserId, kQVUserIdChars);
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO,
                           "QVIdle: API_OPS_PDC_CONFIRM_RESULTS_READY, bResultsConfirmed %d bCorrectResults %d CUID %s CFNBR %d",
                           static_cast<int>(record->confirmed), static_cast<int>(record->correct), correctUser,
                           static_cast<int>(record->correctFinger));
            if (m_pPDC)
                m_pPDC->QVConfirmResults(record);
            else
                std::free(record);
            return true;
        }
        case SVC_OPS_ABORT_TRANSACTION:
            QVCloseVerifyDatabase();
            m_mode = QV_OPS_MODE_IDLE;
            QVEndSensorTransaction();
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s",
                           "QVProcessMessage: Received SVC_OPS_ABORT_TRANSACTION setting mode to QV_OPS_MODE_IDLE");
            return true;
        case SVC_OPS_STOP_MANAGER: {
            int32_t running = QV_THREAD_RUNNING;
            m_thread.state.compare_exchange_strong(running, QV_THREAD_FINISH);
            msg->number = OPS_SVC_MGR_STOPPING;
            QVPostServices(msg);
            result = 0;
            return true;
        }
        case SVC_OPS_SET_PDC_PARAMS:
            if (const auto* params = static_cast<const QVPDCParams*>(msg->data); params && m_pPDC)
                m_pPDC->QVSetPDCParams(*params);
            QVFreeMessageData(msg);
            return true;
        case SVC_OPS_UPLOAD_PDC_DATA: {
            QVStatus status = QV_NULL_POINTER;
            if (const auto* request = static_cast<const QVFTPRequest*>(msg->data)) {
                char directory[kQVPDCDirectoryBytes];
                const std::u16string_view wide(request->buildDirectory,
                                               plat::wideLength(request->buildDirectory, kQVFTPFieldChars));
                // A directory cut to fit would be some other directory.
                if (plat::wideToNarrow(directory, sizeof directory, wide).truncated)
                    status = QV_INVALID_PARAMETER;
                else
                    status = m_pPDC ? m_pPDC->QVCreateFullBlobFile(directory) : QVStatus{QV_FUNCTION_FAILED};
            }
            msg->number = OPS_SVC_START_FTP_XFER;
            msg->status = status;
            QVPostServices(msg);
            result = 0;
            return true;
        }
        case SEN_OPS_NEW_CHIP_TYPE:
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "QVProcessMessage: Received SEN_OPS_NEW_CHIP_TYPE");
            m_pSensorMatcher = QVGetSensorMatcher(static_cast<uint32_t>(msg->parameter));
            // A sensor that starts again answers none of the spoof requests
            // sent before: they can no longer hold back a later answer.
            if (m_mode != QV_OPS_MODE_SPOOF_CHECK_WAIT) m_spoofAnswersOwed = 0;
            return true;
        case SEN_OPS_GAIN_CONTROL_TYPE:
            // The histogram gain controller (2) gets one punt, every other two.
            m_agcPuntLimit = msg->status == 2 ? 1 : 2;
            return true;
        default:
            return false;
    }
}
