#pragma once
// The transport for sensor boards on a serial port, "COM1" to "COM36"
// (plat/serial.h).
//
// A serial sensor is known only by its record under
// "Software\Quorvanel\Norvik\Sensors\COMn" (HKLM, HKCU when the machine
// hive refuses the write): the port name is its device name, and the record
// keeps the port's baud rate besides the values every sensor keeps. The
// board's supply follows the DTR line. Unlike USB, a read or write error
// leaves the port open.
#include <cstdint>
#include <memory>
#include <string>

#include "device/transport/commio.h"

namespace plat {
class SerialPort;
}

class CQVOSDriverCommIO : public CQVBaseCommIO {
public:
    CQVOSDriverCommIO();
    // Closes the port with the board powered off.
    ~CQVOSDriverCommIO() override;

    // Opens the port named in the request ("COMn") at the request's baud
    // rate, or the record's "Baud Rate" when that is 0 (115200, written
    // back, when there is none). A rate the port cannot take fails the open.
    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override;
    QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) override;
    // Opens the remembered port again at the current baud rate.
    QVStatus ReopenCommIO() override;
    // The recorded ports among "COM1" to "COM36"; the ports are not opened.
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) override;
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override;
    QVStatus QVReadInputData(QVReadRequest& request) override;
    // Every byte goes, or the write fails with -123: a part of a register
    // pair would put every later pair out of step.
    QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) override;
    uint32_t GetReadTimeout(uint32_t byteCount) const override;
    uint32_t GetLinkSpeed(const CQVTransportChip&) const override { return m_dwBaudRate; }
    uint32_t GetBoardInfo() const override { return 0; }
    QVStatus QVEnableBoardPower(bool on) override;

    // Builds the line settings and, unless another process has set the port
    // up already, applies them: 1 set up, 0 failed.
    int QVCommConfigureHwParams(const QVOpenSensorRequest& request, bool alreadyOpen);
    // Reads the record of `portName` into `params` (the control record only
    // when its length there is not 0): 0, or -127 without a record.
    QVStatus QVGetSensorParams(const std::u16string& portName, QVSensorParams& params);
    void QVDeleteSensorParams(const std::u16string& portName);

    uint32_t baudRate() const { return m_dwBaudRate; }

protected:
    const char* QVClassName() const override { return "CQVOSDriverCommIO"; }
    void QVCloseDevice() override;

private:
    uint32_t m_dwBaudRate = 0;
    std::unique_ptr<plat::SerialPort> m_hPort;
};
