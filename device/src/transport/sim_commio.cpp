// The capture-file simulator: a Plessor board made of a register file, a
// finger timetable and capture files.
#include "device/transport/sim_commio.h"

#include <algorithm>

#include "core/etrace.h"
#include "core/files/osfile.h"
#include "core/registry/registry_key.h"
#include "device/link/frame_layout.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "usb_settings.h"


namespace {

constexpr const char* kClass = "CQVSimulatorCommIO";

constexpr const char16_t* kSimModeValue = u"Current Sim Mode";
constexpr const char16_t* kSimPathValue = u"Sim Data Store Path";
constexpr const char16_t* kDefaultCaptureDir = u"C:\\";
constexpr uint32_t kCaptureDirChars = 260;

constexpr uint16_t kSimProductId = 0x5500;
constexpr uint16_t kSimPowerUpDelayMs = 35;

constexpr uint32_t kFirstFingerChangeMs = 4000;
constexpr uint32_t kFingerPeriodMs = 3000;
constexpr uint32_t kImageReadMs = 150;
constexpr uint32_t kSilentFlushRequests = 5;

// Registers 128-164 go into every register block; these few read fixed values.
constexpr uint8_t kBlockRegisters = 37;
constexpr uint8_t kDetectThresholdRegister = 133;
constexpr uint8_t kDetectThreshold = 64;
constexpr uint8_t kDetectStatusRegister = 155;
constexpr uint8_t kChipIdRegister = 157;
constexpr uint8_t kChipId = 49;
constexpr uint8_t kChipTypeRegister = 158;
constexpr uint8_t kChipRevisionRegister = 159;

// The Plessor image as the captures hold it.
constexpr qvlink::QVFrameLayout kImageLayout{96, 96, 16, 3, false};
static_assert(kImageLayout.packetsEnd() == QV_SIM_IMAGE_CAPTURE_BYTES);
static_assert(QV_SIM_IMAGE_CAPTURE_BYTES + 1 + qvlink::kTrailerBytes + QV_SIM_REGISTER_BLOCK == QV_SIM_IMAGE_BLOCK);
static_assert(QV_SIM_HISTOGRAM_CAPTURE_BYTES + QV_SIM_REGISTER_BLOCK == QV_SIM_HISTOGRAM_BLOCK);

bool IsHistogramCapture(const uint8_t* bytes) {
    return bytes[0] == qvlink::kHistogramMarker &&
           std::all_of(bytes + 1, bytes + QV_SIM_HISTOGRAM_CAPTURE_BYTES, [](uint8_t b) { return b < 0x80; });
}

// Every packet starts with its marker; every strip byte holds two 3-bit codes.
bool IsImageCapture(const uint8_t* bytes) {
    for (std::size_t p = 0; p < kImageLayout.packetCount(); ++p) {
        const uint8_t* packet = bytes + p * kImageLayout.packetBytes();
        if (packet[0] != qvlink::kPacketMarkerBase + p) return false;
        if (!std::all_of(packet + 1, packet + kImageLayout.packetBytes(), [](uint8_t b) { return (b & 0x88) == 0; }))
            return false;
    }
    return true;
}

uint32_t CaptureBytes(QVSimCapture kind) {
    return kind == QV_SIM_HISTOGRAM_CAPTURE ? QV_SIM_HISTOGRAM_CAPTURE_BYTES : QV_SIM_IMAGE_CAPTURE_BYTES;
}

// Tick intervals that may lie ahead (the first finger change does) are signed.
bool HasPassed(uint32_t now, uint32_t since, uint32_t ms) { return int32_t(now - since) >= int32_t(ms); }

}  // namespace

bool QVIsSimCapture(QVSimCapture kind, const uint8_t* bytes, std::size_t size) {
    if (!bytes || size != CaptureBytes(kind)) return false;
    return kind == QV_SIM_HISTOGRAM_CAPTURE ? IsHistogramCapture(bytes) : IsImageCapture(bytes);
}

std::u16string QVSimCapturePath(const std::u16string& directory, QVSimCapture kind, uint32_t number) {
    const char16_t* stem = kind == QV_SIM_HISTOGRAM_CAPTURE ? u"QVSimHistogram" : u"QVSimImage";
    return directory + u"\\" + stem + plat::toWide(std::to_string(number));
}

CQVSimulatorCommIO::CQVSimulatorCommIO()
    : m_dwNextFingerChange(plat::tickCount() + kFirstFingerChangeMs), m_szCaptureDir(kDefaultCaptureDir) {
    CQVRegistryKey sensors(usb_settings::kSensorsKey, HKEY_LOCAL_MACHINE);
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), kSimModeValue, &m_dwSimMode) != QV_OK) {
        m_dwSimMode = 0;
        return;
    }
    char16_t dir[kCaptureDirChars];
    if (sensors.QVQueryString(static_cast<const char16_t*>(nullptr), kSimPathValue, dir, kCaptureDirChars) == QV_OK)
        m_szCaptureDir = dir;
}

QVStatus CQVSimulatorCommIO::QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                                      QVSensorParams* params) {
    if (QVStatus refused = QVCheckOpenAllowed(); refused != QV_OK) return refused;
    SetBoardIdentity(makerVendorId(), kSimProductId, kSimPowerUpDelayMs, 0);
    qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName() Comm is now running.");
    m_szDeviceName.assign(request.deviceName, plat::wideLength(request.deviceName, QV_MAX_SENSOR_NAME_CHARS));
    if (m_szDeviceName.empty()) m_szDeviceName = usb_settings::kDefaultDeviceName;
    if (params && !alreadyOpen) {
        params->controlRecordLength = QV_CONTROL_RECORD_BYTES;
        QVGetSensorParams(m_szDeviceName, *params);
    }
    m_nCommState = QV_COMM_RUNNING;
    return QV_OK;
}

QVStatus CQVSimulatorCommIO::QVStoreSensorParams(const QVSensorParams* params) {
    if (!IsCommRunning()) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "::QVStoreSensorParams(): Sensor not yet open!");
        return QV_COMM_ERROR;
    }
    if (!params) QVDeleteSensorParams(m_szDeviceName);
    return QV_OK;
}

QVStatus CQVSimulatorCommIO::QVWriteSensor(const uint8_t* buffer, uint16_t length) {
    if (m_nCommState != QV_COMM_RUNNING) return QV_COMM_ERROR;
    if (length == 0) return QV_OK;
    if (!buffer) return QV_INVALID_PARAMETER;
    for (uint16_t i = 0; i + 1 < length; i += 2) {
        const uint8_t reg = buffer[i];
        if (reg >= kFirstRegister && reg < kFirstRegister + kRegisterFileBytes)
            m_RegisterFile[reg & 0x7F] = buffer[i + 1];
    }
    return QV_OK;
}

uint32_t CQVSimulatorCommIO::GetReadTimeout(uint32_t byteCount) const {
    return byteCount == 0 ? 1 : CQVQuorvanelDriverCommIO::GetReadTimeout(byteCount);
}

void CQVSimulatorCommIO::QVSimulateFinger() {
    const uint32_t now = plat::tickCount();
    if (!HasPassed(now, m_dwNextFingerChange, kFingerPeriodMs)) return;
    if (m_dwSimMode == 3 || m_dwSimMode == 5) {
        m_bFingerPresent = !m_bFingerPresent;
        m_dwNextFingerChange = now;
    } else {
        m_bFingerPresent = 1;
    }
}

void CQVSimulatorCommIO::QVBuildRegisterBlock(uint8_t* out) {
    for (uint8_t i = 0; i < kBlockRegisters; ++i) {
        const uint8_t reg = uint8_t(kFirstRegister + i);
        uint8_t value = m_RegisterFile[i];
        switch (reg) {
        case kDetectThresholdRegister: value = kDetectThreshold; break;
        case kDetectStatusRegister: value = m_bFingerPresent; break;
        case kChipIdRegister: value = kChipId; break;
        case kChipTypeRegister:
        case kChipRevisionRegister: value = 0; break;
        default: break;
        }
        out[2 * i] = reg;
        out[2 * i + 1] = value;
    }
}

bool CQVSimulatorCommIO::QVCapturesExist(uint32_t number) {
    CQVOSFile file;
    return file.QVOpen(QVSimCapturePath(m_szCaptureDir, QV_SIM_HISTOGRAM_CAPTURE, number).c_str(), 0) &&
           file.QVOpen(QVSimCapturePath(m_szCaptureDir, QV_SIM_IMAGE_CAPTURE, number).c_str(), 0);
}

void CQVSimulatorCommIO::QVAdvanceCapture() {
    if (m_dwSimMode != 4 && m_dwSimMode != 5) return;
    if (!m_dwTransactionEnd) return;
    m_dwTransactionEnd = 0;
    ++m_dwCaptureNumber;
    if (!QVCapturesExist(m_dwCaptureNumber)) m_dwCaptureNumber = 0;
}

bool CQVSimulatorCommIO::QVReadCapture(QVSimCapture kind, uint8_t* out) {
    const bool histogram = kind == QV_SIM_HISTOGRAM_CAPTURE;
    CQVOSFile file;
    if (!file.QVOpen(QVSimCapturePath(m_szCaptureDir, kind, m_dwCaptureNumber).c_str(), 0)) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass,
              histogram ? "::QVReadInputData(): Failed to open the Histogram sim file!"
                        : "::QVReadInputData(): Failed to open the Image sim file!");
        return false;
    }
    // One byte more than a capture holds tells a long file from a whole one.
    const uint32_t size = CaptureBytes(kind);
    std::array<uint8_t, QV_SIM_IMAGE_CAPTURE_BYTES + 1> bytes;
    const std::size_t got = file.QVRead(bytes.data(), 1, size + 1);
    if (!QVIsSimCapture(kind, bytes.data(), got)) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                    histogram ? "::QVReadInputData(): The Histogram sim file is no capture. Bytes:"
                              : "::QVReadInputData(): The Image sim file is no capture. Bytes:",
                    uint32_t(got));
        return false;
    }
    std::copy_n(bytes.data(), size, out);
    return true;
}

QVStatus CQVSimulatorCommIO::QVReadInputData(QVReadRequest& request) {
    if (!IsCommRunning()) return QV_COMM_ERROR;
    request.received = 0;
    const uint16_t wanted = request.wanted;
    const bool flush = wanted == QV_SIM_FLUSH_REQUEST || wanted == QV_SIM_STREAM_FLUSH_REQUEST;
    const bool known = wanted == QV_SIM_HISTOGRAM_BLOCK || wanted == QV_SIM_IMAGE_BLOCK ||
                       wanted == QV_SIM_REGISTER_BLOCK || wanted == QV_SIM_SHORT_REGISTER_REQUEST || flush;
    if (!known) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, "::QVReadInputData(): Unexpected data size request!");
        return QV_OK;
    }
    // A register block answers a short request too, so its 74 bytes must fit.
    const bool registers = wanted == QV_SIM_REGISTER_BLOCK || wanted == QV_SIM_SHORT_REGISTER_REQUEST;
    const uint16_t answer = registers || flush ? QV_SIM_REGISTER_BLOCK : wanted;
    if (!request.buffer || request.capacity < answer) return QV_INVALID_PARAMETER;

    // The timetable moves with every read, not only with register blocks, so
    // that a sensor asking for nothing but histograms sees the finger go too.
    QVSimulateFinger();
    uint8_t* out = request.buffer;
    if (flush) {
        if (m_dwFlushRequests < kSilentFlushRequests) {
            ++m_dwFlushRequests;
            return QV_OK;
        }
        QVBuildRegisterBlock(out);
        request.received = QV_SIM_REGISTER_BLOCK;
        return QV_OK;
    }
    if (registers) {
        QVBuildRegisterBlock(out);
        request.received = QV_SIM_REGISTER_BLOCK;
        return QV_OK;
    }
    if (!m_bFingerPresent) return QV_OK;
    QVAdvanceCapture();
    if (wanted == QV_SIM_HISTOGRAM_BLOCK) {
        if (!QVReadCapture(QV_SIM_HISTOGRAM_CAPTURE, out)) return QV_OK;
        QVBuildRegisterBlock(out + QV_SIM_HISTOGRAM_CAPTURE_BYTES);
        request.received = QV_SIM_HISTOGRAM_BLOCK;
        return QV_OK;
    }
    if (!QVReadCapture(QV_SIM_IMAGE_CAPTURE, out)) return QV_OK;
    uint8_t* tail = out + QV_SIM_IMAGE_CAPTURE_BYTES;
    *tail++ = qvlink::kImageEndMarker;
    tail = std::fill_n(tail, qvlink::kTrailerBytes, uint8_t{0});
    QVBuildRegisterBlock(tail);
    request.received = QV_SIM_IMAGE_BLOCK;
    plat::sleepMs(kImageReadMs);
    return QV_OK;
}
