// The remote sensor server's message reader on a byte stream from a client.
// Input byte 0 sets the size of the pieces the stream arrives in (1 to 64,
// or whole when 0); the rest is the stream, read as message after message.
#include <algorithm>
#include <span>

#include "device/transport/remote_wire.h"
#include "fuzz_support.h"

namespace {

using State = CQVRemoteMsgReader::State;

// One message from the front of `stream`; returns the bytes it took.
std::size_t ReadOne(CQVRemoteMsgReader& reader, std::span<const uint8_t> stream, std::size_t piece) {
    reader.Reset();
    std::size_t at = 0;
    while (at < stream.size() && reader.state() == State::Incomplete) {
        const std::span<uint8_t> room = reader.Room();
        // Never more room than the message still lacks.
        const std::size_t end = at < kQVRemoteHeaderBytes ? kQVRemoteHeaderBytes : kQVRemoteMaxMessageBytes;
        FUZZ_CHECK(!room.empty() && reader.bytesIn() + room.size() <= end);
        const std::size_t n = std::min({piece, room.size(), stream.size() - at});
        std::copy_n(stream.begin() + std::ptrdiff_t(at), n, room.begin());
        reader.Took(n);
        at += n;
        FUZZ_CHECK(reader.bytesIn() == at && at <= kQVRemoteMaxMessageBytes);
    }
    if (at < kQVRemoteHeaderBytes) {
        FUZZ_CHECK(reader.state() == State::Incomplete);
        return at;
    }
    const QVRemoteMsgHeader h = QVDecodeRemoteHeader(stream.first<kQVRemoteHeaderBytes>());
    const bool sound = h.type == h.typeAgain && h.length == h.lengthAgain && h.length <= kQVRemoteMaxDataBytes;
    if (!sound) {
        // Rejected on its header alone: none of its data was taken.
        FUZZ_CHECK(reader.state() == State::Bad && at == kQVRemoteHeaderBytes && reader.data().empty());
        return at;
    }
    FUZZ_CHECK(reader.state() != State::Bad);
    if (reader.state() == State::Complete) {
        FUZZ_CHECK(at == kQVRemoteHeaderBytes + h.length && reader.data().size() == h.length);
        FUZZ_CHECK(std::equal(reader.data().begin(), reader.data().end(), stream.begin() + kQVRemoteHeaderBytes));
        FUZZ_CHECK(reader.header().type == h.type && reader.header().status == h.status);
    } else {
        FUZZ_CHECK(at == stream.size() && at < kQVRemoteHeaderBytes + h.length);
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 65 == 0 ? kQVRemoteMaxMessageBytes : data[0] % 65;
    std::span<const uint8_t> stream(data + 1, size - 1);
    static CQVRemoteMsgReader reader;  // 16 KiB: kept off the stack
    while (!stream.empty()) {
        const std::size_t taken = ReadOne(reader, stream, piece);
        if (reader.state() != State::Complete) break;
        stream = stream.subspan(taken);
    }
    return 0;
}
