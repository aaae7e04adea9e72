#include "plat/ftp.h"

#include <curl/curl.h>

#include <mutex>

namespace plat {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string encodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// WinInet's bypass list in libcurl's comma form.
std::string noProxyList(const std::string& bypass) {
    std::string out;
    std::string item;
    auto flush = [&] {
        if (item == "<local>") item = "localhost,127.0.0.1";
        if (!item.empty()) out += (out.empty() ? "" : ",") + item;
        item.clear();
    };
    for (char c : bypass) {
        if (c == ';' || c == ',' || c == ' ') flush();
        else item += c;
    }
    flush();
    return out;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_HEADER_IN) {
        auto* last = static_cast<std::string*>(user);
        last->assign(data, size);
    }
    return 0;
}

// A libcurl failure as the Windows internet functions number it.
uint32_t internetError(CURLcode code) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_OUT_OF_MEMORY: return 8;  // ERROR_NOT_ENOUGH_MEMORY
        case CURLE_OPERATION_TIMEDOUT: return 12002;
        case CURLE_URL_MALFORMAT: return 12005;
        case CURLE_UNSUPPORTED_PROTOCOL: return 12006;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return 12007;
        case CURLE_LOGIN_DENIED: return 12014;
        case CURLE_ABORTED_BY_CALLBACK: return 12017;
        case CURLE_COULDNT_CONNECT: return 12029;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return 12030;
        case CURLE_PARTIAL_FILE: return 12111;
        default: return 12003;  // the server answered with an error: see its answer
    }
}

struct Transfer {
    const std::function<long(uint8_t*, std::size_t)>* read;
    const std::function<bool()>* cancelled;
    const std::function<void(uint64_t)>* sent;
    bool readFailed = false;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if ((*transfer->cancelled)()) return CURL_READFUNC_ABORT;
    const long got = (*transfer->read)(reinterpret_cast<uint8_t*>(buffer), size * count);
    if (got < 0) {
        transfer->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got);
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (*transfer->sent && uploaded > 0) (*transfer->sent)(static_cast<uint64_t>(uploaded));
    return (*transfer->cancelled)() ? 1 : 0;
}

}  // namespace

struct FtpSession::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

FtpSession::FtpSession(uint32_t timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

FtpSession::~FtpSession() = default;

bool FtpSession::connected() const { return m_handle != nullptr; }

void FtpSession::close() {
    m_handle.reset();
    m_loginDirectory.clear();
}

FtpResult FtpSession::connect(const FtpLogin& login) {
    initialiseOnce();
    close();
    m_lastError = 0;
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (!handle->curl) {
        m_lastError = 8;
        return FtpResult::Unavailable;
    }
    if (login.server.empty()) {
        m_lastError = 12005;
        return FtpResult::Connect;
    }
    CURL* curl = handle->curl;
    m_server = login.server;
    const std::string url = "ftp://" + m_server + "/";
    const long timeout = static_cast<long>(m_timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvanel QV FTP Interface");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &m_lastResponse);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    if (login.proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, login.proxy.c_str());
        const std::string bypass = noProxyList(login.proxyBypass);
        if (!bypass.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
        m_lastError = internetError(code);
        return FtpResult::Connect;
    }
    // libcurl goes on when the server does not answer the directory
    // question; the upload needs the answer.
    char* entry = nullptr;
    curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    if (!entry) {
        m_lastError = 12003;
        return FtpResult::Directory;
    }
    m_loginDirectory = *entry ? entry : "/";
    m_handle = std::move(handle);
    return FtpResult::Ok;
}

FtpResult FtpSession::upload(const std::string& directory, const std::string& name,
                             const std::function<long(uint8_t*, std::size_t)>& read,
                             const std::function<bool()>& cancelled,
                             const std::function<void(uint64_t)>& sent) {
    m_lastError = 0;
    if (!m_handle) {
        m_lastError = 12018;  // no connected session
        return FtpResult::Connect;
    }
    CURL* curl = m_handle->curl;
    std::string path = directory;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path += '/';
    // "%2F" keeps the directory absolute rather than relative to the login directory.
    const std::string url = "ftp://" + m_server + "/%2F" + encodePath(path.substr(1) + name);
    Transfer transfer{&read, &cancelled, &sent};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    if (code == CURLE_OK) {
        curl_off_t uploaded = 0;
        if (sent && curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK)
            sent(static_cast<uint64_t>(uploaded));
        return FtpResult::Ok;
    }
    m_lastError = internetError(code);
    if (transfer.readFailed) return FtpResult::Read;
    if (cancelled()) {
        m_lastError = 12017;
        return FtpResult::Cancelled;
    }
    switch (code) {
        case CURLE_REMOTE_ACCESS_DENIED: return FtpResult::Directory;
        case CURLE_UPLOAD_FAILED: {
            long answer = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer);
            return answer == 226 || answer == 150 ? FtpResult::Write : FtpResult::Open;
        }
        case CURLE_COULDNT_CONNECT:
        case CURLE_LOGIN_DENIED: return FtpResult::Connect;
        default: return FtpResult::Write;
    }
}

}  // namespace plat
