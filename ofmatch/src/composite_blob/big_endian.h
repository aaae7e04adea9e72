#pragma once
// Bounded big-endian cursors over the stored composite template. A write or
// read past the end sets the cursor's failure flag and does nothing more, so
// that a whole section can be written or parsed before one check.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ofm {

class BigEndianWriter {
public:
    BigEndianWriter(uint8_t* bytes, size_t capacity) : bytes_(bytes), capacity_(capacity) {}
    void U8(uint32_t v) {
        if (uint8_t* p = Reserve(1)) p[0] = static_cast<uint8_t>(v);
    }
    void U16(uint32_t v) {
        if (uint8_t* p = Reserve(2)) Put16(p, v);
    }
    void U32(uint32_t v) {
        if (uint8_t* p = Reserve(4)) {
            Put16(p, v >> 16);
            Put16(p + 2, v);
        }
    }
    void Bytes(const uint8_t* source, size_t n) {
        if (uint8_t* p = Reserve(n)) std::memcpy(p, source, n);
    }
    // Room for n bytes at the cursor, or null (and failed) when there is none.
    uint8_t* Reserve(size_t n) {
        if (failed_ || capacity_ - position_ < n) {
            failed_ = true;
            return nullptr;
        }
        uint8_t* p = bytes_ + position_;
        position_ += n;
        return p;
    }
    static void Put16(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
    void Fail() { failed_ = true; }
    bool failed() const { return failed_; }
    size_t position() const { return position_; }
    size_t capacity() const { return capacity_; }
    uint8_t* bytes() const { return bytes_; }
    void Skip(size_t n) { Reserve(n); }

private:
    uint8_t* bytes_;
    size_t capacity_;
    size_t position_ = 0;
    bool failed_ = false;
};

class BigEndianReader {
public:
    BigEndianReader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    uint32_t U8() {
        const uint8_t* p = Take(1);
        return p != nullptr ? p[0] : 0;
    }
    uint32_t U16() {
        const uint8_t* p = Take(2);
        return p != nullptr ? static_cast<uint32_t>(p[0] << 8 | p[1]) : 0;
    }
    uint32_t U32() {
        const uint32_t high = U16();
        return high << 16 | U16();
    }
    // The next n bytes, or null (and failed) when fewer remain.
    const uint8_t* Take(size_t n) {
        if (failed_ || length_ - position_ < n) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* p = bytes_ + position_;
        position_ += n;
        return p;
    }
    void Fail() { failed_ = true; }
    bool failed() const { return failed_; }
    size_t position() const { return position_; }
    size_t remaining() const { return length_ - position_; }
    const uint8_t* here() const { return bytes_ + position_; }

private:
    const uint8_t* bytes_;
    size_t length_;
    size_t position_ = 0;
    bool failed_ = false;
};

// A nibble holds 0..14; 15 stands for none (-1).
constexpr uint32_t kNoneNibble = 15;
inline int16_t NibbleIndex(uint32_t nibble) { return nibble == kNoneNibble ? -1 : static_cast<int16_t>(nibble); }
inline bool FitsNibble(int32_t v) { return v >= -1 && v < static_cast<int32_t>(kNoneNibble); }
inline uint32_t ToNibble(int32_t v) { return v < 0 ? kNoneNibble : static_cast<uint32_t>(v); }
inline uint32_t NibblePair(int32_t high, int32_t low) { return ToNibble(high) << 4 | ToNibble(low); }

}  // namespace ofm
