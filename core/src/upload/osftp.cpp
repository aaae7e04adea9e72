#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/upload/pdc_upload.h"
#include "plat/file.h"
#include "plat/ftp.h"
#include "plat/text.h"

namespace {

constexpr std::size_t kPieceBytes = 1024;

// The names of the internet errors, as the Windows internet functions give them.
const char* internetErrorName(uint32_t code) {
    static const char* const kFirst[] = {
        "ERROR_INTERNET_OUT_OF_HANDLES",         "ERROR_INTERNET_TIMEOUT",
        "ERROR_INTERNET_EXTENDED_ERROR",         "ERROR_INTERNET_INTERNAL_ERROR",
        "ERROR_INTERNET_INVALID_URL",            "ERROR_INTERNET_UNRECOGNIZED_SCHEME",
        "ERROR_INTERNET_NAME_NOT_RESOLVED",      "ERROR_INTERNET_PROTOCOL_NOT_FOUND",
        "ERROR_INTERNET_INVALID_OPTION",         "ERROR_INTERNET_BAD_OPTION_LENGTH",
        "ERROR_INTERNET_OPTION_NOT_SETTABLE",    "ERROR_INTERNET_SHUTDOWN",
        "ERROR_INTERNET_INCORRECT_USER_NAME",    "ERROR_INTERNET_INCORRECT_PASSWORD",
        "ERROR_INTERNET_LOGIN_FAILURE",          "ERROR_INTERNET_INVALID_OPERATION",
        "ERROR_INTERNET_OPERATION_CANCELLED",    "ERROR_INTERNET_INCORRECT_HANDLE_TYPE",
        "ERROR_INTERNET_INCORRECT_HANDLE_STATE", "ERROR_INTERNET_NOT_PROXY_REQUEST",
        "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND", "ERROR_INTERNET_BAD_REGISTRY_PARAMETER",
        "ERROR_INTERNET_NO_DIRECT_ACCESS",       "ERROR_INTERNET_NO_CONTEXT",
        "ERROR_INTERNET_NO_CALLBACK",            "ERROR_INTERNET_REQUEST_PENDING",
        "ERROR_INTERNET_INCORRECT_FORMAT",       "ERROR_INTERNET_ITEM_NOT_FOUND",
        "ERROR_INTERNET_CANNOT_CONNECT",         "ERROR_INTERNET_CONNECTION_ABORTED",
        "ERROR_INTERNET_CONNECTION_RESET",       "ERROR_INTERNET_FORCE_RETRY",
        "ERROR_INTERNET_INVALID_PROXY_REQUEST",
    };  // 12001 to 12033
    static const char* const kSecond[] = {
        "ERROR_INTERNET_HANDLE_EXISTS",          "ERROR_INTERNET_SEC_CERT_DATE_INVALID",
        "ERROR_INTERNET_SEC_CERT_CN_INVALID",    "ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR",
        "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR", "ERROR_INTERNET_MIXED_SECURITY",
        "ERROR_INTERNET_CHG_POST_IS_NON_SECURE", "ERROR_INTERNET_POST_IS_NON_SECURE",
    };  // 12036 to 12043
    if (code == 997) return "ERROR_IO_PENDING";
    if (code >= 12001 && code <= 12033) return kFirst[code - 12001];
    if (code >= 12036 && code <= 12043) return kSecond[code - 12036];
    if (code == 12110) return "ERROR_FTP_TRANSFER_IN_PROGRESS";
    if (code == 12111) return "ERROR_FTP_DROPPED";
    return nullptr;
}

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

void CQVOSFTP::QVInternetErrorParsing(uint32_t code) {
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "CQVOSFTP::QVInternetErrorParsing() Error code is: %u",
                   unsigned{code});
    const char* name = internetErrorName(code);
    if (!name) return;
    QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "CQVOSFTP: %s", name);
    if (code != 12003) return;
    qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: ERROR_INTERNET_EXTENDED_ERROR - Calling InternetGetLastResponseInfo... ");
    std::string answer = m_session->lastResponse();
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty())
        qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: ERROR_INTERNET_EXTENDED_ERROR: buffer overflow. Error is: 0");
    else
        QVETraceFormat(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "%s", answer.c_str());
}

QVStatus CQVOSFTP::QVBeginFTPXfer(const QVFTPRequest* request) {
    if (m_session->connected() || m_thread.handle) {
        qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: QVBeginFTPXfer() Already connected to an FTP Server!");
        return QV_FUNCTION_FAILED;
    }
    if (!request) return QV_FTP_FAILED;
    plat::FtpLogin login;
    std::string remoteDirectory;
    const bool fits = narrow(request->localFile, m_localFile) && narrow(request->remoteFile, m_remoteFile) &&
                      narrow(request->server, login.server) && narrow(request->remoteDirectory, remoteDirectory) &&
                      narrow(request->userName, login.user) && narrow(request->password, login.password) &&
                      narrow(request->proxy, login.proxy) && narrow(request->proxyBypass, login.proxyBypass);
    qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: ConnectFtpServer() Enter.");
    const plat::FtpResult connected = fits ? m_session->connect(login) : plat::FtpResult::Connect;
    wipe(login.password);
    wipe(login.user);
    if (connected != plat::FtpResult::Ok) {
        // The library missing and the directory question unanswered are
        // failures of the upload; the rest is the connection's.
        QVStatus status = QV_FTP_FAILED;
        if (connected == plat::FtpResult::Unavailable) {
            qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::QVInitializeInternetFuncs() Failed to load the WinInet DLL!!!");
            qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::QVConnectFtpServer() QVInitializeInternetFuncs() failed.");
        } else if (connected == plat::FtpResult::Directory) {
            QVInternetErrorParsing(m_session->lastError());
            qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::QVConnectFtpServer() FtpGetCurrentDirectory() failed.");
        } else {
            QVInternetErrorParsing(fits ? m_session->lastError() : 12005);
            qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::QVConnectFtpServer() InternetConnect() failed.");
            status = QV_FTP_CONNECT_FAILED;
        }
        qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: QVBeginFTPXfer() Failed to connnect to the FTP Server!");
        m_session->close();
        return status;
    }
    m_workingDirectory = QVMakeFtpWorkingDirectory(m_session->loginDirectory(), remoteDirectory);
    qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: ConnectFtpServer() Success!");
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
    qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: QVBeginFTPXfer() FTP Xfer started!");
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
        qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: MainThreadProc() Failed to open the specified Blob file!");
    } else if (std::fseek(local, 0, SEEK_END) != 0 || (size = std::ftell(local)) < 0 ||
               std::fseek(local, 0, SEEK_SET) != 0 || size > static_cast<long>(UINT32_MAX)) {
        qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: MainThreadProc() GetFileSize() for the blob file failed!");
    } else {
        m_fileSize = static_cast<uint32_t>(size);
        const auto source = [&](uint8_t* buffer, std::size_t room) -> long {
            const std::size_t n = std::fread(buffer, 1, std::min(room, kPieceBytes), local);
            if (n == 0 && std::ferror(local)) {
                qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::MainThreadProc() Failed to read data from the blob file!");
                return -1;
            }
            if (n) ++m_writes;
            return static_cast<long>(n);
        };
        const auto cancelled = [this] { return m_cancel.load(); };
        // Bytes count as sent once the connection has taken them, not when
        // they were read from the file.
        const auto sent = [this](uint64_t bytes) {
            m_bytesSent = static_cast<uint32_t>(std::min<uint64_t>(bytes, m_fileSize.load()));
        };
        const plat::FtpResult result = m_session->upload(m_workingDirectory, m_remoteFile, source, cancelled, sent);
        if (result != plat::FtpResult::Ok && result != plat::FtpResult::Read)
            QVInternetErrorParsing(m_session->lastError());
        switch (result) {
            case plat::FtpResult::Ok: ok = true; break;
            case plat::FtpResult::Directory:
                qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::QVSetFtpDirectory() Failed to set a new working dir!");
                qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP: MainThreadProc() Failed to set the working dir on the FTP Server!");
                break;
            case plat::FtpResult::Open:
                qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::MainThreadProc() Failed to open / create the file on the FTP Server!");
                break;
            default:
                qvtrace::services.text(QV_TRACE_STATE, "CQVOSFTP::MainThreadProc() Failed to write data to the file on the FTP Server!");
                break;
        }
    }
    if (local) std::fclose(local);
    m_session->close();
    const uint32_t sent = m_bytesSent.load();
    qvtrace::services.text(QV_TRACE_STATE, ok ? "CQVOSFTP::MainThreadProc() Successfully completed the FTP file transfer."
                  : "CQVOSFTP::MainThreadProc() FTP file transfer failed!");
    // A transfer the server did not confirm is not counted as sent.
    if (m_services)
        m_services->QVPostNewMsg(SVC_SVC_FTP_XFER_DONE, ok ? QV_FTP_XFER_COMPLETE : QV_FTP_FAILED, ok ? sent : 0,
                                 nullptr);
}
