#include "emu/remote_client.h"

#include <algorithm>
#include <chrono>

#include "plat/tcp.h"

namespace emu {

namespace {

constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kMaxData = 16384;
constexpr uint32_t kStepMs = 2;
constexpr uint32_t kConnectMs = 200;

using Clock = std::chrono::steady_clock;

uint32_t Le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t Le16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

std::vector<uint8_t> Answer(uint32_t type, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> out(kHeaderBytes);
    const auto length = uint32_t(data.size());
    const uint32_t words[5] = {type, type, 0, length, length};
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b) out[4 * w + b] = uint8_t(words[w] >> (8 * b));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

RemoteClient::RemoteClient(std::shared_ptr<Board> board, std::string address, uint16_t port)
    : board_(std::move(board)), address_(std::move(address)), port_(port) {
    thread_ = std::thread([this] { Run(); });
}

RemoteClient::~RemoteClient() {
    stop_ = true;
    thread_.join();
}

void RemoteClient::Drop() {
    std::unique_lock guard(lock_);
    drop_ = true;
    changed_.wait(guard, [this] { return !drop_; });
}

bool RemoteClient::WaitConnections(uint32_t count, uint32_t ms) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return connections_ >= count; });
}

uint32_t RemoteClient::connections() const {
    std::lock_guard guard(lock_);
    return connections_;
}

std::vector<uint32_t> RemoteClient::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void RemoteClient::Run() {
    while (!stop_) {
        std::unique_ptr<plat::TcpSocket> socket = plat::TcpSocket::Connect(address_, port_, kConnectMs, nullptr);
        if (!socket) {
            EndDrop();  // nothing to drop while there is no connection
            Pause(kStepMs);
            continue;
        }
        {
            std::lock_guard guard(lock_);
            ++connections_;
        }
        changed_.notify_all();
        while (!stop_ && !drop_ && Serve(*socket)) {
        }
        socket.reset();
        EndDrop();
    }
}

void RemoteClient::EndDrop() {
    {
        std::lock_guard guard(lock_);
        drop_ = false;
    }
    changed_.notify_all();
}

bool RemoteClient::ReceiveAll(plat::TcpSocket& socket, uint8_t* out, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        if (stop_ || drop_) return false;
        std::size_t got = 0;
        if (socket.Receive({out + have, size - have}, &got)) {
            have += got;
            continue;
        }
        if (socket.LastError() != plat::sockerr::kWouldBlock) return false;
        socket.WaitReadable(kStepMs);
    }
    return true;
}

bool RemoteClient::SendAll(plat::TcpSocket& socket, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop_ || drop_) return false;
        std::size_t sent = 0;
        if (socket.Send({bytes.data() + done, bytes.size() - done}, &sent)) {
            done += sent;
            continue;
        }
        if (socket.LastError() != plat::sockerr::kWouldBlock) return false;
        Pause(1);
    }
    return true;
}

std::vector<uint8_t> RemoteClient::Collect(std::size_t wanted, uint32_t timeoutMs) {
    std::vector<uint8_t> bytes(wanted);
    std::size_t have = board_->Read(bytes);
    // The board's stream may still be coming; the wait starts again once
    // its first bytes are in, as a sensor's read does.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool restarted = have > 0;
    while (have < wanted && Clock::now() < deadline && !stop_ && !drop_) {
        Pause(1);
        const std::size_t got = board_->Read(std::span<uint8_t>(bytes).subspan(have));
        if (got > 0 && !restarted) {
            restarted = true;
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        }
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

bool RemoteClient::Serve(plat::TcpSocket& socket) {
    uint8_t header[kHeaderBytes];
    if (!ReceiveAll(socket, header, kHeaderBytes)) return false;
    const uint32_t type = Le32(header), length = Le32(header + 12);
    if (type != Le32(header + 4) || length != Le32(header + 16) || length > kMaxData) return false;
    std::vector<uint8_t> data(length);
    if (!ReceiveAll(socket, data.data(), length)) return false;
    {
        std::lock_guard guard(lock_);
        requests_.push_back(type);
    }
    switch (type) {
    case 1:
        board_->SetPower(true);
        return SendAll(socket, Answer(type));
    case 2:
        return SendAll(socket, Answer(type));
    case 3:
    case 4:
        board_->SetPower(type == 3);
        return true;
    case 5:
        board_->Write(std::span<const uint8_t>(data).first(length & ~1u));
        return SendAll(socket, Answer(type));
    case 6: {
        if (length != 16) return false;
        const uint16_t capacity = Le16(data.data()), received = Le16(data.data() + 2);
        const uint16_t wanted = Le16(data.data() + 4), timeout = Le16(data.data() + 6);
        const uint16_t frameTime = Le16(data.data() + 8);
        const std::size_t want = std::min<std::size_t>({std::size_t(std::max(0, wanted - received)),
                                                        std::size_t(std::max(0, capacity - received)), kMaxData});
        return SendAll(socket, Answer(type, Collect(want, timeout ? timeout : 2u * frameTime)));
    }
    default:
        return false;  // a request this client does not know
    }
}

}  // namespace emu
