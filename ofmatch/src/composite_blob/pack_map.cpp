// Orientation maps change slowly from block to block, so each byte is coded
// as its difference from a prediction made of the bytes before it: most
// differences fit one nibble.
#include <cstring>

#include "ofmatch/composite_blob.h"
#include "ofmatch/status.h"

namespace {

constexpr uint32_t kEscapeNibble = 8;
constexpr uint32_t kPadNibble = 1;

uint8_t Wrap(int32_t v) { return static_cast<uint8_t>(v); }
int32_t Signed(uint8_t v) { return static_cast<int8_t>(v); }

// Prediction of map[i] from the bytes before it, in wrapping 8-bit
// arithmetic.
uint8_t Predict(const uint8_t* map, int32_t i, int32_t columns) {
    const int32_t r = i / columns, c = i % columns;
    if (c == 0) {
        uint8_t v = r >= 1 ? map[i - columns] : 0;
        if (v != 0 && r >= 2 && map[i - 2 * columns] != 0) v = Wrap(2 * v - map[i - 2 * columns]);
        return v;
    }
    const uint8_t left = map[i - 1];
    if (left == 0) return 0;
    if (r >= 1 && c != columns - 1) {
        const uint8_t aboveLeft = map[i - columns - 1], above = map[i - columns], aboveRight = map[i - columns + 1];
        if (aboveLeft != 0 && above != 0 && aboveRight != 0) {
            const int32_t slope = Signed(Wrap(above - aboveLeft)) + Signed(Wrap(aboveRight - above));
            return Wrap(left + slope / 2);
        }
    }
    if (c >= 2 && map[i - 2] != 0) return Wrap(2 * left - map[i - 2]);
    return left;
}

bool IsShort(uint8_t residual) { return residual < 8 || residual > 248; }

class NibbleWriter {
public:
    explicit NibbleWriter(uint8_t* out) : out_(out) {}
    void Put(uint32_t nibble) {
        if (high_) {
            out_[bytes_] = static_cast<uint8_t>(nibble << 4);
        } else {
            out_[bytes_++] |= static_cast<uint8_t>(nibble & 0xF);
        }
        high_ = !high_;
    }
    int32_t Finish() {
        if (!high_) Put(kPadNibble);
        return bytes_;
    }

private:
    uint8_t* out_;
    int32_t bytes_ = 0;
    bool high_ = true;
};

class NibbleReader {
public:
    NibbleReader(const uint8_t* in, int32_t length) : in_(in), nibbles_(2 * length) {}
    bool Get(uint32_t* nibble) {
        if (next_ >= nibbles_) return false;
        const uint8_t byte = in_[next_ / 2];
        *nibble = next_ % 2 == 0 ? byte >> 4 : byte & 0xFu;
        ++next_;
        return true;
    }
    // Every byte used, at most the pad nibble of the last left over.
    bool Exhausted() const { return next_ == nibbles_ || next_ + 1 == nibbles_; }

private:
    const uint8_t* in_;
    int32_t nibbles_;
    int32_t next_ = 0;
};

int32_t Pack(const uint8_t* map, uint8_t* out, int32_t size, int32_t columns) {
    int32_t budget = 2 * size;
    for (int32_t i = 0; i < size; ++i) {
        budget -= IsShort(Wrap(map[i] - Predict(map, i, columns))) ? 1 : 3;
        if (budget < 2) {
            std::memcpy(out, map, static_cast<size_t>(size));
            return size;
        }
    }
    NibbleWriter nibbles(out);
    for (int32_t i = 0; i < size; ++i) {
        const uint8_t residual = Wrap(map[i] - Predict(map, i, columns));
        if (IsShort(residual)) {
            nibbles.Put(residual & 0xFu);
        } else {
            nibbles.Put(kEscapeNibble);
            nibbles.Put(residual >> 4);
            nibbles.Put(residual & 0xFu);
        }
    }
    return nibbles.Finish();
}

bool Unpack(const uint8_t* in, int32_t length, uint8_t* map, int32_t size, int32_t columns) {
    NibbleReader nibbles(in, length);
    for (int32_t i = 0; i < size; ++i) {
        uint32_t n = 0, high = 0, low = 0;
        if (!nibbles.Get(&n)) return false;
        int32_t residual;
        if (n == kEscapeNibble) {
            if (!nibbles.Get(&high) || !nibbles.Get(&low)) return false;
            residual = static_cast<int32_t>(high << 4 | low);
        } else {
            residual = n >= 8 ? static_cast<int32_t>(n) - 16 : static_cast<int32_t>(n);
        }
        map[i] = Wrap(Predict(map, i, columns) + residual);
    }
    return nibbles.Exhausted();
}

}  // namespace

int32_t PackOrientationMap(uint8_t* map, MapCursor* cursor, int32_t mode, int32_t rows, int32_t columns) {
    if (map == nullptr || cursor == nullptr || cursor->bytes == nullptr || rows <= 0 || columns <= 0 ||
        cursor->position > cursor->capacity)
        return kOfmFailed;
    const int32_t size = rows * columns;
    const size_t room = cursor->capacity - cursor->position;
    uint8_t* at = cursor->bytes + cursor->position;
    if (mode == 0) {
        // A packed map never takes more bytes than the raw one.
        if (room < static_cast<size_t>(size)) return kOfmFailed;
        const int32_t stored = Pack(map, at, size, columns);
        cursor->position += static_cast<size_t>(stored);
        return stored;
    }
    const int32_t stored = mode;
    if (stored < 0 || stored > size || room < static_cast<size_t>(stored)) return kOfmFailed;
    if (stored == size)
        std::memcpy(map, at, static_cast<size_t>(size));
    else if (!Unpack(at, stored, map, size, columns))
        return kOfmFailed;
    cursor->position += static_cast<size_t>(stored);
    return stored;
}
