#include "emu/serial_board.h"

#include <algorithm>

#include "plat/registry.h"

namespace emu {

namespace {
constexpr uint32_t kWaitMs = 2;
constexpr std::size_t kChunk = 4096;
// Bits a byte takes on the line: start, eight data bits, stop.
constexpr double kBitsPerByte = 10;
// Bytes a direction may carry at once after the line was idle: what a
// UART's FIFO holds, or what the line carries while this thread waits,
// whichever is more.
constexpr double kBurstBytes = 16;
constexpr double kBurstSeconds = 0.005;
constexpr std::u16string_view kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors\\";
constexpr std::u16string_view kChipRev = u"Chip Rev";

bool HasChipRev(plat::Hive hive, const std::u16string& path) {
    plat::RegKey key;
    plat::RegValue value;
    return plat::RegKey::open(hive, path, plat::RegAccess::Read, key) == plat::RegResult::Ok &&
           key.queryValue(kChipRev, value) == plat::RegResult::Ok;
}
}  // namespace

bool RecordSerialSensor(std::u16string_view portName, uint32_t chipRev, std::string* why) {
    const std::u16string path = std::u16string(kSensorsKey) + std::u16string(portName);
    const plat::Hive hives[] = {plat::Hive::LocalMachine, plat::Hive::CurrentUser};
    for (plat::Hive hive : hives)
        if (HasChipRev(hive, path)) return true;
    for (plat::Hive hive : hives) {
        plat::RegKey key;
        if (plat::RegKey::create(hive, path, key) == plat::RegResult::Ok &&
            key.setValue(kChipRev, plat::RegType::Dword, &chipRev, sizeof chipRev) == plat::RegResult::Ok)
            return true;
    }
    if (why) *why = "cannot write the port's sensor record";
    return false;
}

SerialBoard::SerialBoard(std::shared_ptr<Board> board, std::u16string portName)
    : board_(std::move(board)), portName_(std::move(portName)) {
    board_->SetPower(false);
    Plug();
}

SerialBoard::~SerialBoard() { Unplug(); }

bool SerialBoard::plugged() const { return peer_ != nullptr; }

bool SerialBoard::Plug() {
    if (peer_) return true;
    peer_ = plat::SerialPortPeer::Create(portName_, nullptr);
    if (!peer_) return false;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SerialBoard::Unplug() {
    if (!peer_) return;
    stop_ = true;
    thread_.join();
    peer_.reset();
    // A pulled cable takes the supply with it.
    dtr_ = false;
    board_->SetPower(false);
    pendingOut_.clear();
    oddByte_ = -1;
}

plat::SerialLineSettings SerialBoard::lineSettings() const {
    return peer_ ? peer_->LineSettings() : plat::SerialLineSettings{};
}

std::vector<std::string> SerialBoard::lineLog() const {
    std::lock_guard guard(logLock_);
    return lineLog_;
}

std::size_t SerialBoard::LinePace::Allowed(uint32_t baudRate) {
    const auto now = std::chrono::steady_clock::now();
    if (baudRate == 0) {  // a line nobody set up carries what comes
        since = now;
        credit = kBurstBytes;
        return kChunk;
    }
    const double seconds = std::chrono::duration<double>(now - since).count();
    since = now;
    const double rate = baudRate / kBitsPerByte;
    credit = std::min(std::max(kBurstBytes, rate * kBurstSeconds), credit + seconds * rate);
    return credit >= 1 ? std::size_t(credit) : 0;
}

void SerialBoard::Run() {
    while (!stop_) {
        peer_->Wait(kWaitMs);
        Pump();
    }
}

void SerialBoard::Pump() {
    while (std::optional<std::string> message = peer_->NextLineMessage()) {
        if (*message == "DTR=1" || *message == "DTR=0") {
            const bool on = *message == "DTR=1";
            if (on != dtr_) board_->SetPower(on);
            dtr_ = on;
            if (!on) {
                pendingOut_.clear();
                oddByte_ = -1;
            }
        }
        std::lock_guard guard(logLock_);
        lineLog_.push_back(*message);
    }

    const uint32_t baudRate = peer_->LineSettings().baudRate;
    uint8_t in[kChunk];
    while (std::size_t n = peer_->Read(std::span<uint8_t>(in, std::min(kChunk, fromHost_.Allowed(baudRate))))) {
        fromHost_.Spend(n);
        // Pairs may be split across reads; the board takes whole ones.
        std::vector<uint8_t> pairs;
        pairs.reserve(n + 1);
        if (oddByte_ >= 0) pairs.push_back(uint8_t(oddByte_));
        pairs.insert(pairs.end(), in, in + n);
        oddByte_ = pairs.size() % 2 ? pairs.back() : -1;
        if (oddByte_ >= 0) pairs.pop_back();
        if (dtr_) board_->Write(pairs);
    }

    if (pendingOut_.empty() && board_->queued() > 0) {
        pendingOut_.resize(kChunk);
        pendingOut_.resize(board_->Read(pendingOut_));
    }
    // The pty holds only a few KiB: what it does not take now waits here.
    while (!pendingOut_.empty()) {
        const std::size_t allowed = std::min(pendingOut_.size(), toHost_.Allowed(baudRate));
        const std::size_t sent = allowed ? peer_->Write(std::span<const uint8_t>(pendingOut_.data(), allowed)) : 0;
        toHost_.Spend(sent);
        if (sent == 0) break;
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + std::ptrdiff_t(sent));
        if (pendingOut_.empty() && board_->queued() > 0) {
            pendingOut_.resize(kChunk);
            pendingOut_.resize(board_->Read(pendingOut_));
        }
    }
}

}  // namespace emu
