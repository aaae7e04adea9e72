#pragma once
// What the sensor context needs of the device layer: the part of a
// transport it drives, an owner's handle on a chip object, and the factory
// that makes both. The device layer's transports and chips implement these;
// the assembled stack installs the factory, and tests put the emulator's
// boards or stand-ins of their own behind it.
//
// Threads: a context calls its transport and factory from the thread that
// opens or closes the sensor (the services thread of a manager), never from
// two threads at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/api_records.h"
#include "core/sensor/sensor_params.h"
#include "core/status.h"

class CQVSharedHeap;
struct QVSensorContextBlock;

// One entry per listed sensor; an unnamed sensor has an empty friendly name.
using QVSensorNameList = std::vector<std::u16string>;

// The transport calls the context makes. The contract of each is the
// transport's (device/transport/commio.h).
class IQVCommIO {
public:
    virtual ~IQVCommIO() = default;

    virtual QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                              QVSensorParams* params) = 0;
    virtual QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) = 0;
    virtual QVStatus QVCloseCommIO(bool powerOff) = 0;
    virtual QVStatus QVChangeHWSensorPowerState(bool disable) = 0;
    virtual QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) = 0;
    virtual QVStatus QVStoreSensorParams(const QVSensorParams* params) = 0;
};

// A chip object as its owner sees it; the sensor thread reaches the chip
// itself through the device layer's class.
class IQVFingerprintChip {
public:
    virtual ~IQVFingerprintChip() = default;
};

enum class QVCommKind : uint8_t {
    UsbDriver,
    Serial,
    CaptureSimulator,  // the capture-file simulator, chosen by the simulator selector
    RemoteServer,      // the remote sensor server, chosen by the "RemoteSensor" switch
};

// Chip families by the chip type with its revision byte cleared.
enum class QVChipFamily : uint8_t { PlessorA0, Halvex, CorvaneB2, DellmarCx };

class QVSensorDeviceFactory {
public:
    virtual ~QVSensorDeviceFactory() = default;

    // 0 with a closed transport of that kind; QV_NOT_SUPPORTED when this
    // build has no such transport; QV_OUT_OF_MEMORY when none can be made.
    virtual QVStatus QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) = 0;

    // Makes the chip object of `family` on the sensor's block and the
    // context heap, then runs its create operation on `transport` (which
    // this factory made): its status, with the chip only on success.
    // QV_NOT_SUPPORTED when this build has no class for the family. Called
    // with the context heap's mutex held; the block and heap outlive the chip.
    virtual QVStatus QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block, CQVSharedHeap* heap,
                                             IQVCommIO& transport, std::unique_ptr<IQVFingerprintChip>& chip) = 0;
};
