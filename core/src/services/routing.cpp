#include "routing.h"

namespace svc {
namespace {

constexpr bool in(QVMsgNumber n, QVMsgNumber first, QVMsgNumber last) { return n >= first && n <= last; }

}  // namespace

Route QVRouteOf(QVMsgNumber n) {
    if (in(n, API_SVC_OPEN_SENSOR_BY_NAME, API_SVC_GET_CHIP_TYPE)) return Route::ApiRequest;
    if (in(n, SEN_SVC_MGR_STOPPING, SEN_SVC_FAKE_FINGER_DETECTED)) return Route::SensorNotice;
    if (in(n, OPS_SVC_MGR_STOPPING, OPS_SVC_START_FTP_XFER)) return Route::OpsNotice;
    if (in(n, SVC_SEN_ATTACH_SENSOR, API_SEN_END_IMAGE_STREAM)) return Route::ToSensor;
    if (in(n, API_OPS_BEGIN_ACQUIRE_IMAGE, API_OPS_BEGIN_VERIFY)) return Route::BeginRequest;
    if (in(n, API_OPS_OPEN_DATABASE, SEN_OPS_GAIN_CONTROL_TYPE)) return Route::ToControl;
    if (in(n, SVC_API_ACQUIRE_IMAGE_DONE, OPS_API_PDC_CONFIRM)) return Route::ToCallback;
    if (in(n, SEN_API_GET_LED_STATE, 10255) || in(n, OPS_API_OPEN_DATABASE, SVC_API_CHIP_TYPE_RESULT))
        return Route::ToResult;
    if (n == SEN_API_DETACH_FROM_SENSOR) return Route::DetachReply;
    if (in(n, OPS_API_BEGIN_ACQUIRE_IMAGE, OPS_API_BEGIN_VERIFY)) return Route::BeginAck;
    if (in(n, OPS_API_END_ACQUIRE_IMAGE, OPS_API_END_VERIFY)) return Route::EndReply;
    if (in(n, SVC_FST_FINGER_ON, SVC_FST_DATABASE_CHANGED)) return Route::ToFingerState;
    return Route::Default;
}

QVTransactionState QVTransactionOf(QVMsgNumber n) {
    int32_t index = -1;
    if (in(n, API_OPS_BEGIN_ACQUIRE_IMAGE, API_OPS_BEGIN_VERIFY)) index = n - API_OPS_BEGIN_ACQUIRE_IMAGE;
    if (in(n, OPS_API_BEGIN_ACQUIRE_IMAGE, OPS_API_BEGIN_VERIFY)) index = n - OPS_API_BEGIN_ACQUIRE_IMAGE;
    if (in(n, OPS_API_END_ACQUIRE_IMAGE, OPS_API_END_VERIFY)) index = n - OPS_API_END_ACQUIRE_IMAGE;
    if (index < 0) return QV_TRANSACTION_CLOSED;
    return static_cast<QVTransactionState>(QV_TRANSACTION_ACQUIRING + index);
}

QVMsgNumber QVBeginAckOf(QVMsgNumber beginRequest) {
    return static_cast<QVMsgNumber>(OPS_API_BEGIN_ACQUIRE_IMAGE + (beginRequest - API_OPS_BEGIN_ACQUIRE_IMAGE));
}

QVMsgNumber QVDoneEventOf(QVMsgNumber endReply) {
    return static_cast<QVMsgNumber>(SVC_API_ACQUIRE_IMAGE_DONE + (endReply - OPS_API_END_ACQUIRE_IMAGE));
}

}  // namespace svc
