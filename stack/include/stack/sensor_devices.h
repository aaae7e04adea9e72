#pragma once
// The transports and chip objects of this stack, made for the sensor
// context: the maker's USB driver transport, the serial transport, the
// capture-file simulator and the remote sensor server, and the chips of the
// four families (Plessor, Halvex, Corvane, Dellmar).
#include <memory>

#include "core/sensor/sensor_context.h"
#include "core/sensor/sensor_devices.h"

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
