// Taking messages from the byte stream: every header is checked before any
// data is stored, and a message never takes the bytes of the next.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/transport/remote_wire.h"
#include "remote_fixture.h"

namespace {

using remotetest::Message;
using State = CQVRemoteMsgReader::State;

// Feeds `bytes` in pieces of `piece`, as far as the reader takes them;
// returns how many it took.
std::size_t Feed(CQVRemoteMsgReader& reader, const std::vector<uint8_t>& bytes, std::size_t piece) {
    std::size_t at = 0;
    while (at < bytes.size() && reader.state() == State::Incomplete) {
        const std::span<uint8_t> room = reader.Room();
        const std::size_t n = std::min({piece, room.size(), bytes.size() - at});
        std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, room.begin());
        reader.Took(n);
        at += n;
    }
    return at;
}

TEST(RemoteMsgReader, ChecksEveryHeaderAndTakesNoBytesOfTheNextMessage) {
    const std::vector<uint8_t> data91(91, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        State state;
        std::size_t taken;  // bytes the reader asked for
        std::size_t dataBytes;
    };
    const Case cases[] = {
        {"answer with data", Message({6, 6, 0, 91, 91}, data91), State::Complete, 111, 91},
        {"no data", Message({1, 1, 0, 0, 0}), State::Complete, 20, 0},
        {"largest data", Message({6, 6, 0, 16384, 16384}, std::vector<uint8_t>(16384, 1)), State::Complete,
         20 + 16384, 16384},
        {"failed answer keeps its data in step", Message({5, 5, 7, 3, 3}, {1, 2, 3}), State::Complete, 23, 3},
        {"second type differs", Message({6, 7, 0, 4, 4}, {1, 2, 3, 4}), State::Bad, 20, 0},
        {"second length differs", Message({6, 6, 0, 4, 5}, {1, 2, 3, 4, 5}), State::Bad, 20, 0},
        {"length one past the limit", Message({6, 6, 0, 16385, 16385}, std::vector<uint8_t>(16385)), State::Bad, 20,
         0},
        {"huge length", Message({6, 6, 0, 0xFFFFFFFF, 0xFFFFFFFF}, std::vector<uint8_t>(64)), State::Bad, 20, 0},
        {"half a header", std::vector<uint8_t>(10, 6), State::Incomplete, 10, 0},
        {"header without all its data", Message({5, 5, 0, 8, 8}, {1, 2, 3}), State::Incomplete, 23, 0},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(100000)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            CQVRemoteMsgReader reader;
            // The next message follows at once: none of it may be taken.
            std::vector<uint8_t> stream = c.bytes;
            const std::vector<uint8_t> next = Message({2, 2, 0, 0, 0});
            if (c.state == State::Complete) stream.insert(stream.end(), next.begin(), next.end());
            EXPECT_EQ(Feed(reader, stream, piece), c.taken);
            EXPECT_EQ(reader.state(), c.state);
            EXPECT_EQ(reader.data().size(), c.dataBytes);
            if (c.state == State::Complete) {
                EXPECT_TRUE(std::equal(reader.data().begin(), reader.data().end(), c.bytes.begin() + 20));
            }
            if (c.state != State::Incomplete) {
                EXPECT_TRUE(reader.Room().empty());
            }
        }
    }
}

TEST(RemoteMsgReader, StartsAfreshAfterReset) {
    CQVRemoteMsgReader reader;
    Feed(reader, Message({6, 7, 0, 0, 0}), 20);
    ASSERT_EQ(reader.state(), State::Bad);
    reader.Reset();
    EXPECT_EQ(Feed(reader, Message({5, 5, 0, 2, 2}, {0x81, 9}), 3), 22u);
    ASSERT_EQ(reader.state(), State::Complete);
    EXPECT_EQ(reader.header().type, 5u);
    EXPECT_EQ(reader.header().status, 0u);
}

TEST(RemoteMsgEncoding, WritesLittleEndianWordsTwiceAndRefusesOversizeData) {
    std::vector<uint8_t> out(kQVRemoteMaxMessageBytes + 1);
    const uint8_t data[] = {0x81, 0x02};
    ASSERT_EQ(QVEncodeRemoteMsg(0x01020305, 0, data, out), 22u);
    const std::vector<uint8_t> expected = {5, 3, 2, 1, 5, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0x81, 0x02};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));

    const std::vector<uint8_t> largest(kQVRemoteMaxDataBytes), over(kQVRemoteMaxDataBytes + 1);
    EXPECT_EQ(QVEncodeRemoteMsg(6, 0, largest, out), kQVRemoteMaxMessageBytes);
    EXPECT_EQ(QVEncodeRemoteMsg(6, 0, over, out), 0u);
    EXPECT_EQ(QVEncodeRemoteMsg(6, 0, data, std::span<uint8_t>(out).first(21)), 0u);
}

}  // namespace
