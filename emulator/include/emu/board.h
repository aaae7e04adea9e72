#pragma once
// The board core: one emulated sensor chip behind any front-end.
//
// The host writes register pairs {0x80 | index, value}; the board answers
// with a true byte stream of blocks: a register set on each rising edge of
// the register-block bit, one histogram or image frame on each rising edge
// of the one-shot bit while a finger touches (no finger, no bytes), every
// frame authenticated with the seed latched from the seed registers and
// ended by the register set. A short read leaves the rest queued. The
// pixels are the image source's signal passed through the family's analog
// chain with the settings of the moment (emu/analog_response.h).
//
// All members lock; front-ends and the controlling program may call from
// any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/link/frame_auth.h"
#include "emu/analog_response.h"
#include "emu/board_family.h"
#include "emu/image_source.h"
#include "emu/trip_profile.h"

namespace emu {

struct BoardOptions {
    uint8_t revision = 1;
    // Detect comparator: the level a free-running sensor sees with the
    // reference resistor at 7 (6 gives two thirds of it, 5 one third, the
    // other codes none), and the level a finger gives.
    uint8_t tripPoint = 90;
    uint8_t fingerLevel = 120;
    std::size_t streamLimit = 65536;  // queued bytes; the oldest are dropped beyond it
    // Electrical noise, standard deviation in grey levels, on the skin of
    // every frame: frames of one touch differ as a real sensor's do.
    double noise = 0.0;
};

// Faults of the stream, armed by the controlling program; each acts on the
// next block it fits and is then spent.
enum class StreamFault : uint8_t {
    BadTrailer,   // the next image's authentication trailer is wrong
    BadLastMarker,  // the next image's last packet starts with the wrong marker
    Truncate,     // only the first `bytes` of the next block are sent
    Stall,        // the next block is sent `ms` late
};

struct BoardStats {
    uint64_t registerBlocks = 0;
    uint64_t imageFrames = 0;
    uint64_t histogramFrames = 0;
    uint64_t triggersWithoutFinger = 0;
    uint64_t masterResets = 0;
    uint64_t opsResets = 0;
    uint64_t pairsWritten = 0;
    uint64_t protocolErrors = 0;
    uint64_t droppedBytes = 0;
    // The board's own frame time: how long it spent making the frames it
    // sent (rendering, shaping and packing), on the steady clock.
    uint64_t frameNanoseconds = 0;
};

class Board {
public:
    explicit Board(const BoardFamily& family, BoardOptions options = {});

    // Host to board: register pairs. Ignored while the board is off.
    void Write(std::span<const uint8_t> bytes);
    // Board to host: moves up to out.size() queued bytes; returns how many.
    std::size_t Read(std::span<uint8_t> out);
    std::size_t queued() const;

    // Power off empties the stream and loses the registers; power on
    // starts from the reset values.
    void SetPower(bool on);
    bool powered() const;

    // The scripted finger. Each placing is a new impression, rendered before
    // this returns; with `holdFrames` the finger lifts by itself after that
    // many frames. False, and no finger, when the source has nothing left
    // to show.
    bool PlaceFinger(uint32_t holdFrames = 0);
    void LiftFinger();
    bool fingerPresent() const;

    // Renders the current impression with the new source before it returns.
    void SetImageSource(std::shared_ptr<ImageSource> source);
    std::shared_ptr<ImageSource> imageSource() const;
    void SetTripPoint(uint8_t level);
    // Replaces the trip point's comparator for the empty sensor; none goes
    // back to it.
    void SetTripProfile(std::optional<TripProfile> profile);
    void SetNoise(double sigma);
    // What touches the sensor: the finger's skin, or the finger through a foil.
    void SetMaterial(Material material);

    // Stream faults and spontaneous events of the chip.
    void ArmFault(StreamFault fault, uint32_t amount = 0);
    void ClearStreamFaults();
    // A chip that has stopped answering: it takes the host's bytes and sends
    // nothing, through every power cycle, until it is made to answer again
    // (here, or by ClearStreamFaults).
    void SetSilent(bool silent);
    void QueueGarbage(std::size_t bytes);
    // The chip resets by itself: every register back at its reset value.
    void SpontaneousReset();
    // Another chip answers: its identity registers read these values.
    void SwapChip(uint8_t chipId, uint8_t chipType);

    // What a register set would report for `index` now.
    uint8_t ReadBack(uint8_t index) const;
    uint32_t chipRev() const;
    const BoardFamily& family() const { return family_; }
    BoardStats stats() const;

private:
    void WritePair(uint8_t index, uint8_t value);
    void LatchSeed();
    void SendRegisterSet();
    void SendFrame();
    void AppendRegisterSet(std::vector<uint8_t>& out) const;
    // The geometry the resolution register selects now.
    const qvlink::QVFrameLayout& Layout() const;
    void AppendHistogram(std::vector<uint8_t>& out, bool perBand) const;
    void PrepareImpression();
    std::vector<uint8_t> Render(ImageSource& source, uint32_t impression) const;
    void Install(const std::shared_ptr<ImageSource>& source, std::vector<uint8_t> grey);
    void ShapeCodes();
    bool DetectTripped() const;
    uint8_t ReadBackLocked(uint8_t index) const;
    void Queue(std::vector<uint8_t> block);
    void SpoilImage(std::vector<uint8_t>& block, const qvlink::QVFrameLayout& layout, std::size_t endMarker);

    const BoardFamily& family_;
    BoardOptions options_;
    mutable std::mutex lock_;
    bool powered_ = true;
    std::array<uint8_t, 64> regs_{};
    std::array<uint8_t, 5> seedPieces_{};
    uint32_t seed_ = 0;
    uint32_t seedRegisterWord_ = 0;
    std::vector<uint8_t> stream_;
    std::size_t head_ = 0;

    bool finger_ = false;
    uint32_t holdFrames_ = 0;  // 0: until lifted
    uint32_t impression_ = 0;
    bool impressionReady_ = false;
    std::vector<uint8_t> grey_;   // the impression's signal, rendered once per touch
    std::vector<uint8_t> codes_;  // shaped from it by the analog settings
    bool codesReady_ = false;
    AnalogSettings shapedWith_;
    bool shapedLow_ = false;
    std::shared_ptr<ImageSource> source_;
    Material material_ = Material::Skin;
    std::optional<TripProfile> tripProfile_;
    uint64_t frameCount_ = 0;  // every frame's noise is its own
    uint8_t chipId_, chipType_;
    bool badTrailer_ = false, badLastMarker_ = false;
    std::optional<std::size_t> truncateTo_;
    uint32_t stallMs_ = 0;
    bool silent_ = false;
    std::optional<uint32_t> heldUntil_;  // a stalled stream sends nothing before this tick
    uint64_t garbageState_ = 0x9E3779B97F4A7C15ull;
    BoardStats stats_;
};

}  // namespace emu
