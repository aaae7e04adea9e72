// Listening, taking a client, and carrying the transport's operations to it
// as request messages.
#include "device/transport/remote_commio.h"

#include <algorithm>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/transport/remote_sensor_wnd.h"
#include "plat/clock.h"
#include "plat/tcp.h"
#include "plat/text.h"
#include "usb_settings.h"


namespace {

constexpr char kClass[] = "CQVRemoteCommIOServer";
constexpr char kWaitingText[] = "Waiting for client connect...";
constexpr char kConnectedText[] = "Connected to client.";

constexpr uint32_t kMinReadTimeoutMs = 15;
constexpr uint32_t kShortReadBytes = 416;
constexpr uint32_t kReadMsPer1000Bytes = 36;

void PutHalf(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

std::string NarrowSetting(CQVRegistryKey& sensors, const char16_t* name) {
    char16_t wide[QV_REG_MAX_STRING];
    if (sensors.QVQueryString(static_cast<const char16_t*>(nullptr), name, wide, QV_REG_MAX_STRING) != QV_OK)
        return {};
    return plat::toNarrow(std::u16string_view(wide, plat::wideLength(wide, QV_REG_MAX_STRING)));
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text + ",") {
        if (c == ',' || c == ' ') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

}  // namespace

QVRemoteServerSettings QVRemoteServerSettings::FromRegistry() {
    QVRemoteServerSettings settings;
    CQVRegistryKey sensors(usb_settings::kSensorsKey, HKEY_LOCAL_MACHINE);
    if (const std::string address = NarrowSetting(sensors, u"RemoteSensor Address"); plat::IsIPv4Address(address))
        settings.address = address;
    uint32_t port = 0;
    if (sensors.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"RemoteSensor Port", &port) == QV_OK &&
        port <= 0xFFFF)
        settings.port = uint16_t(port);
    for (const std::string& peer : SplitList(NarrowSetting(sensors, u"RemoteSensor Peers")))
        if (plat::IsIPv4Address(peer)) settings.peers.push_back(peer);
    return settings;
}

bool QVRemoteServerSettings::Allows(const std::string& peer) const {
    if (peers.empty()) return plat::IsLoopbackAddress(peer);
    return std::find(peers.begin(), peers.end(), peer) != peers.end();
}

CQVRemoteCommIOServer::CQVRemoteCommIOServer()
    : CQVRemoteCommIOServer(QVRemoteServerSettings::FromRegistry(),
                            std::make_unique<CQVRemoteSensorWnd>(QVMakeRemoteSensorView())) {}

CQVRemoteCommIOServer::CQVRemoteCommIOServer(QVRemoteServerSettings settings,
                                             std::unique_ptr<CQVRemoteSensorWnd> window)
    : m_settings(std::move(settings)),
      m_pWindow(window ? std::move(window) : std::make_unique<CQVRemoteSensorWnd>(nullptr)),
      m_sendBuffer(kQVRemoteMaxMessageBytes) {
    QVOpenListeningSocket();
}

CQVRemoteCommIOServer::~CQVRemoteCommIOServer() {
    m_pClient.reset();
    m_pListener.reset();
    m_nConnState = QV_REMOTE_NOT_LISTENING;
    m_pWindow->SetStatusText(kWaitingText);
    m_pWindow.reset();
}

const std::string& CQVRemoteCommIOServer::listeningAddress() const {
    static const std::string none;
    return m_pListener ? m_pListener->address() : none;
}

uint16_t CQVRemoteCommIOServer::listeningPort() const { return m_pListener ? m_pListener->port() : 0; }

int CQVRemoteCommIOServer::QVOpenListeningSocket() {
    if (m_nConnState != QV_REMOTE_NOT_LISTENING) return 1;
    uint32_t error = 0;
    const char* step = "socket";
    m_pListener = plat::TcpListener::Listen(m_settings.address, m_settings.port, &error, &step);
    if (!m_pListener) {
        const std::string text = std::string("::QVOpenListeningSocket() ERROR! ") + step + "() failed with error ";
        qvtrace::sensor.dword(QV_TRACE_WARNING, kClass, text.c_str(), error);
        return 0;
    }
    // Bound to every local address, the window shows the host's own.
    const std::string shown =
        m_pListener->address() == "0.0.0.0" ? plat::HostAddress() : m_pListener->address();
    m_pWindow->Start(shown, m_pListener->port());
    m_pWindow->SetStatusText(kWaitingText);
    m_pWindow->SetByteCounts(0, 0);
    m_nConnState = QV_REMOTE_LISTENING;
    return 1;
}

void CQVRemoteCommIOServer::QVShowCounts() { m_pWindow->SetByteCounts(m_bytesSent, m_bytesReceived); }

void CQVRemoteCommIOServer::QVDropClient() {
    m_pClient.reset();
    m_nConnState = m_pListener ? QV_REMOTE_LISTENING : QV_REMOTE_NOT_LISTENING;
    m_pWindow->SetStatusText(kWaitingText);
}

int CQVRemoteCommIOServer::QVSendRemoteUSBMsg(uint32_t type, std::span<const uint8_t> data) {
    if (!m_pClient) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVSendRemoteUSBMsg() Warning - No client connected!");
        return 0;
    }
    const std::size_t size = QVEncodeRemoteMsg(type, 0, data, m_sendBuffer);
    if (size == 0) return 0;
    // One call normally takes the whole message. A client that leaves its
    // side full gets the answer time to make room, then is dropped: a
    // message sent in part would put every later one out of step.
    std::size_t done = 0;
    const uint32_t start = plat::tickCount();
    while (done < size) {
        std::size_t sent = 0;
        if (m_pClient->Send(std::span<const uint8_t>(m_sendBuffer).subspan(done, size - done), &sent)) {
            done += sent;
            continue;
        }
        const uint32_t error = m_pClient->LastError();
        if (error != plat::sockerr::kWouldBlock || plat::tickCount() - start >= kAnswerTimeoutMs) {
            qvtrace::sensor.dword(QV_TRACE_WARNING, kClass, "::QVSendRemoteUSBMsg() send failed with code -", error);
            QVDropClient();
            return 0;
        }
        plat::sleepMs(kRetryMs);
    }
    m_bytesSent += size;
    QVShowCounts();
    return 1;
}

int CQVRemoteCommIOServer::QVReceiveRemoteUSBMsg(uint32_t expectedType, uint32_t timeoutMs) {
    m_reader.Reset();
    if (!m_pClient) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVReceiveRemoteUSBMsg() Warning - No client connected!");
        return 0;
    }
    const uint32_t start = plat::tickCount();
    while (m_reader.state() == CQVRemoteMsgReader::State::Incomplete) {
        std::size_t got = 0;
        if (!m_pClient->Receive(m_reader.Room(), &got)) {
            const uint32_t error = m_pClient->LastError();
            if (error != plat::sockerr::kWouldBlock) {
                qvtrace::sensor.dword(QV_TRACE_WARNING, kClass, "::QVReceiveRemoteUSBMsg() recv failed with code -", error);
                QVDropClient();
                return 0;
            }
            if (plat::tickCount() - start >= timeoutMs) {
                qvtrace::sensor.dword(QV_TRACE_WARNING, kClass,
                            "::QVReceiveRemoteUSBMsg() Warning - Failed to read all of the data. # bytes read -",
                            uint32_t(m_reader.bytesIn()));
                // The rest of a late answer would be taken for the next one.
                QVDropClient();
                return 0;
            }
            plat::sleepMs(kRetryMs);
            continue;
        }
        m_bytesReceived += got;
        QVShowCounts();
        m_reader.Took(got);
    }
    if (m_reader.state() == CQVRemoteMsgReader::State::Bad) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass,
              "::QVReceiveRemoteUSBMsg() Bad message header! The client is dropped.");
        QVDropClient();
        return 0;
    }
    if (m_reader.header().type != expectedType) {
        qvtrace::sensor.dword(QV_TRACE_WARNING, kClass, "::QVReceiveRemoteUSBMsg() Unexpected message! -",
                    m_reader.header().type);
        return 0;
    }
    return 1;
}

bool CQVRemoteCommIOServer::QVTransact(uint32_t type, std::span<const uint8_t> data) {
    return QVSendRemoteUSBMsg(type, data) && QVReceiveRemoteUSBMsg(type, kAnswerTimeoutMs) &&
           m_reader.header().status == 0;
}

QVStatus CQVRemoteCommIOServer::QVConnectAndOpen(uint32_t waitForClientMs) {
    if (!QVOpenListeningSocket()) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVOpenCommIOByDriverName() QVOpenListeningSocket failed!");
        return QV_COMM_ERROR;
    }
    const uint32_t start = plat::tickCount();
    while (!m_pClient) {
        std::unique_ptr<plat::TcpSocket> client = m_pListener->Accept();
        if (!client && plat::tickCount() - start < waitForClientMs) {
            plat::sleepMs(kRetryMs);
            continue;
        }
        if (!client) {
            qvtrace::sensor.dword(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName() accept() - no client ready yet...",
                        m_pListener->LastError());
            return QV_COMM_ERROR;
        }
        // A peer off the allow-list is closed at once; the next one waiting may be let in.
        if (!m_settings.Allows(client->peerAddress())) {
            qvtrace::sensor.text(QV_TRACE_WARNING, kClass,
                  ("::QVOpenCommIOByDriverName() Refused a client not on the allow-list: " + client->peerAddress())
                      .c_str());
            continue;
        }
        // Every account of this machine reaches its loopback address: a
        // local peer must be a process of this stack's own accounts.
        if (plat::IsLoopbackAddress(client->peerAddress())) {
            const std::optional<uint32_t> account = client->LocalPeerAccount();
            if (!account || !plat::IsAccountOfThisStack(*account)) {
                qvtrace::sensor.dword(QV_TRACE_WARNING, kClass,
                            "::QVOpenCommIOByDriverName() Refused a local client of another account: uid ",
                            account.value_or(0xFFFFFFFF));
                continue;
            }
        }
        m_pClient = std::move(client);
        m_nConnState = QV_REMOTE_CLIENT_CONNECTED;
        m_pWindow->SetStatusText(kConnectedText);
    }
    if (!QVTransact(QV_REMOTE_OPEN, {})) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVOpenCommIOByDriverName() Failed to open the sensor!");
        return QV_COMM_ERROR;
    }
    qvtrace::sensor.text(QV_TRACE_STATE, kClass, "::QVOpenCommIOByDriverName() Comm is now running.");
    return QV_OK;
}

QVStatus CQVRemoteCommIOServer::QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                                         QVSensorParams* params) {
    if (QVStatus refused = QVCheckOpenAllowed(); refused != QV_OK) return refused;
    const std::u16string name(request.deviceName, plat::wideLength(request.deviceName, QV_MAX_SENSOR_NAME_CHARS));
    if (!m_bReopen) m_szDeviceName = name;

    // The chip is set up right after the first open and needs the board, so
    // that open gives a client that is connecting a moment to come; the
    // sensor thread's reopens only take one that is waiting. The moment is
    // short: the caller's open gives up after 1.5 s, and is tried on two
    // transports, so a longer wait would open the sensor behind its back.
    if (QVConnectAndOpen(m_bReopen ? 0 : kFirstClientWaitMs) != QV_OK) {
        // Without a client the first open succeeds closed: the reopens connect.
        return m_bReopen ? QVStatus{QV_COMM_ERROR} : QVStatus{QV_OK};
    }
    m_szDeviceName = name;
    if (params && !alreadyOpen) {
        params->controlRecordLength = 0;
        QVGetSensorParams(*params);
    }
    m_nCommState = QV_COMM_RUNNING;
    return QV_OK;
}

QVStatus CQVRemoteCommIOServer::QVOpenCommIOByFriendlyName(QVSensorParams&, bool) { return QV_FUNCTION_FAILED; }

QVStatus CQVRemoteCommIOServer::ReopenCommIO() {
    if (m_szDeviceName.empty()) return QV_FUNCTION_FAILED;
    QVOpenSensorRequest request{};
    std::copy_n(m_szDeviceName.begin(), std::min<std::size_t>(m_szDeviceName.size(), QV_MAX_SENSOR_NAME_CHARS),
                request.deviceName);
    m_bReopen = true;
    const QVStatus status = QVOpenCommIOByDriverName(request, false, nullptr);
    m_bReopen = false;
    return status;
}

QVStatus CQVRemoteCommIOServer::QVCloseCommIO(bool) {
    if (!IsCommRunning()) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVCloseCommIO(): HW comm already closed.");
        return QV_OK;
    }
    if (!QVTransact(QV_REMOTE_CLOSE, {}))
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass,
              "::QVCloseCommIO() Failed to close the sensor (no response from client)!");
    m_nCommState = QV_COMM_CLOSED;
    return QV_OK;
}

QVStatus CQVRemoteCommIOServer::QVEnableBoardPower(bool on) {
    if (!IsCommRunning()) return QV_COMM_ERROR;
    return QVSendRemoteUSBMsg(on ? QV_REMOTE_POWER_ON : QV_REMOTE_POWER_OFF) ? QVStatus{QV_OK}
                                                                             : QVStatus{QV_COMM_ERROR};
}

QVStatus CQVRemoteCommIOServer::QVWriteSensor(const uint8_t* buffer, uint16_t length) {
    if (m_nCommState != QV_COMM_RUNNING) return QV_COMM_ERROR;
    if (length == 0) return QV_OK;
    if (!buffer) return QV_INVALID_PARAMETER;
    // Longer writes go as several messages, each of whole register pairs.
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min<std::size_t>(length - done, kQVRemoteMaxDataBytes);
        if (!QVTransact(QV_REMOTE_WRITE, {buffer + done, n})) {
            qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVWriteSensor() Failed to write the data to the client!");
            QVCloseCommIO(true);
            return QV_COMM_ERROR;
        }
        done += n;
    }
    return QV_OK;
}

QVStatus CQVRemoteCommIOServer::QVReadInputData(QVReadRequest& request) {
    if (!IsCommRunning()) return QV_COMM_ERROR;
    if (!request.buffer || request.wanted > request.capacity || request.received > request.wanted)
        return QV_INVALID_PARAMETER;
    if (request.received == request.wanted) return QV_OK;

    const uint16_t timeout = request.timeoutMs ? request.timeoutMs
                                               : uint16_t(std::min<uint32_t>(GetReadTimeout(request.wanted), 0xFFFF));
    uint8_t data[kQVRemoteReadRequestBytes] = {};
    PutHalf(data, request.capacity);
    PutHalf(data + 2, request.received);
    PutHalf(data + 4, request.wanted);
    PutHalf(data + 6, timeout);
    PutHalf(data + 8, request.frameTimeMs);
    PutHalf(data + 10, request.blockType);
    PutHalf(data + 12, request.received);  // the buffer position: the offset the bytes go to

    const std::size_t room = std::size_t(request.wanted - request.received);
    // More bytes than were asked for is no answer to this request.
    if (!QVTransact(QV_REMOTE_READ, data) || m_reader.data().size() > room) {
        qvtrace::sensor.text(QV_TRACE_WARNING, kClass, "::QVReadInputData() Failed to read the data from the client!");
        QVCloseCommIO(true);
        return QV_COMM_ERROR;
    }
    const std::span<const uint8_t> got = m_reader.data();
    std::copy(got.begin(), got.end(), request.buffer + request.received);
    request.received = uint16_t(request.received + got.size());
    return QV_OK;
}

uint32_t CQVRemoteCommIOServer::GetReadTimeout(uint32_t byteCount) const {
    if (byteCount == 0) return 0;
    if (byteCount <= kShortReadBytes) return kMinReadTimeoutMs;
    return uint32_t(uint64_t(byteCount) * kReadMsPer1000Bytes / 1000);
}

uint32_t CQVRemoteCommIOServer::GetLinkSpeed(const CQVTransportChip& chip) const {
    return chip.QVGetChipType() == usb_settings::kSlowLinkChipType ? usb_settings::kSlowLinkSpeed
                                                                   : usb_settings::kLinkSpeed;
}

QVStatus CQVRemoteCommIOServer::QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* deviceNames) {
    if (!deviceNames) return QV_FUNCTION_FAILED;
    names.emplace_back();
    deviceNames->emplace_back(kQVRemoteDeviceName);
    return QV_OK;
}
