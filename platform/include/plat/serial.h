#pragma once
// Serial ports named as the stack names them, "COM1" and up.
//
// "COMn" is $NORVIK_SERIAL_DIR/COMn when that exists (a link to a real tty
// or to the pseudo-terminal of an emulated board), else /dev/ttyS(n-1). A
// port is opened exclusively, as such ports are elsewhere: a second open,
// from this process or another, is refused while the first holds it.
//
// All waiting goes through the platform clock (plat/clock.h): a time-out
// is a tick difference, polled in 1 ms sleeps, so that tests with a manual
// clock see it expire at once.
//
// The board's supply follows DTR. A pseudo-terminal has no modem lines, so
// there the line state goes to the peer's side channel instead (a datagram
// "DTR=1" or "DTR=0" to $NORVIK_SERIAL_DIR/COMn.ctl).
//
// Errors are the system-error values of plat/devio.h (deverr).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// The rates a port can be set to; any other is refused.
bool IsSupportedBaudRate(uint32_t baudRate);

// The file a port name stands for; empty for a name that is not "COMn"
// with n from 1 to 255.
std::string SerialPortPath(std::u16string_view portName);

// The directory of linked ports and their side channels (may not exist).
std::string SerialDirectory();

class SerialPort {
public:
    // Opens the port for reading and writing. Null on failure with `error`
    // kFileNotFound (no such port) or kAccessDenied (held by another).
    static std::unique_ptr<SerialPort> Open(std::u16string_view portName, uint32_t* error);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Raw 8 data bits, no parity, one stop bit, no flow control, at
    // `baudRate`; DTR raised. A rate outside the supported set fails with
    // kInvalidParameter and changes nothing.
    bool Configure(uint32_t baudRate);
    // Waits up to `timeoutMs` for the first byte, then takes what is there,
    // at most `out.size()` bytes. A time-out is no error (`*got` 0). A port
    // whose other side has gone fails with kDeviceNotConnected.
    bool Read(std::span<uint8_t> out, uint32_t timeoutMs, std::size_t* got);
    // Writes every byte, waiting while the port is full, within
    // `timeoutMs`. Anything less is a failure (kSemTimeout), since a part of
    // a command would be taken as a command; `*written` says how far it got.
    bool Write(std::span<const uint8_t> bytes, uint32_t timeoutMs, std::size_t* written);
    // Drops what is queued either way.
    bool Purge();
    bool SetDtr(bool on);

    uint32_t LastError() const { return lastError_; }
    const std::string& path() const { return path_; }

private:
    SerialPort(int fd, std::string path);
    bool Fail(uint32_t error);

    int fd_;
    std::string path_;
    uint32_t lastError_ = 0;
};

// The line settings of a port as its peer sees them.
struct SerialLineSettings {
    uint32_t baudRate = 0;
    uint8_t dataBits = 0;
    bool parity = false;
    uint8_t stopBits = 0;
    bool raw = false;  // no echo, no line editing, no translation of bytes
    bool flowControl = false;
};

// The other end of a port: a pseudo-terminal whose terminal side is linked
// as $NORVIK_SERIAL_DIR/COMn, with the side channel beside it. This is what
// an emulated serial board sits on. Destroying it unplugs the port: the
// link and the side channel go, and an open port sees its line drop.
class SerialPortPeer {
public:
    static std::unique_ptr<SerialPortPeer> Create(std::u16string_view portName, uint32_t* error);
    ~SerialPortPeer();
    SerialPortPeer(const SerialPortPeer&) = delete;
    SerialPortPeer& operator=(const SerialPortPeer&) = delete;

    // Waits up to `ms` of real time until bytes or a line message arrive.
    void Wait(uint32_t ms);
    // What the port's user wrote; never blocks.
    std::size_t Read(std::span<uint8_t> out);
    // Towards the port's user; never blocks, returns how many bytes went.
    std::size_t Write(std::span<const uint8_t> bytes);
    // The next message of the side channel ("DTR=1", "DTR=0"), if any.
    std::optional<std::string> NextLineMessage();
    SerialLineSettings LineSettings() const;
    const std::string& linkPath() const { return link_; }

private:
    SerialPortPeer(int master, int terminal, int control, std::string link, std::string controlPath);

    int master_;
    int terminal_;  // held open so that the line stays up between the user's opens
    int control_;
    std::string link_;
    std::string controlPath_;
};

}  // namespace plat
