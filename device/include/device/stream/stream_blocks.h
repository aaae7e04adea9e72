#pragma once
// The blocks a sensor sends: register sets, histograms and images with a
// register set behind them. A block carries no header; its kind follows from
// its length, and is believed only when its marker bytes and the checksum of
// its register indexes agree.
#include <cstddef>
#include <cstdint>
#include <span>

enum : uint16_t {
    QV_BLOCK_NONE = 0,     // nothing received
    QV_BLOCK_UNKNOWN = 1,  // any other length or content
};

// Where the parts of one kind lie. Offsets are from the start of the block;
// a part a kind lacks has count 0.
struct QVBlockLayout {
    uint16_t kind;
    uint16_t length;
    uint8_t frontHistograms;   // histograms at 0, 33, 66, 99 (or one at 0)
    uint8_t histogramBytes;    // 17 or 33, for every histogram of the kind
    uint8_t packets;           // image packets at k * packetBytes
    uint16_t packetBytes;
    uint16_t histogramAt;      // the one histogram of an image kind, 0 when none
    uint16_t endMarkerAt;      // 0xDF, then the trailer; 0 when no image
    uint16_t registersAt;
    uint8_t registerPairs;

    constexpr bool hasImage() const { return packets != 0; }
    constexpr bool hasHistogram() const { return frontHistograms != 0 || histogramAt != 0; }
};

// The layout of the kind sent with `length` bytes, or null.
const QVBlockLayout* QVBlockLayoutOfLength(std::size_t length);
// The layout of `kind`, or null for 0, 1 and numbers that are no kind.
const QVBlockLayout* QVBlockLayoutOfKind(uint16_t kind);

// True when `pairs` pairs from the start of `bytes` have the index sum of
// registers 0 to pairs - 1 (each index | 0x80). The values are not looked at.
bool QVIsRegisterSet(std::span<const uint8_t> bytes, uint8_t pairs);

// The kind of a received block: QV_BLOCK_NONE when empty, QV_BLOCK_UNKNOWN
// when the length is no kind's or a marker or the checksum disagrees.
uint16_t QVClassifyBlock(std::span<const uint8_t> block);

// Searches a block of no known kind for a register set: from byte
// length - 64 down to 0, the first byte 0x80 that starts a set of 60, 57, 37
// or 32 pairs (tried in that order, and only where the whole set lies in the
// received bytes). The set is moved to the front of `buffer` and `length`
// becomes its size. Returns the set's kind, or QV_BLOCK_UNKNOWN leaving
// everything as it was.
uint16_t QVFindRegisterSet(std::span<uint8_t> buffer, uint16_t& length);
