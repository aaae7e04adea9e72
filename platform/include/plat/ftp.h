#pragma once
// An FTP upload session over libcurl: log in, read the login directory, then
// send one file into a directory of the server.
//
// The server is "host" or "host:port" (port 21 when none is given). The
// user name and password go to libcurl only; nothing here logs or keeps
// them. Every network step is bounded by the session's time limit in
// seconds (connection, each server answer, a stalled transfer). One thread
// uses a session at a time; the upload's `cancelled` callback is how another
// thread stops it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct FtpLogin {
    std::string server;
    std::string user;
    std::string password;
    std::string proxy;        // empty: a direct connection
    std::string proxyBypass;  // hosts reached without the proxy, ";", "," or blank separated
};

enum class FtpResult : uint8_t {
    Ok,
    Unavailable,  // the FTP library cannot be used
    Connect,      // no connection or the login was refused
    Directory,  // the directory could not be entered
    Open,       // the server refused the file
    Read,       // the local data source failed
    Write,      // the transfer failed or the server did not confirm it
    Cancelled,
};

class FtpSession {
public:
    explicit FtpSession(uint32_t timeoutSeconds = 30);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Logs in and reads the login directory: Directory when the server
    // does not say which it is.
    FtpResult connect(const FtpLogin& login);
    bool connected() const;
    // The directory the login put us in, as the server said it ("/" when it said nothing).
    const std::string& loginDirectory() const { return m_loginDirectory; }

    // Sends `name` into `directory` (absolute, "/"-separated). `read` fills
    // at most `room` bytes and returns their count, 0 at the end, or -1 when
    // the source fails; `sent`, when given, hears how many bytes the
    // connection has taken so far. Ok only once the server confirmed the
    // whole file.
    FtpResult upload(const std::string& directory, const std::string& name,
                     const std::function<long(uint8_t* buffer, std::size_t room)>& read,
                     const std::function<bool()>& cancelled,
                     const std::function<void(uint64_t bytes)>& sent = {});

    // Why the last connect or upload failed, numbered as the Windows
    // internet functions number their errors (12002 a time-out, 12003 an
    // error answer of the server, lastResponse() has it; 12014 a refused
    // password, 12029 no connection, ...); 0 after a success.
    uint32_t lastError() const { return m_lastError; }

    // The server's last answer lines, for diagnostics (never a password: the
    // PASS line is the client's, not the server's).
    const std::string& lastResponse() const { return m_lastResponse; }
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    uint32_t m_timeoutSeconds;
    std::string m_server;
    std::string m_loginDirectory;
    std::string m_lastResponse;
    uint32_t m_lastError = 0;
};

}  // namespace plat
