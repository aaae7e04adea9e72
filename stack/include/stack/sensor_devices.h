#pragma once
// The transports and chip objects of this stack, made for the sensor
// context: the maker's USB driver transport, the serial transport, the
// capture-file simulator and the Plessor chip. The remote transport and the
// other chip families answer QV_NOT_SUPPORTED until this stack has them.
#include <memory>

#include "core/sensor_context.h"
#include "core/sensor_devices.h"

class CQVStackSensorDevices final : public QVSensorDeviceFactory {
public:
    QVStatus QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) override;
    QVStatus QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block, CQVSharedHeap* heap,
                                     IQVCommIO& transport, std::unique_ptr<IQVFingerprintChip>& chip) override;
};

// The process's device factory; it lives as long as the process.
CQVStackSensorDevices& QVStackSensorDevices();

// A sensor context on this stack's devices, for a manager factory's
// QVCreateSensorContext.
std::unique_ptr<CQVSensorContext> QVCreateStackSensorContext();
