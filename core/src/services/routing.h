#pragma once
// Where the services thread sends a record, decided by its number alone.
#include <cstdint>

#include "core/messages.h"
#include "core/servicesmgr.h"

namespace svc {

enum class Route : uint8_t {
    ApiRequest,       // served by the services thread
    SensorNotice,
    OpsNotice,
    ToSensor,
    BeginRequest,     // takes the sensor focus first
    ToControl,
    ToCallback,
    ToResult,
    DetachReply,
    BeginAck,
    EndReply,
    ToFingerState,
    Default,          // services-internal, or unknown
};

Route QVRouteOf(QVMsgNumber number);

// The transaction a begin request, begin acknowledgement or end reply
// belongs to (acquiring ... verifying), or closed for other numbers.
QVTransactionState QVTransactionOf(QVMsgNumber number);

// The acknowledgement number of a begin request, and the done event of an
// end reply.
QVMsgNumber QVBeginAckOf(QVMsgNumber beginRequest);
QVMsgNumber QVDoneEventOf(QVMsgNumber endReply);

}  // namespace svc
