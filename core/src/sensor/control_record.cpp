#include "core/sensor/control_record.h"

bool QVIsControlRecordUsable(const QVControlRecord& record) {
    return record.dwVersion == kQVControlRecordVersion && record.fields[QV_FIELD_GAIN1].loopGain != 0 &&
           record.fields[QV_FIELD_REF_HIGH].loopGain != 0;
}
