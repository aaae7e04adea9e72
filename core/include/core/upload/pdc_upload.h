#pragma once
// The upload of collected data to an FTP server: the services manager's
// upload object (IQVUpload). QVBeginFTPXfer logs in on the calling thread and
// starts the upload thread, which sends the local file in pieces of 1024
// bytes and posts 32 to the services queue with 23 and the bytes sent, or
// with -98 and 0 when any step failed or the client cancelled.
//
// The user name and password are used for the login only: never traced,
// never kept. A transfer that did not end with the server's confirmation is
// never counted as sent, and the local file is left as it is either way.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/thread/qvthread.h"
#include "core/servicesmgr_factory.h"

class CQVMsgQueue;
namespace plat {
class FtpSession;
}

class CQVOSFTP final : public IQVUpload {
public:
    // `timeoutSeconds` bounds each network step.
    explicit CQVOSFTP(CQVMsgQueue* services, uint32_t timeoutSeconds = 30);
    ~CQVOSFTP() override;

    QVStatus QVBeginFTPXfer(const QVFTPRequest* request) override;
    void QVGetFTPXferProgress(uint32_t* bytesSent, uint32_t* fileSize) override;
    // Only sets the flag: the upload thread ends its own transfer.
    void QVCancelFTPXfer() override;

    // The working directory on the server the last connect settled on.
    const std::string& WorkingDirectory() const { return m_workingDirectory; }
    // Pieces read from the local file by the last upload.
    uint32_t Writes() const { return m_writes.load(); }

private:
    static uint32_t MainThreadProc(void* param);
    void run();
    // Traces an internet error by its number and name; for an error answer
    // of the server, also the answer.
    void QVInternetErrorParsing(uint32_t code);

    CQVMsgQueue* m_services;
    std::unique_ptr<plat::FtpSession> m_session;
    QVThreadCtl m_thread;
    std::mutex m_starting;
    std::string m_workingDirectory;
    std::string m_localFile;
    std::string m_remoteFile;
    std::atomic<uint32_t> m_fileSize{0};
    std::atomic<uint32_t> m_bytesSent{0};
    std::atomic<uint32_t> m_writes{0};
    std::atomic<bool> m_cancel{false};
};

// The working directory of an upload: the login directory with a "/" at its
// end, and the request's directory below it, ending in "/".
std::string QVMakeFtpWorkingDirectory(const std::string& loginDirectory, const std::string& requested);
