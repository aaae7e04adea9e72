#pragma once
// The remote-client front-end of a board: it connects to a remote sensor
// server over TCP and carries out the server's requests on the board,
// playing the program that drives a sensor on another computer.
//
// Each message is a 20-byte header of five little-endian words {type, type,
// status, length, length} and at most 16384 data bytes. Requests and
// answers:
//   1 open: the board is switched on; answered with status 0
//   2 close: answered with status 0; the connection stays
//   3 / 4 power on / off: carried out, not answered
//   5 write: the data are register pairs for the board; answered
//   6 read: 16 bytes {capacity, received, wanted, time-out, frame time,
//     block type: 16 bits each; buffer position: 32 bits}; answered with the
//     bytes the board sends, at most wanted - received, within the time-out
// A request whose header does not check out ends the connection.
//
// A thread of its own connects, serves and, after the connection ends,
// connects again. Its waits are the real time of the client's machine.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emu/board.h"

namespace plat {
class TcpSocket;
}

namespace emu {

class RemoteClient {
public:
    RemoteClient(std::shared_ptr<Board> board, std::string address, uint16_t port);
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Ends the connection as a dropped network would, and returns once it
    // is closed; the client then connects again.
    void Drop();
    // Waits up to `ms` until the client has connected `count` times in all.
    bool WaitConnections(uint32_t count, uint32_t ms);
    uint32_t connections() const;
    // The type of every request served, in order.
    std::vector<uint32_t> requests() const;
    Board& board() { return *board_; }

private:
    void Run();
    void EndDrop();
    bool Serve(plat::TcpSocket& socket);
    bool ReceiveAll(plat::TcpSocket& socket, uint8_t* out, std::size_t size);
    bool SendAll(plat::TcpSocket& socket, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Collect(std::size_t wanted, uint32_t timeoutMs);

    std::shared_ptr<Board> board_;
    const std::string address_;
    const uint16_t port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint32_t connections_ = 0;
    std::vector<uint32_t> requests_;
};

}  // namespace emu
