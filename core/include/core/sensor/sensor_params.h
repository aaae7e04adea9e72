#pragma once
// The parameters of one sensor, with its control record inside them: the
// record a client hands to QVStoreSensorParams, that the sensor context keeps
// in the sensor's shared block and that a transport reads from and stores
// into the registry. Byte-exact: every process of the stack reads it in
// shared memory.
#include <cstddef>
#include <cstdint>

#include "core/sensor/control_record.h"

#pragma pack(push, 1)

// Longest friendly or device name, in characters without the NUL.
inline constexpr uint32_t QV_MAX_SENSOR_NAME_CHARS = 254;
// Longest data-collection directory, in bytes with the NUL.
inline constexpr uint32_t QV_MAX_PDC_DIR_BYTES = 260;

inline constexpr uint32_t QV_CONTROL_RECORD_BYTES = sizeof(QVControlRecord);

struct QVSensorParams {
    uint32_t chipType;
    uint16_t rotation;
    char16_t friendlyName[QV_MAX_SENSOR_NAME_CHARS + 1];
    uint32_t enableAGCMonitor;
    uint32_t enableWorkingImages;
    uint16_t pdcLevel;
    char pdcFileDir[QV_MAX_PDC_DIR_BYTES];
    uint16_t padding;
    uint32_t pdcConfirm;
    // QV_CONTROL_RECORD_BYTES when the control record goes with the parameters, else 0.
    uint32_t controlRecordLength;
    QVControlRecord controlRecord;
};
static_assert(sizeof(QVSensorParams) == 1304);
static_assert(offsetof(QVSensorParams, rotation) == 4);
static_assert(offsetof(QVSensorParams, friendlyName) == 6);
static_assert(offsetof(QVSensorParams, enableAGCMonitor) == 516);
static_assert(offsetof(QVSensorParams, enableWorkingImages) == 520);
static_assert(offsetof(QVSensorParams, pdcLevel) == 524);
static_assert(offsetof(QVSensorParams, pdcFileDir) == 526);
static_assert(offsetof(QVSensorParams, padding) == 786);
static_assert(offsetof(QVSensorParams, pdcConfirm) == 788);
static_assert(offsetof(QVSensorParams, controlRecordLength) == 792);
static_assert(offsetof(QVSensorParams, controlRecord) == 796);

#pragma pack(pop)
