// The byte stream to and from a board on the maker's USB drivers.
#include "core/etrace.h"
#include "device/transport/usb_commio.h"
#include "plat/clock.h"
#include "plat/devio.h"
#include "usb_settings.h"

using namespace usb_settings;

namespace {
constexpr const char* kClass = "CQVQuorvanelDriverCommIO";
}

QVStatus CQVQuorvanelDriverCommIO::QVDeviceError(const char* text) {
    if (text) qvtrace::chipIO.dword(QV_TRACE_WARNING, kClass, text, m_hDevice ? m_hDevice->LastError() : 0);
    QVCloseCommIO(true);
    return QV_COMM_ERROR;
}

// A board that cannot tell its status is as broken as one that reports a
// fault, and more: it is treated as the device error it is.
QVStatus CQVQuorvanelDriverCommIO::QVCheckHardware(const char* faultText) {
    const std::optional<uint8_t> status = QVGetHWStatusRegister();
    if (!status) return QVDeviceError(nullptr);  // the query has traced its error
    if (*status & 0x01) {
        qvtrace::chipIO.text(QV_TRACE_WARNING, kClass, faultText);
        return QV_COMM_ERROR;
    }
    return QV_OK;
}

QVStatus CQVQuorvanelDriverCommIO::QVReadInputData(QVReadRequest& request) {
    if (!IsCommRunning()) return QV_COMM_ERROR;
    if (QVStatus st = QVCheckHardware("::QVReadInputData(): Hardware fault detected. Returning a failure.");
        st != QV_OK)
        return st;
    if (request.wanted == 0) return QV_OK;
    if (!request.buffer || request.wanted > request.capacity || request.received > request.wanted)
        return QV_INVALID_PARAMETER;

    const uint32_t span = request.timeoutMs ? request.timeoutMs : 2u * request.frameTimeMs;
    uint32_t start = plat::tickCount();
    bool restarted = false;
    while (request.received < request.wanted && plat::tickCount() - start <= span) {
        uint32_t got = 0;
        if (!m_hDevice->IoControl(IOCTL_QLUSB_READ, nullptr, 0, request.buffer + request.received,
                                  uint32_t(request.wanted - request.received), &got))
            return QVDeviceError(
                "::QVReadInputData: Failed to read our data from the hardware. DeviceIOControl Failed with "
                "unexpected error! - ");
        if (got > 0 && !restarted) {
            // The board has started to send: the whole block gets a fresh allowance.
            restarted = true;
            start = plat::tickCount();
        }
        request.received = uint16_t(request.received + got);
        if (request.received < request.wanted) plat::sleepMs(kReadPollMs);
    }
    return QV_OK;
}

QVStatus CQVQuorvanelDriverCommIO::QVWriteSensor(const uint8_t* buffer, uint16_t length) {
    if (m_nCommState != QV_COMM_RUNNING) return QV_COMM_ERROR;
    if (QVStatus st = QVCheckHardware("::QVWriteSensor(): Hardware fault detected. Returning a failure.");
        st != QV_OK)
        return st;
    if (length == 0) return QV_OK;
    if (!buffer) return QV_INVALID_PARAMETER;
    const uint8_t command[4] = {uint8_t(kCommandRegisters), 0, 0, 0};
    if (!m_hDevice->IoControl(IOCTL_QLUSB_WRITE, command, sizeof command, const_cast<uint8_t*>(buffer), length,
                              nullptr))
        return QVDeviceError(
            "::QVWriteSensor: Failed to write our data to the hardware. DeviceIOControl Failed with unexpected "
            "error! - ");
    return QV_OK;
}

uint32_t CQVQuorvanelDriverCommIO::GetReadTimeout(uint32_t byteCount) const {
    if (byteCount == 0) return 0;
    const uint32_t t = uint32_t(uint64_t(byteCount) * kReadMsPer1000Bytes / 1000);
    if (t >= kMinReadTimeoutMs) return t;
    return IsMakerBoard() && m_wProductId == kSlowReadProductId ? kSlowBoardMinReadTimeoutMs : kMinReadTimeoutMs;
}

uint32_t CQVQuorvanelDriverCommIO::GetLinkSpeed(const CQVTransportChip& chip) const {
    return chip.QVGetChipType() == kSlowLinkChipType ? kSlowLinkSpeed : kLinkSpeed;
}
