// Opening, setting up, powering, reading and writing a board on a serial port.
#include "device/transport/serial_commio.h"

#include <algorithm>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "plat/clock.h"
#include "plat/serial.h"
#include "plat/text.h"
#include "serial_settings.h"

using namespace serial_settings;

CQVOSDriverCommIO::CQVOSDriverCommIO() = default;

CQVOSDriverCommIO::~CQVOSDriverCommIO() {
    if (IsCommRunning()) QVCloseCommIO(true);
}

void CQVOSDriverCommIO::QVCloseDevice() { m_hPort.reset(); }

QVStatus CQVOSDriverCommIO::QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                                     QVSensorParams* params) {
    if (QVStatus refused = QVCheckOpenAllowed(); refused != QV_OK) return refused;

    const std::u16string name(request.deviceName, plat::wideLength(request.deviceName, QV_MAX_SENSOR_NAME_CHARS));
    uint32_t error = 0;
    m_hPort = plat::SerialPort::Open(name, &error);
    if (!m_hPort) return QV_COMM_ERROR;
    m_szDeviceName = name;
    if (!QVCommConfigureHwParams(request, alreadyOpen)) {
        QVEnableBoardPower(false);
        m_hPort.reset();
        return QV_COMM_ERROR;
    }
    qvtrace::chipIO.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName() Comm is now running.");
    if (params && !alreadyOpen) {
        params->controlRecordLength = QV_CONTROL_RECORD_BYTES;
        QVGetSensorParams(name, *params);
    }
    m_nCommState = QV_COMM_RUNNING;
    return QV_OK;
}

int CQVOSDriverCommIO::QVCommConfigureHwParams(const QVOpenSensorRequest& request, bool alreadyOpen) {
    if (!m_hPort) return 0;
    uint32_t baud = request.baudRate;
    if (baud == 0) {
        CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
        baud = sensors.QVGetDWORD(m_szDeviceName.c_str(), kBaudRateValue, kDefaultBaudRate);
    }
    // The rate may come from the registry: one the port cannot take is
    // refused rather than left to whatever the port was at.
    if (!plat::IsSupportedBaudRate(baud)) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, "::QVCommConfigureHwParams(): Unsupported baud rate - ", baud);
        return 0;
    }
    m_dwBaudRate = baud;
    if (alreadyOpen) return 1;  // another process has set the port up
    if (!m_hPort->Configure(baud)) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, "::QVCommConfigureHwParams(): SetCommState() failed - !",
                    m_hPort->LastError());
        return 0;
    }
    if (!m_hPort->Purge()) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, "::QVCommConfigureHwParams(): SetupComm() failed - !",
                    m_hPort->LastError());
        return 0;
    }
    qvtrace::chipIO.dword(QV_TRACE_STATE, "", "Serial I/O starting", m_hPort->LastError());
    return 1;
}

QVStatus CQVOSDriverCommIO::QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) {
    std::u16string port;
    const std::u16string wanted(params.friendlyName, plat::wideLength(params.friendlyName, QV_MAX_SENSOR_NAME_CHARS));
    if (QVStatus found = QVFindFriendlyDevice(wanted, port); found != QV_OK) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass,
              "::QVOpenCommIOByFriendlyName(): Error: Unable to locate friendly name device!");
        return found;
    }
    QVOpenSensorRequest request{};
    std::copy(port.begin(), port.end(), request.deviceName);
    return QVOpenCommIOByDriverName(request, alreadyOpen, &params);
}

QVStatus CQVOSDriverCommIO::ReopenCommIO() {
    if (m_szDeviceName.empty()) return QV_FUNCTION_FAILED;
    QVOpenSensorRequest request{};
    request.baudRate = m_dwBaudRate;
    std::copy_n(m_szDeviceName.begin(), std::min<std::size_t>(m_szDeviceName.size(), QV_MAX_SENSOR_NAME_CHARS),
                request.deviceName);
    return QVOpenCommIOByDriverName(request, false, nullptr);
}

QVStatus CQVOSDriverCommIO::QVEnableBoardPower(bool on) {
    if (m_hPort && m_hPort->SetDtr(on)) return QV_OK;
    qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                on ? "::QVEnableBoardPower(): EscapeCommFunction() Failed. Can't bring DTR high! GetLastError - "
                   : "::QVEnableBoardPower(): EscapeCommFunction() Failed. Can't bring DTR low! GetLastError - ",
                m_hPort ? m_hPort->LastError() : 0);
    return QV_COMM_ERROR;
}

QVStatus CQVOSDriverCommIO::QVReadInputData(QVReadRequest& request) {
    if (!IsCommRunning()) return QV_COMM_ERROR;
    if (request.wanted == 0) return QV_OK;
    if (!request.buffer || request.wanted > request.capacity || request.received > request.wanted)
        return QV_INVALID_PARAMETER;

    const uint32_t limit = request.timeoutMs ? request.timeoutMs : GetReadTimeout(request.wanted);
    uint32_t start = plat::tickCount();
    bool restarted = false;
    while (request.received < request.wanted) {
        const uint32_t elapsed = plat::tickCount() - start;
        if (elapsed >= limit) break;
        std::size_t got = 0;
        if (!m_hPort->Read({request.buffer + request.received, std::size_t(request.wanted - request.received)},
                           limit - elapsed, &got)) {
            qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, "::QVReadInputData: ReadFile() Error = ", m_hPort->LastError());
            return QV_COMM_ERROR;
        }
        if (got > 0 && !restarted) {
            // The board has started to send: the whole block gets a fresh allowance.
            restarted = true;
            start = plat::tickCount();
        }
        request.received = uint16_t(request.received + got);
    }
    return QV_OK;
}

QVStatus CQVOSDriverCommIO::QVWriteSensor(const uint8_t* buffer, uint16_t length) {
    if (m_nCommState != QV_COMM_RUNNING) return QV_COMM_ERROR;
    if (length == 0) return QV_OK;
    if (!buffer) return QV_INVALID_PARAMETER;
    std::size_t written = 0;
    if (!m_hPort->Write({buffer, length}, uint32_t(length) * kWriteMsPerByte, &written)) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass,
                    written ? "::QVWriteSensor: WriteFile did not write all of our data! "
                            : "::QVWriteSensor: WriteFile failed! ",
                    m_hPort->LastError());
        return QV_COMM_ERROR;
    }
    return QV_OK;
}

uint32_t CQVOSDriverCommIO::GetReadTimeout(uint32_t byteCount) const {
    if (byteCount == 0) return 0;
    uint32_t msPer1000 = kReadMsPer1000Bytes;
    for (const RateTiming& r : kFastRates)
        if (r.baudRate == m_dwBaudRate) msPer1000 = r.msPer1000Bytes;
    return std::max(uint32_t(uint64_t(byteCount) * msPer1000 / 1000), kMinReadTimeoutMs);
}
