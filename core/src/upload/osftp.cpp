#include <cstdio>
#include <cstring>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/msgqueue.h"
#include "core/pdc_upload.h"
#include "plat/file.h"
#include "plat/ftp.h"
#include "plat/text.h"

namespace {

constexpr std::size_t kPieceBytes = 1024;

void traceState(const char* text) { QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s", text); }

// A wide field of the request as 8-bit text; false when it does not fit.
bool narrow(const char16_t* field, std::string& out) {
    char buffer[kQVFTPFieldChars * 3];
    const auto result = plat::wideToNarrow(buffer, sizeof buffer,
                                           std::u16string_view(field, plat::wideLength(field, kQVFTPFieldChars)));
    out.assign(buffer, result.length);
    std::memset(buffer, 0, sizeof buffer);
    return !result.truncated && out.size() < kQVFTPFieldChars;
}

// Wipes a copy of a secret so that it does not linger in freed memory.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace

std::string QVMakeFtpWorkingDirectory(const std::string& loginDirectory, const std::string& requested) {
    std::string directory = loginDirectory.empty() ? "/" : loginDirectory;
    if (directory.back() != '/') directory += '/';
    if (requested.empty()) return directory;
    std::string below = requested;
    if (below.front() == '/' || below.front() == '\\') below.erase(0, 1);
    directory += below;
    if (directory.back() == '\\') directory.back() = '/';
    else if (directory.back() != '/') directory += '/';
    return directory;
}

CQVOSFTP::CQVOSFTP(CQVMsgQueue* services, uint32_t timeoutSeconds)
    : m_services(services), m_session(std::make_unique<plat::FtpSession>(timeoutSeconds)) {}

CQVOSFTP::~CQVOSFTP() {
    m_cancel = true;
    if (m_thread.handle) QVCloseHandle(m_thread.handle);
}

QVStatus CQVOSFTP::QVBeginFTPXfer(const QVFTPRequest* request) {
    if (m_session->connected() || m_thread.handle) {
        traceState("CQVOSFTP: QVBeginFTPXfer() Already connected to an FTP Server!");
        return QV_FUNCTION_FAILED;
    }
    if (!request) return QV_FTP_FAILED;
    plat::FtpLogin login;
    std::string remoteDirectory;
    const bool fits = narrow(request->localFile, m_localFile) && narrow(request->remoteFile, m_remoteFile) &&
                      narrow(request->server, login.server) && narrow(request->remoteDirectory, remoteDirectory) &&
                      narrow(request->userName, login.user) && narrow(request->password, login.password) &&
                      narrow(request->proxy, login.proxy) && narrow(request->proxyBypass, login.proxyBypass);
    traceState("CQVOSFTP: ConnectFtpServer() Enter.");
    const plat::FtpResult connected = fits ? m_session->connect(login) : plat::FtpResult::Connect;
    wipe(login.password);
    wipe(login.user);
    if (connected != plat::FtpResult::Ok) {
        traceState("CQVOSFTP::QVConnectFtpServer() InternetConnect() failed.");
        traceState("CQVOSFTP: QVBeginFTPXfer() Failed to connnect to the FTP Server!");
        m_session->close();
        return QV_FTP_CONNECT_FAILED;
    }
    m_workingDirectory = QVMakeFtpWorkingDirectory(m_session->loginDirectory(), remoteDirectory);
    traceState("CQVOSFTP: ConnectFtpServer() Success!");
    m_bytesSent = 0;
    m_writes = 0;
    m_cancel = false;
    int32_t started;
    {
        // The thread may be done before QVStartThread has seen it run.
        std::lock_guard<std::mutex> hold(m_starting);
        started = QVStartThread(MainThreadProc, &m_thread, this, QV_DEFAULT_THREAD_PRIORITY);
    }
    if (started != 1) {
        m_session->close();
        return QV_FTP_FAILED;
    }
    traceState("CQVOSFTP: QVBeginFTPXfer() FTP Xfer started!");
    return QV_FTP_XFER_STARTED;
}

void CQVOSFTP::QVGetFTPXferProgress(uint32_t* bytesSent, uint32_t* fileSize) {
    if (bytesSent) *bytesSent = m_bytesSent.load();
    if (fileSize) *fileSize = m_fileSize.load();
}

void CQVOSFTP::QVCancelFTPXfer() { m_cancel = true; }

uint32_t CQVOSFTP::MainThreadProc(void* param) {
    auto* self = static_cast<CQVOSFTP*>(param);
    self->m_thread.state = QV_THREAD_RUNNING;
    self->run();
    // The starter polls for the running state: it must have seen it before
    // the thread says it ended.
    std::lock_guard<std::mutex> hold(self->m_starting);
    self->m_thread.state = QV_THREAD_ENDED;
    return 0;
}

void CQVOSFTP::run() {
    bool ok = false;
    std::FILE* local = plat::openFile(plat::toWide(m_localFile), "rb");
    long size = -1;
    if (!local) {
        traceState("CQVOSFTP: MainThreadProc() Failed to open the specified Blob file!");
    } else if (std::fseek(local, 0, SEEK_END) != 0 || (size = std::ftell(local)) < 0 ||
               std::fseek(local, 0, SEEK_SET) != 0 || size > static_cast<long>(UINT32_MAX)) {
        traceState("CQVOSFTP: MainThreadProc() GetFileSize() for the blob file failed!");
    } else {
        m_fileSize = static_cast<uint32_t>(size);
        uint32_t read = 0;
        const auto source = [&](uint8_t* buffer, std::size_t room) -> long {
            const std::size_t n = std::fread(buffer, 1, std::min(room, kPieceBytes), local);
            if (n == 0 && std::ferror(local)) {
                traceState("CQVOSFTP::MainThreadProc() Failed to read data from the blob file!");
                return -1;
            }
            if (n) ++m_writes;
            read += static_cast<uint32_t>(n);
            m_bytesSent = read;
            return static_cast<long>(n);
        };
        const auto cancelled = [this] { return m_cancel.load(); };
        switch (m_session->upload(m_workingDirectory, m_remoteFile, source, cancelled)) {
            case plat::FtpResult::Ok: ok = true; break;
            case plat::FtpResult::Directory:
                traceState("CQVOSFTP::QVSetFtpDirectory() Failed to set a new working dir!");
                traceState("CQVOSFTP: MainThreadProc() Failed to set the working dir on the FTP Server!");
                break;
            case plat::FtpResult::Open:
                traceState("CQVOSFTP::MainThreadProc() Failed to open / create the file on the FTP Server!");
                break;
            default:
                traceState("CQVOSFTP::MainThreadProc() Failed to write data to the file on the FTP Server!");
                break;
        }
        if (!ok && !m_session->lastResponse().empty())
            QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "CQVOSFTP: %s", m_session->lastResponse().c_str());
    }
    if (local) std::fclose(local);
    m_session->close();
    const uint32_t sent = m_bytesSent.load();
    traceState(ok ? "CQVOSFTP::MainThreadProc() Successfully completed the FTP file transfer."
                  : "CQVOSFTP::MainThreadProc() FTP file transfer failed!");
    // A transfer the server did not confirm is not counted as sent.
    if (m_services)
        m_services->QVPostNewMsg(SVC_SVC_FTP_XFER_DONE, ok ? QV_FTP_XFER_COMPLETE : QV_FTP_FAILED, ok ? sent : 0,
                                 nullptr);
}
