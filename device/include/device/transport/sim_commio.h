#pragma once
// A transport without hardware that plays a Plessor board: register writes
// land in a register file of its own, register blocks are made up from it, a
// finger comes and goes on a timetable, and histogram and image frames are
// replayed from capture files.
//
// Settings, under HKLM "Software\Quorvanel\Norvik\Sensors", read once at
// construction: "Current Sim Mode" (DWORD, 0 when missing) and, only when the
// mode exists, "Sim Data Store Path" (the capture directory, "C:\" when
// missing; without a mode the captures are looked for in "C:\" as well).
//
// Modes: 3 and 5 lift and place the finger every 3 s, the others place it
// once and leave it; 4 and 5 step to the next capture number at the end of
// each transaction, back to 0 when that number's captures are not both there.
//
// Capture files, "<dir>\QVSimHistogram<n>" and "<dir>\QVSimImage<n>":
// - a histogram capture is the 17 bytes a Plessor histogram block begins
//   with (0xDE and eight 7-bit-halved bins);
// - an image capture is the 4614 bytes of the six image packets (each
//   0xE0 + p and 96 strips of 8 bytes of 3-bit pixel pairs).
// A capture is taken only when it has exactly that size and that form: a
// short, long or damaged file is traced and answered as no data, so stale
// buffer bytes never pass for a frame and nothing is read past the file's end.
//
// Frame authentication: the replayed image ends with 0xDF and eight zero
// trailer bytes, not with a trailer folded from the seed. The frame check is
// told that the frame came from this transport and records it as
// authenticated (a replay has nothing to prove), so that replayed frames
// reach the services as a board's frames do.
//
// Flush reads: besides the 8447-byte request the input stream's flush
// request of its 8704-byte buffer less one (8703 bytes) is taken as a flush,
// so that a sensor polling in duty cycle meets the register blocks and finds
// the simulated finger.
//
// All time goes through the platform clock, so tests move it by hand.
#include <array>
#include <cstdint>
#include <string>

#include "device/transport/usb_commio.h"

// Sizes of the requests and captures the simulator knows.
inline constexpr uint16_t QV_SIM_HISTOGRAM_BLOCK = 91;
inline constexpr uint16_t QV_SIM_IMAGE_BLOCK = 4697;
inline constexpr uint16_t QV_SIM_REGISTER_BLOCK = 74;
inline constexpr uint16_t QV_SIM_SHORT_REGISTER_REQUEST = 64;
inline constexpr uint16_t QV_SIM_FLUSH_REQUEST = 8447;
inline constexpr uint16_t QV_SIM_STREAM_FLUSH_REQUEST = 8703;
inline constexpr uint32_t QV_SIM_HISTOGRAM_CAPTURE_BYTES = 17;
inline constexpr uint32_t QV_SIM_IMAGE_CAPTURE_BYTES = 4614;

enum QVSimCapture : uint8_t { QV_SIM_HISTOGRAM_CAPTURE, QV_SIM_IMAGE_CAPTURE };

// Whether `bytes` is a whole, undamaged capture of its kind.
bool QVIsSimCapture(QVSimCapture kind, const uint8_t* bytes, std::size_t size);

// The capture file of `kind` and `number` in `directory` (Windows form).
std::u16string QVSimCapturePath(const std::u16string& directory, QVSimCapture kind, uint32_t number);

class CQVSimulatorCommIO : public CQVQuorvanelDriverCommIO {
public:
    // Reads the settings and starts the finger timetable now.
    CQVSimulatorCommIO();

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override;
    // Deletes the record when given none; parameters are never stored.
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override;
    // Answers by the wanted count; every read of a running transport is 0,
    // `received` tells what came.
    QVStatus QVReadInputData(QVReadRequest& request) override;
    // Register pairs into the register file; pairs outside 128-167 are ignored.
    QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) override;
    uint32_t GetReadTimeout(uint32_t byteCount) const override;
    QVStatus QVEnableBoardPower(bool) override { return QV_OK; }
    std::optional<uint8_t> QVGetHWStatusRegister() override { return uint8_t{0}; }

    uint32_t simMode() const { return m_dwSimMode; }
    const std::u16string& captureDirectory() const { return m_szCaptureDir; }
    uint32_t captureNumber() const { return m_dwCaptureNumber; }
    bool fingerPresent() const { return m_bFingerPresent != 0; }

protected:
    const char* QVClassName() const override { return "CQVSimulatorCommIO"; }
    void QVCloseDevice() override {}

private:
    static constexpr uint8_t kFirstRegister = 128;
    static constexpr std::size_t kRegisterFileBytes = 40;  // registers 128-167

    void QVSimulateFinger();
    void QVAdvanceCapture();
    bool QVCapturesExist(uint32_t number);
    // Reads the whole capture into `out`: false (traced) when it is missing,
    // of another size or damaged.
    bool QVReadCapture(QVSimCapture kind, uint8_t* out);
    void QVBuildRegisterBlock(uint8_t* out);

    uint32_t m_dwSimMode = 0;
    uint32_t m_dwFlushRequests = 0;
    uint32_t m_dwNextFingerChange;
    uint8_t m_bFingerPresent = 0;
    std::array<uint8_t, kRegisterFileBytes> m_RegisterFile{};
    std::u16string m_szCaptureDir;
    uint32_t m_dwCaptureNumber = 0;
};
