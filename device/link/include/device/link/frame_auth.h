#pragma once
// Frame authentication. Before each frame the host writes a fresh seed into
// the chip; the chip folds every strip it sends into a running value and
// sends that value as the frame trailer; the host folds the same strips and
// compares.
//
// `FrameAuthFold` is the arithmetic both ends share. `CQVFrameAuthentication`
// is the host's state for one sensor: each transport object owns one, so two
// sensors driven by one process never mix their seeds, strips or results.
// Neither class locks; the owner's sensor thread is the only caller.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvlink {

enum class FrameAuthMode : uint8_t { Zero = 0, One = 1 };

// Mode 1 for chip revs 0xAD010A00-0xAD010AFF whose register index 41 has
// bit 6 clear; mode 0 for every other chip.
FrameAuthMode SelectFrameAuthMode(uint32_t chipRev, uint8_t register41);

// The mode-1 word packed from register indexes 8, 9, 10, 12, 16, 17, 18, 21, 22.
uint32_t FrameAuthRegisterWord(std::span<const uint8_t, 64> registers);

class FrameAuthFold {
public:
    // Mode 0: the running value starts from the seed.
    void SeedModeZero(uint32_t seed);
    // Mode 1: the running value starts from the register word; the fold's
    // rotating word is the host seed, so a trailer still changes with every
    // frame's seed.
    void SeedModeOne(uint32_t registerWord, uint32_t seed);

    void Fold(std::span<const uint8_t> strip);

    FrameAuthMode mode() const { return mode_; }
    uint64_t running() const { return running_; }
    uint64_t initial() const { return initial_; }
    void Restart() { running_ = initial_; rotating_ = seed_; }

    // The 8 trailer bytes the chip sends for the current running value.
    void EncodeTrailer(std::span<uint8_t, 8> out) const;
    // The value a received trailer stands for in this mode.
    uint64_t DecodeTrailer(std::span<const uint8_t, 8> trailer) const;

private:
    FrameAuthMode mode_ = FrameAuthMode::Zero;
    uint64_t running_ = 0;
    uint64_t initial_ = 0;
    uint32_t seed_ = 0;
    uint32_t rotating_ = 0;
};

class CQVFrameAuthentication {
public:
    // Called after the seed went into the chip's seed registers, before the
    // frame is triggered. `registers` is the host's image of register
    // indexes 0-63 (the mode-1 word and index 41 come from it).
    void SeedFrameAuthentication(uint32_t seed, uint32_t chipRev,
                                 std::span<const uint8_t, 64> registers);

    void FoldStrip(std::span<const uint8_t> strip) { fold_.Fold(strip); }

    // Compares the trailer with the running value and, when it matches,
    // records `frameNumber` as authenticated. Frames from the capture-file
    // simulator (`fromSimulator`) carry no real trailer and are recorded as
    // they come. Either way the running value returns to the frame's start.
    // Returns whether the frame was recorded.
    bool CheckFrameTrailer(std::span<const uint8_t, 8> trailer, uint32_t frameNumber,
                           bool fromSimulator);

    // True only for a frame that was itself recorded. The newest recorded
    // frame and the 64 numbers below it are remembered; a later good frame
    // never vouches for an earlier one, and frame 0 (no frame) never counts.
    bool IsFrameAuthenticated(uint32_t frameNumber) const;

    FrameAuthMode mode() const { return fold_.mode(); }

private:
    void Record(uint32_t frameNumber);

    FrameAuthFold fold_;
    bool anyRecorded_ = false;
    uint32_t newest_ = 0;
    uint64_t below_ = 0;  // bit k: frame newest_ - 1 - k was recorded
};

// True when `value` equals the command guard.
bool CheckCommandGuard(uint32_t value);
// The guard the API side puts into its raw register requests.
uint32_t CommandGuard();

}  // namespace qvlink
