#pragma once
// The messages between the remote sensor server and its client.
//
// Both directions carry the same message: a 20-byte header of five
// little-endian words {type, type again, status, data length, data length
// again}, then the data, at most 16384 bytes. The server sends requests
// (status 0); the client answers each with the same type, status 0 for
// success. Power requests get no answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum QVRemoteMsgType : uint32_t {
    QV_REMOTE_OPEN = 1,
    QV_REMOTE_CLOSE = 2,
    QV_REMOTE_POWER_ON = 3,
    QV_REMOTE_POWER_OFF = 4,
    QV_REMOTE_WRITE = 5,
    QV_REMOTE_READ = 6,
};

inline constexpr std::size_t kQVRemoteHeaderBytes = 20;
inline constexpr std::size_t kQVRemoteMaxDataBytes = 16384;
inline constexpr std::size_t kQVRemoteMaxMessageBytes = kQVRemoteHeaderBytes + kQVRemoteMaxDataBytes;
// The data of a read request: capacity, received, wanted, time-out, frame
// time and block type (16 bits each), then the buffer position (32 bits),
// the offset at which the answer's bytes go.
inline constexpr std::size_t kQVRemoteReadRequestBytes = 16;

struct QVRemoteMsgHeader {
    uint32_t type = 0;
    uint32_t typeAgain = 0;
    uint32_t status = 0;
    uint32_t length = 0;
    uint32_t lengthAgain = 0;
};

// Writes the header and `data` into `out`; returns the message's size, or 0
// when the data is too long for one message or `out` too small for it.
std::size_t QVEncodeRemoteMsg(uint32_t type, uint32_t status, std::span<const uint8_t> data, std::span<uint8_t> out);

QVRemoteMsgHeader QVDecodeRemoteHeader(std::span<const uint8_t, kQVRemoteHeaderBytes> bytes);
// Both type words agree, both length words agree, and the length fits.
bool QVIsRemoteHeaderSound(const QVRemoteMsgHeader& header);

// Takes one message from a byte stream in pieces of any size. It never asks
// for more than the message still lacks, so the bytes of the next message
// stay where they are, and it never stores past its buffer: a header that
// fails the check ends the message as Bad before any data is taken.
class CQVRemoteMsgReader {
public:
    enum class State : uint8_t { Incomplete, Complete, Bad };

    void Reset();
    // Where the next received bytes go: exactly the bytes the message still
    // lacks (empty once it is Complete or Bad).
    std::span<uint8_t> Room();
    // `count` bytes have been put into the front of Room().
    State Took(std::size_t count);

    State state() const { return m_state; }
    std::size_t bytesIn() const { return m_have; }
    // Valid once the whole header is in.
    const QVRemoteMsgHeader& header() const { return m_header; }
    std::span<const uint8_t> data() const;

private:
    std::array<uint8_t, kQVRemoteMaxMessageBytes> m_buffer{};
    std::size_t m_have = 0;
    QVRemoteMsgHeader m_header;
    State m_state = State::Incomplete;
};
