#include "device/link/frame_auth.h"

#include "device/link/frame_auth_constants.h"

namespace qvlink {
namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

// Sixteen 2-bit groups of `word`, from the top, each replaced by a 3-bit
// code of the table half at `tableBase`, placed `stride` bits apart from
// the top of a (16 * stride)-bit value.
uint64_t ExpandGroups(uint32_t word, std::size_t tableBase, unsigned stride) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 16; ++i) {
        unsigned group = (word >> (30 - 2 * i)) & 3u;
        v |= uint64_t(kFrameAuthCodeTable[tableBase + group]) << (stride * (15 - i));
    }
    return v;
}

uint32_t RotateRight2(uint32_t w) { return (w >> 2) | (w << 30); }

}  // namespace

FrameAuthMode SelectFrameAuthMode(uint32_t chipRev, uint8_t register41) {
    bool halvexA = (chipRev & 0xFFFFFF00u) == 0xAD010A00u;
    return halvexA && (register41 & 0x40) == 0 ? FrameAuthMode::One : FrameAuthMode::Zero;
}

uint32_t FrameAuthRegisterWord(std::span<const uint8_t, 64> registers) {
    uint32_t w = 0;
    for (const ModeOneField& f : kModeOneFields)
        w |= (uint32_t(registers[f.index]) & ((1u << f.bits) - 1)) << f.shift;
    return w;
}

void FrameAuthFold::SeedModeZero(uint32_t seed) {
    mode_ = FrameAuthMode::Zero;
    seed_ = seed;
    initial_ = ExpandGroups(seed ^ kFrameAuthModeZeroConstant, 0, 4);
    Restart();
}

void FrameAuthFold::SeedModeOne(uint32_t registerWord, uint32_t seed) {
    mode_ = FrameAuthMode::One;
    seed_ = seed;
    initial_ = ExpandGroups(registerWord ^ kFrameAuthModeOneConstant, 0, 3);
    Restart();
}

void FrameAuthFold::Fold(std::span<const uint8_t> strip) {
    const std::size_t n = strip.size() < 8 ? strip.size() : 8;
    if (mode_ == FrameAuthMode::Zero) {
        uint64_t word = 0;
        for (std::size_t j = 0; j < n; ++j) word |= uint64_t(strip[j] & 0x77) << (8 * j);
        running_ ^= word;
        return;
    }
    const uint64_t table = ExpandGroups(rotating_, 4, 3);
    rotating_ = RotateRight2(rotating_);
    uint64_t word = 0;
    for (std::size_t j = 0; j < n; ++j) {
        uint64_t six = (strip[j] & 0x07u) | ((strip[j] >> 4) & 0x07u) << 3;
        word |= six << (6 * j);
    }
    running_ = (((running_ ^ word) >> 2) ^ (table << 1)) & kMask48;
}

void FrameAuthFold::EncodeTrailer(std::span<uint8_t, 8> out) const {
    uint64_t v = running_;
    if (mode_ == FrameAuthMode::One) {
        v = 0;
        for (unsigned i = 0; i < 16; ++i) v |= ((running_ >> (3 * i)) & 7u) << (4 * i);
    }
    for (unsigned j = 0; j < 8; ++j) out[j] = uint8_t(v >> (8 * j));
}

uint64_t FrameAuthFold::DecodeTrailer(std::span<const uint8_t, 8> trailer) const {
    uint64_t t = 0;
    for (unsigned j = 0; j < 8; ++j) t |= uint64_t(trailer[j]) << (8 * j);
    if (mode_ == FrameAuthMode::Zero) return t;
    uint64_t v = 0;
    for (unsigned i = 0; i < 16; ++i) v |= ((t >> (4 * i)) & 7u) << (3 * i);
    return v;
}

void CQVFrameAuthentication::SeedFrameAuthentication(uint32_t seed, uint32_t chipRev,
                                                     std::span<const uint8_t, 64> registers) {
    if (SelectFrameAuthMode(chipRev, registers[41]) == FrameAuthMode::One)
        fold_.SeedModeOne(FrameAuthRegisterWord(registers), seed);
    else
        fold_.SeedModeZero(seed);
}

bool CQVFrameAuthentication::CheckFrameTrailer(std::span<const uint8_t, 8> trailer,
                                               uint32_t frameNumber, bool fromSimulator) {
    bool good = fromSimulator || fold_.DecodeTrailer(trailer) == fold_.running();
    if (good) Record(frameNumber);
    fold_.Restart();
    return good;
}

void CQVFrameAuthentication::Record(uint32_t frameNumber) {
    if (frameNumber == 0) return;
    if (!anyRecorded_) {
        anyRecorded_ = true;
        newest_ = frameNumber;
        below_ = 0;
        return;
    }
    const uint32_t ahead = frameNumber - newest_;
    if (ahead == 0) return;
    if (ahead < 0x80000000u) {
        // A newer frame: the old newest moves into the window below it.
        if (ahead > 64) below_ = 0;
        else below_ = (ahead == 64 ? 0 : below_ << ahead) | uint64_t(1) << (ahead - 1);
        newest_ = frameNumber;
        return;
    }
    const uint32_t behind = newest_ - frameNumber;
    if (behind <= 64) below_ |= uint64_t(1) << (behind - 1);
}

bool CQVFrameAuthentication::IsFrameAuthenticated(uint32_t frameNumber) const {
    if (!anyRecorded_ || frameNumber == 0) return false;
    const uint32_t behind = newest_ - frameNumber;
    if (behind == 0) return true;
    return behind <= 64 && (below_ >> (behind - 1)) & 1u;
}

bool CheckCommandGuard(uint32_t value) { return value == kCommandGuard; }
uint32_t CommandGuard() { return kCommandGuard; }

}  // namespace qvlink
