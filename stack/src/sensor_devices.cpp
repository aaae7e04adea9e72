#include "stack/sensor_devices.h"

#include <cstddef>
#include <new>

#include "device/chips/corvane_chip.h"
#include "device/chips/dellmar_chip.h"
#include "device/chips/halvex_chip.h"
#include "device/chips/plessor_chip.h"
#include "device/transport/remote_commio.h"
#include "device/transport/serial_commio.h"
#include "device/transport/sim_commio.h"
#include "device/transport/usb_commio.h"

namespace {

// The chip's view of its words in the block. The parameters are packed, so
// the chip-type word is reached by its offset (it lies on a 4-byte boundary).
QVChipBlockView ViewOf(QVSensorContextBlock* block) {
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    return {&block->holdWord, &block->registerBlockCount,
            reinterpret_cast<uint32_t*>(bytes + offsetof(QVSensorContextBlock, params.chipType)),
            &block->params.controlRecord, &block->savedSetList};
}
static_assert(offsetof(QVSensorContextBlock, params.chipType) % alignof(uint32_t) == 0);

}  // namespace

QVStatus CQVStackSensorDevices::QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) {
    transport.reset();
    switch (kind) {
    case QVCommKind::UsbDriver: transport.reset(new (std::nothrow) CQVQuorvanelDriverCommIO()); break;
    case QVCommKind::Serial: transport.reset(new (std::nothrow) CQVOSDriverCommIO()); break;
    // The server listens from its construction on, as set in the registry.
    case QVCommKind::RemoteServer: transport.reset(new (std::nothrow) CQVRemoteCommIOServer()); break;
    case QVCommKind::CaptureSimulator: transport.reset(new (std::nothrow) CQVSimulatorCommIO()); break;
    default: return QV_NOT_SUPPORTED;
    }
    return transport ? QV_OK : QV_OUT_OF_MEMORY;
}

QVStatus CQVStackSensorDevices::QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block,
                                                        CQVSharedHeap* heap, IQVCommIO& transport,
                                                        std::unique_ptr<IQVFingerprintChip>& chip) {
    chip.reset();
    // The chip writes through the device layer's transport; anything else is refused.
    auto* commIO = dynamic_cast<CQVBaseCommIO*>(&transport);
    if (!block || !heap || !commIO) return QV_FUNCTION_FAILED;
    std::unique_ptr<CQVBaseFingerprintChip> made;
    switch (family) {
    case QVChipFamily::PlessorA0:
        made.reset(new (std::nothrow) CQVFingerprintChipPlessorA0(ViewOf(block), heap));
        break;
    case QVChipFamily::Halvex:
        made.reset(new (std::nothrow) CQVFingerprintChipHalvex(ViewOf(block), heap));
        break;
    case QVChipFamily::CorvaneB2:
        made.reset(new (std::nothrow) CQVFingerprintChipCorvaneB2(ViewOf(block), heap));
        break;
    case QVChipFamily::DellmarCx:
        made.reset(new (std::nothrow) CQVFingerprintChipDellmarCx(ViewOf(block), heap));
        break;
    default: return QV_NOT_SUPPORTED;
    }
    if (!made) return QV_OUT_OF_MEMORY;
    const QVStatus status = made->QVFingerprintChipCreate(commIO);
    if (status == QV_OK) chip = std::move(made);
    return status;
}

CQVStackSensorDevices& QVStackSensorDevices() {
    static CQVStackSensorDevices devices;
    return devices;
}

std::unique_ptr<CQVSensorContext> QVCreateStackSensorContext() {
    return std::make_unique<CQVSensorContext>(&QVStackSensorDevices());
}
