#include "device/transport/remote_wire.h"

#include <algorithm>

namespace {

void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t Word(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

std::size_t QVEncodeRemoteMsg(uint32_t type, uint32_t status, std::span<const uint8_t> data, std::span<uint8_t> out) {
    if (data.size() > kQVRemoteMaxDataBytes || out.size() < kQVRemoteHeaderBytes + data.size()) return 0;
    const auto length = uint32_t(data.size());
    for (std::size_t i = 0; const uint32_t word : {type, type, status, length, length}) PutWord(&out[4 * i++], word);
    std::copy(data.begin(), data.end(), out.begin() + kQVRemoteHeaderBytes);
    return kQVRemoteHeaderBytes + data.size();
}

QVRemoteMsgHeader QVDecodeRemoteHeader(std::span<const uint8_t, kQVRemoteHeaderBytes> bytes) {
    const uint8_t* at = bytes.data();
    return {Word(at), Word(at + 4), Word(at + 8), Word(at + 12), Word(at + 16)};
}

bool QVIsRemoteHeaderSound(const QVRemoteMsgHeader& header) {
    return header.type == header.typeAgain && header.length == header.lengthAgain &&
           header.length <= kQVRemoteMaxDataBytes;
}

void CQVRemoteMsgReader::Reset() {
    m_have = 0;
    m_header = {};
    m_state = State::Incomplete;
}

std::span<uint8_t> CQVRemoteMsgReader::Room() {
    if (m_state != State::Incomplete) return {};
    const std::size_t end = m_have < kQVRemoteHeaderBytes ? kQVRemoteHeaderBytes : kQVRemoteHeaderBytes + m_header.length;
    return std::span<uint8_t>(m_buffer).subspan(m_have, end - m_have);
}

CQVRemoteMsgReader::State CQVRemoteMsgReader::Took(std::size_t count) {
    if (m_state != State::Incomplete) return m_state;
    const bool hadHeader = m_have >= kQVRemoteHeaderBytes;
    m_have += std::min(count, Room().size());
    if (!hadHeader && m_have == kQVRemoteHeaderBytes) {
        m_header = QVDecodeRemoteHeader(std::span<const uint8_t, kQVRemoteHeaderBytes>(m_buffer.data(),
                                                                                        kQVRemoteHeaderBytes));
        if (!QVIsRemoteHeaderSound(m_header)) return m_state = State::Bad;
    }
    // A failed answer's data is taken too, so that the stream stays in step.
    if (m_have >= kQVRemoteHeaderBytes && m_have == kQVRemoteHeaderBytes + m_header.length) m_state = State::Complete;
    return m_state;
}

std::span<const uint8_t> CQVRemoteMsgReader::data() const {
    if (m_state != State::Complete) return {};
    return std::span<const uint8_t>(m_buffer).subspan(kQVRemoteHeaderBytes, m_header.length);
}
