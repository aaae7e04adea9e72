#include "plat/serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "plat/clock.h"
#include "plat/devio.h"
#include "plat/text.h"

namespace plat {

namespace {

constexpr uint32_t kPollStepMs = 1;
// A full output queue drains at the line's pace; waiting for it in finer
// steps gains nothing.
constexpr uint32_t kFullQueueStepMs = 10;

struct Rate {
    uint32_t baud;
    speed_t code;
};
constexpr Rate kRates[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},  {57600, B57600},
                           {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

std::optional<speed_t> SpeedCode(uint32_t baud) {
    for (const Rate& r : kRates)
        if (r.baud == baud) return r.code;
    return std::nullopt;
}

uint32_t BaudOf(speed_t code) {
    for (const Rate& r : kRates)
        if (r.code == code) return r.baud;
    return 0;
}

// n of "COMn", or 0.
unsigned PortNumber(std::u16string_view name) {
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != u"COM") return 0;
    unsigned n = 0;
    for (char16_t ch : name.substr(3)) {
        if (ch < u'0' || ch > u'9') return 0;
        n = n * 10 + unsigned(ch - u'0');
    }
    return name[3] == u'0' || n > 255 ? 0 : n;
}

std::string ControlPath(const std::string& link) { return link + ".ctl"; }

bool FillAddress(sockaddr_un& addr, const std::string& path) {
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Sends a line message to the side channel of the pseudo-terminal behind
// `link`; false when there is none.
bool SendLineMessage(const std::string& link, const char* message) {
    sockaddr_un addr;
    if (!FillAddress(addr, ControlPath(link))) return false;
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool sent = sendto(s, message, std::strlen(message), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                             sizeof addr) >= 0;
    close(s);
    return sent;
}

}  // namespace

bool IsSupportedBaudRate(uint32_t baudRate) { return SpeedCode(baudRate).has_value(); }

std::string SerialDirectory() {
    if (const char* d = std::getenv("NORVIK_SERIAL_DIR"); d && *d) return d;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/norvik-serial";
    return "/tmp/norvik-serial-" + std::to_string(getuid());
}

std::string SerialPortPath(std::u16string_view portName) {
    const unsigned n = PortNumber(portName);
    if (n == 0) return {};
    const std::string linked = SerialDirectory() + "/" + toNarrow(portName);
    struct stat st;
    if (stat(linked.c_str(), &st) == 0) return linked;
    return "/dev/ttyS" + std::to_string(n - 1);
}

SerialPort::SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

SerialPort::~SerialPort() {
    // The exclusive mark outlives this handle while the peer holds the line.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

std::unique_ptr<SerialPort> SerialPort::Open(std::u16string_view portName, uint32_t* error) {
    uint32_t dummy = 0;
    uint32_t& err = error ? *error : dummy;
    const std::string path = SerialPortPath(portName);
    if (path.empty()) {
        err = deverr::kFileNotFound;
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno == EACCES || errno == EBUSY ? deverr::kAccessDenied : deverr::kFileNotFound;
        return nullptr;
    }
    // flock covers every opener, TIOCEXCL also those that do not lock; a
    // pseudo-terminal may refuse the latter, which the lock covers.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
        close(fd);
        err = deverr::kFileNotFound;
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        err = deverr::kAccessDenied;
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    err = deverr::kSuccess;
    return std::unique_ptr<SerialPort>(new SerialPort(fd, path));
}

bool SerialPort::Fail(uint32_t error) {
    lastError_ = error;
    return false;
}

bool SerialPort::Configure(uint32_t baudRate) {
    const std::optional<speed_t> speed = SpeedCode(baudRate);
    if (!speed) return Fail(deverr::kInvalidParameter);
    termios tio;
    if (tcgetattr(fd_, &tio) != 0) return Fail(deverr::kGenFailure);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return Fail(deverr::kGenFailure);
    return SetDtr(true);
}

bool SerialPort::Read(std::span<uint8_t> out, uint32_t timeoutMs, std::size_t* got) {
    *got = 0;
    if (out.empty()) return true;
    const uint32_t start = tickCount();
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno != EINTR) return Fail(deverr::kGenFailure);
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(fd_, out.data(), out.size());
            if (n > 0) {
                *got = std::size_t(n);
                return true;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return Fail(errno == EIO ? deverr::kDeviceNotConnected : deverr::kGenFailure);
        }
        // A line that has hung up reads as empty for ever.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return Fail(deverr::kDeviceNotConnected);
        if (tickCount() - start >= timeoutMs) return true;
        sleepMs(kPollStepMs);
    }
}

bool SerialPort::Write(std::span<const uint8_t> bytes, uint32_t timeoutMs, std::size_t* written) {
    *written = 0;
    const uint32_t start = tickCount();
    while (*written < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + *written, bytes.size() - *written);
        if (n > 0) {
            *written += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno == EIO ? deverr::kDeviceNotConnected : deverr::kGenFailure);
        const uint32_t elapsed = tickCount() - start;
        if (elapsed >= timeoutMs) return Fail(deverr::kSemTimeout);
        sleepMs(std::min(kFullQueueStepMs, timeoutMs - elapsed));
    }
    return true;
}

bool SerialPort::Purge() {
    if (tcflush(fd_, TCIOFLUSH) != 0) return Fail(deverr::kGenFailure);
    return true;
}

bool SerialPort::SetDtr(bool on) {
    int bits = TIOCM_DTR;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    // A pseudo-terminal has no modem lines: its peer hears of them instead.
    if ((errno == ENOTTY || errno == EINVAL) && SendLineMessage(path_, on ? "DTR=1" : "DTR=0")) return true;
    return Fail(deverr::kGenFailure);
}

SerialPortPeer::SerialPortPeer(int master, int terminal, int control, std::string link, std::string controlPath)
    : master_(master),
      terminal_(terminal),
      control_(control),
      link_(std::move(link)),
      controlPath_(std::move(controlPath)) {}

SerialPortPeer::~SerialPortPeer() {
    unlink(link_.c_str());
    unlink(controlPath_.c_str());
    close(control_);
    close(terminal_);
    close(master_);
}

std::unique_ptr<SerialPortPeer> SerialPortPeer::Create(std::u16string_view portName, uint32_t* error) {
    uint32_t dummy = 0;
    uint32_t& err = error ? *error : dummy;
    err = deverr::kGenFailure;
    if (PortNumber(portName) == 0) {
        err = deverr::kInvalidParameter;
        return nullptr;
    }
    const std::string dir = SerialDirectory();
    mkdir(dir.c_str(), 0700);
    const std::string link = dir + "/" + toNarrow(portName);
    const std::string controlPath = ControlPath(link);
    sockaddr_un addr;
    if (!FillAddress(addr, controlPath)) return nullptr;

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) return nullptr;
    char terminalName[128];
    int terminal = -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, terminalName, sizeof terminalName) != 0 ||
        (terminal = open(terminalName, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        close(master);
        return nullptr;
    }
    const int control = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    unlink(controlPath.c_str());
    unlink(link.c_str());
    if (control < 0 || bind(control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        symlink(terminalName, link.c_str()) != 0) {
        if (control >= 0) close(control);
        unlink(controlPath.c_str());
        close(terminal);
        close(master);
        return nullptr;
    }
    err = deverr::kSuccess;
    return std::unique_ptr<SerialPortPeer>(new SerialPortPeer(master, terminal, control, link, controlPath));
}

void SerialPortPeer::Wait(uint32_t ms) {
    pollfd p[2] = {{master_, POLLIN, 0}, {control_, POLLIN, 0}};
    poll(p, 2, int(ms));
}

std::size_t SerialPortPeer::Read(std::span<uint8_t> out) {
    const ssize_t n = read(master_, out.data(), out.size());
    return n > 0 ? std::size_t(n) : 0;
}

std::size_t SerialPortPeer::Write(std::span<const uint8_t> bytes) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    return n > 0 ? std::size_t(n) : 0;
}

std::optional<std::string> SerialPortPeer::NextLineMessage() {
    char buffer[64];
    const ssize_t n = recv(control_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

SerialLineSettings SerialPortPeer::LineSettings() const {
    SerialLineSettings s;
    termios tio;
    if (tcgetattr(master_, &tio) != 0) return s;
    s.baudRate = BaudOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    s.parity = (tio.c_cflag & PARENB) != 0;
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.raw = !(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(tio.c_oflag & OPOST) &&
            !(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
    s.flowControl = (tio.c_cflag & CRTSCTS) || (tio.c_iflag & (IXON | IXOFF));
    return s;
}

}  // namespace plat
