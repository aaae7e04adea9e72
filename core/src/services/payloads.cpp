#include <cstdlib>

#include "core/api_records.h"
#include "core/ops_records.h"
#include "queues.h"

namespace svc {

void QVFreeResultMsg(QVThreadMsg* msg) {
    if (!msg) return;
    switch (msg->number) {
        case OPS_API_END_ACQUIRE_IMAGE:
            // Any acquire that ended with an image carries its record, which
            // owns the exported item: a bad or coreless image too.
            if (msg->data) {
                auto* reply = static_cast<QVAcquireImageReply*>(msg->data);
                std::free(reply->exportedItem);
                std::free(reply);
            }
            break;
        case OPS_API_END_ENROLL:
            // Only a good enrolment carries its record, which owns the
            // template and the image.
            if (msg->data) {
                auto* reply = static_cast<QVEnrollReply*>(msg->data);
                std::free(reply->envelopedTemplate);
                std::free(reply->exportedImage);
                std::free(reply);
            }
            break;
        case SEN_API_GET_REGISTER_BLOCK:
        case OPS_API_GET_USER_LIST:
        case OPS_API_GET_USER_RECORD:
            if (msg->status == QV_OK) std::free(msg->data);
            break;
        // A match that ended with a match or no match carries its record,
        // which owns the best frame's exported image (and, for verify, the
        // updated template), whatever its status.
        case OPS_API_END_VALIDATE_ID:
            if (auto* reply = static_cast<QVValidateIDReply*>(msg->data)) std::free(reply->exportedImage);
            std::free(msg->data);
            break;
        case OPS_API_END_IDENTIFY:
            if (auto* reply = static_cast<QVIdentifyReply*>(msg->data)) std::free(reply->exportedImage);
            std::free(msg->data);
            break;
        case OPS_API_END_VERIFY:
            if (auto* reply = static_cast<QVVerifyReply*>(msg->data)) {
                std::free(reply->exportedImage);
                std::free(reply->updatedTemplate);
            }
            std::free(msg->data);
            break;
        case OPS_API_VERIFY_MATCH_TEMPLATE:
        case OPS_API_IDENTIFY_MATCH_TEMPLATE:
        case OPS_API_COPY_IMAGE_PIXELS:
        // The services thread's own replies that carry a copy for the caller.
        case SVC_API_OPEN_SENSOR_RESULT:
        case SVC_API_GET_PDC_PARAMS_RESULT:
            std::free(msg->data);
            break;
        default:
            break;
    }
    CQVMsgQueue::QVFreeMsg(msg);
}

void QVFreeCallbackMsg(QVThreadMsg* msg) {
    if (!msg) return;
    if (msg->number == SEN_SVC_NEW_IMAGE) std::free(msg->data);
    CQVMsgQueue::QVFreeMsg(msg);
}

void QVWipe(void* data, std::size_t bytes) {
    auto* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) p[i] = 0;
}

void QVFreeStrandedMsg(QVThreadMsg* msg) {
    if (!msg) return;
    switch (msg->number) {
        case API_SVC_UPLOAD_PDC_BLOB:
        case SVC_OPS_UPLOAD_PDC_DATA:
        case OPS_SVC_START_FTP_XFER:
            if (msg->data) QVWipe(msg->data, sizeof(QVFTPRequest));
            std::free(msg->data);
            break;
        case API_SVC_OPEN_SENSOR_BY_NAME:
        case API_SVC_OPEN_SENSOR_BY_TYPE:
        case API_SVC_SET_PDC_PARAMS:
        case API_OPS_BEGIN_ENROLL:
        case API_OPS_OPEN_DATABASE:
        case API_OPS_COPY_IMAGE_PIXELS:
        case SEN_SVC_NEW_IMAGE:
        case SVC_OPS_IMAGE_ITEM:
        case SVC_OPS_SET_PDC_PARAMS:
        case SVC_SEN_SET_PDC_PARAMS:
            std::free(msg->data);
            break;
        default:
            break;
    }
    CQVMsgQueue::QVFreeMsg(msg);
}

}  // namespace svc
