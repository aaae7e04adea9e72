// Opening and closing a sensor for one client, and the client's uses of its
// parameters and latest image.
#include "core/sensor/sensor_context.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "block_record.h"
#include "core/heap/ptrlist.h"
#include "core/registry/registry_key.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/text.h"
#include "core/etrace.h"


namespace {

constexpr char kByName[] = "QVOpenSensorByFriendlyName";
constexpr char kNext[] = "QVOpenNextSensor";

void copyName(char16_t (&field)[QV_MAX_SENSOR_NAME_CHARS + 1], const char16_t* name) {
    const std::size_t length = name ? plat::wideLength(name, QV_MAX_SENSOR_NAME_CHARS) : 0;
    std::fill(std::begin(field), std::end(field), u'\0');
    if (length) std::copy(name, name + length, field);
}

// A chip that cannot be made is out of memory, unless this stack has no
// class for it at all.
QVStatus chipFailure(QVStatus status) { return status == QV_NOT_SUPPORTED ? status : QVStatus{QV_OUT_OF_MEMORY}; }

}  // namespace

CQVSensorContext::CQVSensorContext(QVSensorDeviceFactory* devices)
    : m_devices(devices), m_ownerId(QVGetCurrentThreadId()) {
    CQVRegistryKey sensors(u"Software\\Quorvanel\\Norvik\\Sensors", HKEY_LOCAL_MACHINE);
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"RemoteSensor", &m_remoteSensor) != QV_OK)
        m_remoteSensor = 0;
}

CQVSensorContext::~CQVSensorContext() {
    QVReleaseSensorFocus();
    QVReleaseSensorMemBlock();
    m_pChip.reset();
    QVDeleteCommIO(true);
    m_pAGCMonitorQueue.reset();
    m_pWorkingImageQueue.reset();
    m_pAGCMonitorHeap.reset();
    if (m_hBlockMutex) QVCloseHandle(m_hBlockMutex);
}

QVStatus CQVSensorContext::QVCreateAGCMonitorMemory(bool monitor, bool workingImages) {
    static constexpr char kMutex[] = "QVSharedAGCMonitorHeapMutex";
    if (!m_pHWCommIO || (!monitor && !workingImages)) return QV_FUNCTION_FAILED;
    if (!m_pAGCMonitorHeap) {
        auto heap = std::make_unique<CQVSharedHeap>();
        if (heap->QVCreateSharedMemory(kQVSharedAGCMonitorHeap, kQVSharedAGCMonitorHeapSize,
                                       kQVSharedAGCMonitorHeapRoot, kMutex, false) != QV_OK)
            return QV_INITALIZE_FAILED;
        m_pAGCMonitorHeap = std::move(heap);
    }
    auto* root = static_cast<uint8_t*>(m_pAGCMonitorHeap->QVMemory());
    if (monitor && !m_pAGCMonitorQueue)
        m_pAGCMonitorQueue = std::make_unique<CQVSharedMsgQueue>(u"QVSharedAGCMonitorHeapMutex", root,
                                                                 m_pAGCMonitorHeap.get());
    if (workingImages && !m_pWorkingImageQueue)
        m_pWorkingImageQueue = std::make_unique<CQVSharedMsgQueue>(u"QVSharedAGCMonitorHeapMutex", root + 8,
                                                                   m_pAGCMonitorHeap.get());
    return QV_OK;
}

QVStatus CQVSensorContext::QVCreateCommIO(QVCommKind kind) {
    if (!m_devices) return QV_OUT_OF_MEMORY;
    const QVStatus status = m_devices->QVCreateCommIO(kind, m_pHWCommIO);
    if (status == QV_NOT_SUPPORTED)
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: this stack has no transport of the kind asked for.");
    if (status != QV_OK) m_pHWCommIO.reset();
    else if (!m_pHWCommIO) return QV_OUT_OF_MEMORY;
    return status;
}

// Closes without powering the sensor off: other clients may still use it.
void CQVSensorContext::QVDeleteCommIO(bool close) {
    if (m_pHWCommIO && close) m_pHWCommIO->QVCloseCommIO(false);
    m_pHWCommIO.reset();
}

QVStatus CQVSensorContext::QVCreateFingerprintChip() {
    const std::optional<QVChipFamily> family =
        QVChipFamilyOf(QVBlockWord(m_pBlock->params.chipType).load(std::memory_order_acquire));
    if (!family || !m_devices || !m_pHWCommIO) return QV_OUT_OF_MEMORY;
    const QVStatus status =
        m_devices->QVCreateFingerprintChip(*family, m_pBlock, m_pContextHeap.get(), *m_pHWCommIO, m_pChip);
    if (status == QV_NOT_SUPPORTED)
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: this stack has no chip class for the sensor's chip type.");
    if (status != QV_OK) m_pChip.reset();
    else if (!m_pChip) return QV_OUT_OF_MEMORY;
    return status;
}

void CQVSensorContext::QVResetControlArea() {
    QVSensorParams& p = m_pBlock->params;
    std::memset(&p.controlRecord, 0, sizeof p.controlRecord + sizeof m_pBlock->latestImage);
    p.controlRecord.dwVersion = kQVControlRecordVersion;
}

bool CQVSensorContext::QVCheckControlRecord(bool existed, bool nextSensor, const char* operation) {
    QVControlRecord& record = m_pBlock->params.controlRecord;
    const bool current = record.dwVersion == kQVControlRecordVersion;
    if (existed) {
        if (!current) {
            qvtrace::services.format(QV_TRACE_CRITICAL, "CQVSensorContext::%s() %s", operation,
               "ERROR! Sensor is already open, but Ctrl Rec version doesn't match! Someone needs a recompile!!!");
            return false;
        }
        if (!QVIsControlRecordUsable(record)) {
            qvtrace::services.format(QV_TRACE_STATE, "CQVSensorContext::%s() %s", operation,
               "Control record contains invalid values! Throwing away old version of the Ctrl Record.");
            QVResetControlArea();
        }
        return true;
    }
    if (nextSensor && record.bChipSetUp == 0) return true;
    if (!current) qvtrace::services.format(QV_TRACE_STATE, "CQVSensorContext::%s() %s", operation, "Throwing away old version of the Ctrl Record.");
    else if (!QVIsControlRecordUsable(record))
        qvtrace::services.format(QV_TRACE_STATE, "CQVSensorContext::%s() %s", operation,
           "Control record contains invalid values! Throwing away old version of the Ctrl Record.");
    else return true;
    QVResetControlArea();
    QVSetDefaultSensorParams(m_pBlock->params);
    return true;
}

QVStatus CQVSensorContext::QVOpenSensorByFriendlyName(const char16_t* name, uint32_t commType, uint32_t accessMode) {
    if (m_pChip) {
        qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kByName, "ERROR! Sensor already open!");
        return QV_FUNCTION_FAILED;
    }
    // A remote sensor is reached only as the next unnamed sensor.
    if (m_remoteSensor != 0 || !name) return QV_FUNCTION_FAILED;
    if (QVStatus heap = QVAttachContextHeap(); heap != QV_OK) return heap;
    if (!QVLockBlocks()) return QV_FUNCTION_FAILED;

    bool existed = false;
    if (QVSensorContextBlock* found = QVFindOpenSensor(name)) {
        QVJoinBlock(found);
        if (QVStatus access = QVValidateSensorAccess(accessMode, true); access != QV_OK) {
            m_pFocusQueue.reset();
            m_pBlock = nullptr;
            QVUnlockBlocks();
            return access;
        }
        // Clients whose process ended no longer count as having it open.
        existed = !QVTakeReloadMark() && m_pBlock->openCount > 1;
    } else {
        if (QVCheckSensorAccess(accessMode, 0).status != QV_OK) {
            QVUnlockBlocks();
            return QV_FUNCTION_FAILED;
        }
        if (!AllocateNewSensorMemBlock(accessMode)) {
            QVUnlockBlocks();
            return QV_OUT_OF_MEMORY;
        }
        copyName(m_pBlock->params.friendlyName, name);
    }

    // The block goes when a later step fails; it stores nothing, as the
    // sensor was never opened.
    const auto fail = [&](QVStatus status, bool closeTransport) {
        QVReleaseSensorMemBlock();
        QVDeleteCommIO(closeTransport);
        QVUnlockBlocks();
        return status;
    };
    QVStatus status = QV_FUNCTION_FAILED;
    if (m_simulatorSelector >= 2) status = QVCreateCommIO(QVCommKind::CaptureSimulator);
    else if (commType == QV_COMM_USB_DRIVER) status = QVCreateCommIO(QVCommKind::UsbDriver);
    else if (commType == QV_COMM_SERIAL) status = QVCreateCommIO(QVCommKind::Serial);
    if (status != QV_OK) return fail(status, false);

    status = m_pHWCommIO->QVOpenCommIOByFriendlyName(m_pBlock->params, existed);
    if (status != QV_OK) return fail(status, false);
    if (!QVCheckControlRecord(existed, false, kByName)) return fail(QV_FUNCTION_FAILED, true);
    status = QVCreateFingerprintChip();
    if (status != QV_OK) return fail(chipFailure(status), true);

    const bool monitor = m_pBlock->params.enableAGCMonitor != 0;
    const bool workingImages = m_pBlock->params.enableWorkingImages != 0;
    QVUnlockBlocks();
    m_opened = true;
    m_openedByName = true;
    QVCreateAGCMonitorMemory(monitor, workingImages);
    // Only after the mutex is free: the holder needs it to give the focus up.
    if (m_accessMode == QV_ACCESS_EXCLUSIVE) QVAcquireSensorFocus();
    return QV_OK;
}

QVStatus CQVSensorContext::QVOpenNextSensor(QVOpenSensorRequest* request) {
    qvtrace::services.format(QV_TRACE_INFO, "CQVSensorContext::%s() %s", kNext, "Enter.");
    if (m_pChip) {
        qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kNext, "ERROR! Sensor already open!");
        return QV_FUNCTION_FAILED;
    }
    if (!request) return QV_NULL_POINTER;
    QVStatus status = QV_FUNCTION_FAILED;
    if (m_remoteSensor != 0) status = QVCreateCommIO(QVCommKind::RemoteServer);
    else if (m_simulatorSelector >= 2) status = QVCreateCommIO(QVCommKind::CaptureSimulator);
    else if (request->commType == QV_COMM_USB_DRIVER) status = QVCreateCommIO(QVCommKind::UsbDriver);
    else if (request->commType == QV_COMM_SERIAL) status = QVCreateCommIO(QVCommKind::Serial);
    if (status != QV_OK) return status;
    if (QVStatus heap = QVAttachContextHeap(); heap != QV_OK) {
        QVDeleteCommIO(false);
        return heap;
    }
    if (QVCheckSensorAccess(request->accessMode, 0).status != QV_OK) {
        QVDeleteCommIO(false);
        return QV_FUNCTION_FAILED;
    }

    request->deviceName[kQVDeviceNameChars - 1] = 0;
    if (request->commType == QV_COMM_SERIAL && request->deviceName[0] != 0) {
        qvtrace::services.format(QV_TRACE_INFO, "CQVSensorContext::%s() %s", kNext, "Using caller supplied driver name.");
    } else {
        QVSensorNameList names, devices;
        const QVStatus listed = m_pHWCommIO->QVEnumSensorsByFriendlyName(names, &devices);
        qvtrace::services.format(QV_TRACE_INFO,
                                 "CQVSensorContext::QVOpenNextSensor() m_pHWCommIO->QVEnumSensorsByFriendlyName() "
                                 "returned: %u",
                                 unsigned(uint16_t(listed)));
        if (listed != QV_OK) {
            qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kNext, "Failed to get friendly names from the driver!");
            QVDeleteCommIO(false);
            return QV_FUNCTION_FAILED;
        }
        bool chosen = false;
        bool held = false;  // an unnamed sensor was there, held by another client
        for (std::size_t i = 0; i < names.size() && i < devices.size() && !chosen; ++i) {
            const std::u16string& device = devices[i];
            if (!names[i].empty() || device.empty() || device.size() > QV_MAX_SENSOR_NAME_CHARS) continue;
            if (!QVLockBlocks()) break;
            QVSensorContextBlock* block = QVFindOpenSensor(device.c_str());
            if (block) {
                QVRemoveEndedClients(block);
                chosen = QVCheckSensorAccess(request->accessMode, block->accessMode).status == QV_OK;
                held = held || !chosen;
            } else {
                chosen = true;
            }
            QVUnlockBlocks();
            if (!chosen) continue;
            qvtrace::services.format(QV_TRACE_INFO, "CQVSensorContext::%s() %s", kNext, "Found an unnamed sensor.");
            std::fill(std::begin(request->deviceName), std::end(request->deviceName), u'\0');
            std::copy(device.begin(), device.end(), request->deviceName);
        }
        if (!chosen) {
            qvtrace::services.format(QV_TRACE_STATE, "CQVSensorContext::%s() %s", kNext, "No free unnamed sensors available.");
            QVDeleteCommIO(false);
            return held ? QV_SENSOR_ACCESS_DENIED : QV_COMM_ERROR;
        }
    }

    if (!QVLockBlocks()) {
        QVDeleteCommIO(false);
        return QV_FUNCTION_FAILED;
    }
    bool existed = false;
    if (QVSensorContextBlock* found = QVFindOpenSensor(request->deviceName)) {
        QVJoinBlock(found);
        if (QVStatus access = QVValidateSensorAccess(request->accessMode, true); access != QV_OK) {
            qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kNext, "Sensor is already opened!");
            m_pFocusQueue.reset();
            m_pBlock = nullptr;
            QVDeleteCommIO(false);
            QVUnlockBlocks();
            return access;
        }
        existed = !QVTakeReloadMark() && m_pBlock->openCount > 1;
    } else if (!AllocateNewSensorMemBlock(request->accessMode)) {
        QVDeleteCommIO(false);
        QVUnlockBlocks();
        return QV_OUT_OF_MEMORY;
    }

    const auto fail = [&](QVStatus failure, bool closeTransport) {
        QVReleaseSensorMemBlock();
        QVDeleteCommIO(closeTransport);
        QVUnlockBlocks();
        return failure;
    };
    if (m_pHWCommIO->QVOpenCommIOByDriverName(*request, existed, &m_pBlock->params) != QV_OK) {
        qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kNext, "Failed to open the Device Driver by name!");
        return fail(QV_COMM_ERROR, false);
    }
    if (!QVCheckControlRecord(existed, true, kNext)) return fail(QV_FUNCTION_FAILED, true);
    // The block of an unnamed sensor is named by its device.
    copyName(m_pBlock->params.friendlyName, request->deviceName);
    status = QVCreateFingerprintChip();
    if (status != QV_OK) {
        qvtrace::services.format(QV_TRACE_WARNING, "CQVSensorContext::%s() %s", kNext, "Failed to create a Fingerprint chip object!");
        return fail(chipFailure(status), true);
    }
    const bool monitor = m_pBlock->params.enableAGCMonitor != 0;
    const bool workingImages = m_pBlock->params.enableWorkingImages != 0;
    QVUnlockBlocks();
    m_opened = true;
    m_openedByName = false;
    QVCreateAGCMonitorMemory(monitor, workingImages);
    return QV_OK;
}

QVStatus CQVSensorContext::QVEnumSensorNames(uint32_t commType, CQVPtrList* names) {
    if (m_remoteSensor != 0) return QV_OK;
    if (!names || !m_devices || (commType != QV_COMM_USB_DRIVER && commType != QV_COMM_SERIAL))
        return QV_OUT_OF_MEMORY;
    std::unique_ptr<IQVCommIO> transport;
    QVStatus status = m_devices->QVCreateCommIO(
        commType == QV_COMM_USB_DRIVER ? QVCommKind::UsbDriver : QVCommKind::Serial, transport);
    if (status != QV_OK) return status;
    if (!transport) return QV_OUT_OF_MEMORY;
    QVSensorNameList listed;
    status = transport->QVEnumSensorsByFriendlyName(listed, nullptr);
    for (const std::u16string& name : listed) {
        char16_t* copy = nullptr;
        if (!name.empty()) {
            const std::size_t units = std::min<std::size_t>(name.size(), QV_MAX_SENSOR_NAME_CHARS);
            copy = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
            if (!copy) return QV_OUT_OF_MEMORY;
            std::copy_n(name.data(), units, copy);
            copy[units] = 0;
        }
        names->AddHead(copy);
    }
    return status;
}

QVStatus CQVSensorContext::QVStoreSensorParams(const QVSensorParams* params) {
    if (!m_pChip || !m_pHWCommIO || !m_pBlock) {
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext::QVStoreSensorParams() ERROR! Sensor not open!");
        return QV_FUNCTION_FAILED;
    }
    if (!params) {
        m_opened = false;
        m_openedByName = false;
        return m_pHWCommIO->QVStoreSensorParams(nullptr);
    }
    QVSensorParams record = *params;
    record.friendlyName[QV_MAX_SENSOR_NAME_CHARS] = 0;
    record.pdcFileDir[QV_MAX_PDC_DIR_BYTES - 1] = 0;
    // The control record goes with the parameters only at the last release.
    record.controlRecordLength = 0;
    if (!QVLockBlocks()) return QV_FUNCTION_FAILED;
    // The sensor thread writes the chip type and reads the rotation without
    // the blocks' mutex.
    if (record.chipType == 0) record.chipType = std::atomic_ref<uint32_t>(m_pBlock->params.chipType).load();
    QVUnlockBlocks();
    // A store that failed changes nothing and says so.
    if (QVStatus stored = m_pHWCommIO->QVStoreSensorParams(&record); stored != QV_OK) return stored;
    if (!QVLockBlocks()) return QV_FUNCTION_FAILED;
    std::atomic_ref<uint32_t>(m_pBlock->params.chipType).store(record.chipType);
    std::atomic_ref<uint16_t>(m_pBlock->params.rotation).store(record.rotation, std::memory_order_relaxed);
    copyName(m_pBlock->params.friendlyName, record.friendlyName);
    QVUnlockBlocks();
    m_opened = true;
    if (record.friendlyName[0] != 0) m_openedByName = true;
    return QV_OK;
}

QVStatus CQVSensorContext::QVSetNewChipType(uint32_t chipType) {
    if (!m_pBlock || !m_pChip) {
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext::QVSetNewChipType() ERROR! Chip not open!");
        return QV_FUNCTION_FAILED;
    }
    if (!QVLockBlocks()) return QV_FUNCTION_FAILED;
    // The chip type word is also stored by the sensor thread as it verifies
    // the chip, which takes no lock for it: every access is atomic.
    const bool same = QVBlockWord(m_pBlock->params.chipType).load(std::memory_order_acquire) == chipType;
    QVUnlockBlocks();
    if (same) return QV_OK;

    QVAcquireSensorFocus();
    bool done = QVLockBlocks();
    if (done) {
        m_pChip.reset();
        QVBlockWord(m_pBlock->params.chipType).store(chipType, std::memory_order_release);
        m_pBlock->params.controlRecord.bChipSetUp = 0;
        m_pBlock->params.controlRecord.registerImageValid = 0;
        done = m_pHWCommIO && m_pHWCommIO->QVChangeHWSensorPowerState(false) == QV_OK &&
               QVCreateFingerprintChip() == QV_OK;
        QVUnlockBlocks();
    }
    if (done) return QV_OK;
    QVReleaseSensorFocus();
    QVReleaseSensorMemBlock();
    m_pChip.reset();
    QVDeleteCommIO(true);
    return QV_FUNCTION_FAILED;
}

bool CQVSensorContext::QVGetPDCSettings(QVPDCParams* settings) {
    if (!settings || !m_pBlock || !QVLockBlocks()) return false;
    const QVSensorParams& p = m_pBlock->params;
    settings->confirm = p.pdcConfirm;
    settings->level = p.pdcLevel;
    const std::size_t length = strnlen(p.pdcFileDir, QV_MAX_PDC_DIR_BYTES - 1);
    std::memset(settings->directory, 0, sizeof settings->directory);
    std::memcpy(settings->directory, p.pdcFileDir, length);
    QVUnlockBlocks();
    return true;
}

bool CQVSensorContext::QVSetPDCSettings(uint32_t level, const char* directory) {
    if (!m_pBlock) return false;
    const std::size_t length = directory ? strnlen(directory, QV_MAX_PDC_DIR_BYTES) : 0;
    if (length >= QV_MAX_PDC_DIR_BYTES || level > UINT16_MAX || !QVLockBlocks()) return false;
    QVSensorParams& p = m_pBlock->params;
    p.pdcLevel = static_cast<uint16_t>(level);
    if (directory) {
        std::memset(p.pdcFileDir, 0, sizeof p.pdcFileDir);
        std::memcpy(p.pdcFileDir, directory, length);
    }
    QVUnlockBlocks();
    return true;
}

void CQVSensorContext::QVStoreLatestImage(const QVImageItem* item) {
    if (!item || !m_pBlock || !QVLockBlocks()) return;
    std::memcpy(&m_pBlock->latestImage, item, sizeof m_pBlock->latestImage);
    QVUnlockBlocks();
}

uint32_t CQVSensorContext::QVGetAppliedChipType() {
    if (!m_pChip || !m_pHWCommIO || !m_pBlock) return 0;
    if (QVBlockWord(m_pBlock->registerBlockCount).load() == 0 || !QVLockBlocks()) return 0;
    // The sensor thread stores it as it verifies the chip, outside the lock.
    const uint32_t chipType = QVBlockWord(m_pBlock->params.chipType).load(std::memory_order_acquire);
    QVUnlockBlocks();
    return chipType;
}
