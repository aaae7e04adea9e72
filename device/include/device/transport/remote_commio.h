#pragma once
// The remote sensor server: the transport of a sensor attached to another
// computer. The stack listens on TCP, takes one client at a time, and turns
// every transport operation into a request message (device/transport/
// remote_wire.h) that the client carries out on its sensor and answers.
// Its only device is "\\.\Remote".
//
// Safe by default: the server listens on the loopback address unless the
// "RemoteSensor Address" setting names another, and takes only clients on
// the "RemoteSensor Peers" allow-list (comma-separated IPv4 addresses;
// loopback addresses when it is empty). Every header is checked; one that
// fails drops the client before any of its data is stored. Every answer is
// awaited for at most 10 s through the platform clock; a client that stays
// silent, or stops taking requests, is dropped, and the server listens for
// the next one. The sensor thread's reopen accepts it without waiting.
//
// The first open by the sensor context remembers the device and gives a
// client up to 10 s to connect, since the chip is set up right after it;
// without one it still succeeds with the transport closed, and the sensor
// thread's reopens take the first client that connects, without waiting.
//
// Used by the thread that uses the transport; the statistics window runs on
// its own thread and only receives texts and counts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/transport/commio.h"
#include "device/transport/remote_wire.h"

namespace plat {
class TcpListener;
class TcpSocket;
}  // namespace plat
class CQVRemoteSensorWnd;

inline constexpr const char16_t* kQVRemoteDeviceName = u"\\\\.\\Remote";

struct QVRemoteServerSettings {
    static constexpr uint16_t kDefaultPort = 5045;

    std::string address = "127.0.0.1";
    uint16_t port = kDefaultPort;  // 0: a free port the system picks
    std::vector<std::string> peers;  // empty: loopback peers only

    // From the Sensors key of HKLM: "RemoteSensor Address" (REG_SZ, an IPv4
    // address), "RemoteSensor Port" (DWORD) and "RemoteSensor Peers". A
    // value that is not sound is left at its default.
    static QVRemoteServerSettings FromRegistry();
    bool Allows(const std::string& peer) const;
};

enum QVRemoteConnState : uint8_t {
    QV_REMOTE_NOT_LISTENING = 0,
    QV_REMOTE_LISTENING = 1,
    QV_REMOTE_CLIENT_CONNECTED = 2,
};

class CQVRemoteCommIOServer : public CQVBaseCommIO {
public:
    static constexpr uint32_t kAnswerTimeoutMs = 10000;
    static constexpr uint32_t kRetryMs = 5;
    // How long the first open waits for a client to connect.
    static constexpr uint32_t kFirstClientWaitMs = 600;

    // Settings from the registry, the view of QVMakeRemoteSensorView().
    CQVRemoteCommIOServer();
    CQVRemoteCommIOServer(QVRemoteServerSettings settings, std::unique_ptr<CQVRemoteSensorWnd> window);
    // Closes the sockets (the client sees the connection end) and the window.
    ~CQVRemoteCommIOServer() override;

    // 1 listening (or already listening or connected), 0 failed.
    int QVOpenListeningSocket();
    // 1 when the whole message went to the client, 0 when not (no client,
    // data too long, or the client dropped).
    int QVSendRemoteUSBMsg(uint32_t type, std::span<const uint8_t> data = {});
    // 1 when a complete message of `expectedType` arrived within
    // `timeoutMs`; it is then in `lastMessage()`.
    int QVReceiveRemoteUSBMsg(uint32_t expectedType, uint32_t timeoutMs);

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override;
    QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) override;
    // Asks the client to close its sensor; the client stays connected.
    QVStatus QVCloseCommIO(bool powerOff) override;
    QVStatus ReopenCommIO() override;
    // One unnamed entry, "\\.\Remote"; -127 without a list for device names.
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) override;
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override;
    // One request; the answer's bytes (no more than the request still
    // lacks) are added to the buffer.
    QVStatus QVReadInputData(QVReadRequest& request) override;
    QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) override;
    uint32_t GetReadTimeout(uint32_t byteCount) const override;
    uint32_t GetLinkSpeed(const CQVTransportChip& chip) const override;
    uint32_t GetBoardInfo() const override { return 1; }
    // Sends the power request without waiting for it to be carried out.
    QVStatus QVEnableBoardPower(bool on) override;

    // The record under subkey "SnsrRemote", HKLM only: 0, or -127 unless it
    // has a chip type, a rotation and a friendly name. No control record.
    QVStatus QVGetSensorParams(QVSensorParams& params);
    void QVDeleteSensorParams();

    QVRemoteConnState connectionState() const { return m_nConnState; }
    // Where the server listens; port 0 while it does not.
    const std::string& listeningAddress() const;
    uint16_t listeningPort() const;
    uint64_t bytesSent() const { return m_bytesSent; }
    uint64_t bytesReceived() const { return m_bytesReceived; }
    const CQVRemoteMsgReader& lastMessage() const { return m_reader; }
    CQVRemoteSensorWnd& window() { return *m_pWindow; }

protected:
    const char* QVClassName() const override { return "CQVRemoteCommIOServer"; }
    // The client keeps its connection; nothing to release.
    void QVCloseDevice() override {}

private:
    // Takes a client (waiting up to the answer time-out for one to connect,
    // or only one already waiting) and asks it to open its sensor: 0 or -123.
    QVStatus QVConnectAndOpen(uint32_t waitForClientMs);
    // Sends a request and waits for its answer: true with status 0.
    bool QVTransact(uint32_t type, std::span<const uint8_t> data);
    void QVDropClient();
    void QVShowCounts();

    QVRemoteServerSettings m_settings;
    std::unique_ptr<CQVRemoteSensorWnd> m_pWindow;
    std::unique_ptr<plat::TcpListener> m_pListener;
    std::unique_ptr<plat::TcpSocket> m_pClient;
    QVRemoteConnState m_nConnState = QV_REMOTE_NOT_LISTENING;
    bool m_bReopen = false;
    std::vector<uint8_t> m_sendBuffer;
    CQVRemoteMsgReader m_reader;
    uint64_t m_bytesSent = 0;
    uint64_t m_bytesReceived = 0;
};
