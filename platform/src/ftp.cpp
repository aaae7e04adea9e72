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

struct Transfer {
    const std::function<long(uint8_t*, std::size_t)>* read;
    const std::function<bool()>* cancelled;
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

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<Transfer*>(user)->cancelled)() ? 1 : 0;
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
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (!handle->curl || login.server.empty()) return FtpResult::Connect;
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
    if (curl_easy_perform(curl) != CURLE_OK) return FtpResult::Connect;
    char* entry = nullptr;
    curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    m_loginDirectory = entry && *entry ? entry : "/";
    m_handle = std::move(handle);
    return FtpResult::Ok;
}

FtpResult FtpSession::upload(const std::string& directory, const std::string& name,
                             const std::function<long(uint8_t*, std::size_t)>& read,
                             const std::function<bool()>& cancelled) {
    if (!m_handle) return FtpResult::Connect;
    CURL* curl = m_handle->curl;
    std::string path = directory;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path += '/';
    // "%2F" keeps the directory absolute rather than relative to the login directory.
    const std::string url = "ftp://" + m_server + "/%2F" + encodePath(path.substr(1) + name);
    Transfer transfer{&read, &cancelled};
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
    if (code == CURLE_OK) return FtpResult::Ok;
    if (transfer.readFailed) return FtpResult::Read;
    if (cancelled()) return FtpResult::Cancelled;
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
