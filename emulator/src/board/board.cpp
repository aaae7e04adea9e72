#include "emu/board.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "device/link/frame_pack.h"
#include "emu/analog_response.h"
#include "plat/clock.h"

namespace emu {

namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = state += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Adds the frame's noise to the skin (grey below 255); no skin stays white.
void AddNoise(std::span<const uint8_t> grey, double sigma, uint64_t key, std::vector<uint8_t>& out) {
    out.assign(grey.begin(), grey.end());
    if (sigma <= 0) return;
    uint64_t state = key;
    for (uint8_t& g : out) {
        if (g == 255) continue;
        // Four uniforms summed: close enough to normal, and bounded.
        double u = 0;
        for (int k = 0; k < 4; ++k) u += double(SplitMix(state) >> 11) * 0x1.0p-53;
        const double v = g + sigma * (u - 2.0) * 1.7320508;
        g = uint8_t(std::clamp(std::lround(v), 0L, 254L));
    }
}

// Each pixel of the half-resolution image is the mean of its two by two.
std::vector<uint8_t> Halved(const std::vector<uint8_t>& grey, std::size_t columns) {
    const std::size_t half = columns / 2, rows = grey.size() / columns / 2;
    std::vector<uint8_t> out(half * rows);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < half; ++c) {
            const std::size_t at = 2 * r * columns + 2 * c;
            out[r * half + c] =
                uint8_t((grey[at] + grey[at + 1] + grey[at + columns] + grey[at + columns + 1] + 2) / 4);
        }
    return out;
}

}  // namespace

Board::Board(const BoardFamily& family, BoardOptions options)
    : family_(family), options_(options), source_(MakeRidgePatternSource(1)), chipId_(family.chipId),
      chipType_(family.chipType) {
    regs_ = family_.resetValues;
    const std::size_t pixels = std::size_t(family_.layout.rows) * family_.layout.columns;
    codes_.resize(pixels);
    grey_.resize(pixels);
}

void Board::Write(std::span<const uint8_t> bytes) {
    std::lock_guard guard(lock_);
    if (!powered_) return;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (!(bytes[i] & 0x80) || i + 1 == bytes.size()) {
            // Not the start of a pair: skip one byte to find the next one.
            ++stats_.protocolErrors;
            ++i;
            continue;
        }
        WritePair(bytes[i] & 0x7F, bytes[i + 1]);
        i += 2;
    }
}

void Board::WritePair(uint8_t index, uint8_t value) {
    ++stats_.pairsWritten;
    if (index >= family_.writableRegisters) return;
    if (index >= family_.seedFirstIndex && index < family_.seedFirstIndex + 5) {
        seedPieces_[index - family_.seedFirstIndex] = value;
        if (index == family_.seedFirstIndex + 4) LatchSeed();
        if (!family_.seedRegistersStored) return;
    }
    const uint8_t old = regs_[index];
    regs_[index] = value;
    const uint8_t rising = value & ~old;
    if (index == 0) {
        if (rising & family_.masterResetBit) {
            // The stream is not flushed: the host empties it itself.
            regs_ = family_.resetValues;
            regs_[0] = value;
            ++stats_.masterResets;
        }
        // Frames are built whole at their trigger, so an operation reset
        // has no frame in progress to stop.
        if (rising & family_.opsResetMask) ++stats_.opsResets;
    } else if (index == 1) {
        if (rising & family_.registerBlockBit) SendRegisterSet();
        if (rising & family_.oneShotBit) SendFrame();
    }
}

void Board::LatchSeed() {
    const auto& p = seedPieces_;
    seed_ = uint32_t(p[0] & 0x0F) << 28 | uint32_t(p[1] & 0x7F) << 21 | uint32_t(p[2] & 0x7F) << 14 |
            uint32_t(p[3] & 0x7F) << 7 | uint32_t(p[4] & 0x7F);
    // Mode-1 chips fold with the analog registers as they stand when the
    // seed arrives; writes staged after it do not change the frame's value.
    seedRegisterWord_ = qvlink::FrameAuthRegisterWord(regs_);
}

uint32_t Board::chipRev() const { return ChipRevOf(family_, options_.revision); }

bool Board::DetectTripped() const {
    uint8_t level = options_.fingerLevel;
    const uint8_t resistor = regs_[family_.refResistIndex] & family_.refResistMask;
    if (!finger_ && tripProfile_) return tripProfile_->Trips(resistor, regs_[family_.thresholdIndex]);
    if (!finger_) {
        switch (regs_[family_.refResistIndex] & family_.refResistMask) {
        case 7: level = options_.tripPoint; break;
        case 6: level = uint8_t(options_.tripPoint * 2 / 3); break;
        case 5: level = uint8_t(options_.tripPoint / 3); break;
        default: level = 0; break;
        }
    }
    return regs_[family_.thresholdIndex] <= level;
}

uint8_t Board::ReadBackLocked(uint8_t index) const {
    if (index == family_.detectStatusIndex) return DetectTripped() ? 1 : 0;
    if (index == family_.chipIdIndex) return chipId_;
    if (index == family_.chipTypeIndex) return chipType_;
    if (index == family_.chipRevisionIndex) return options_.revision;
    // The one-shot bit is a trigger, not a setting: it reads back clear, so
    // a host that keeps register 129 as read never raises it by mistake.
    if (index == 1) return regs_[1] & uint8_t(~family_.oneShotBit);
    if (!family_.seedRegistersStored && index >= family_.seedFirstIndex && index < family_.seedFirstIndex + 5)
        return 0;
    for (uint8_t k = 0; k < family_.fixedCount; ++k)
        if (family_.fixed[k].index == index) return family_.fixed[k].value;
    return index < regs_.size() ? regs_[index] : 0;
}

uint8_t Board::ReadBack(uint8_t index) const {
    std::lock_guard guard(lock_);
    return ReadBackLocked(index);
}

void Board::AppendRegisterSet(std::vector<uint8_t>& out) const {
    for (uint8_t i = 0; i < family_.blockPairs; ++i) {
        out.push_back(uint8_t(0x80 | i));
        out.push_back(ReadBackLocked(i));
    }
}

void Board::SendRegisterSet() {
    std::vector<uint8_t> block;
    block.reserve(2 * family_.blockPairs);
    AppendRegisterSet(block);
    Queue(block);
    ++stats_.registerBlocks;
}

// Only a board whose impression was never rendered ahead renders it here.
void Board::PrepareImpression() {
    if (impressionReady_) return;
    const auto& l = family_.layout;
    source_->Render(impression_, l.rows, l.columns, grey_);
    impressionReady_ = true;
    codesReady_ = false;
}

// The analog registers as they stand at the trigger shape this frame's
// codes; the image and the histogram of a frame see the same codes.
void Board::ShapeCodes() {
    const AnalogSettings settings = ReadAnalogSettings(family_.analog, regs_);
    const qvlink::QVFrameLayout& layout = Layout();
    const bool low = &layout != &family_.layout;
    ++frameCount_;
    const std::vector<uint8_t>* grey = &grey_;
    std::vector<uint8_t> coarse;
    if (low) {
        coarse = Halved(grey_, family_.layout.columns);
        grey = &coarse;
    }
    codes_.resize(grey->size());
    if (options_.noise > 0) {
        std::vector<uint8_t> noisy;
        AddNoise(*grey, options_.noise, uint64_t(impression_) << 32 ^ frameCount_, noisy);
        AnalogResponse(family_.analog, settings, layout.pixelBits, material_).Apply(noisy, codes_);
        codesReady_ = false;
        return;
    }
    if (codesReady_ && settings == shapedWith_ && low == shapedLow_) return;
    AnalogResponse(family_.analog, settings, layout.pixelBits, material_).Apply(*grey, codes_);
    shapedWith_ = settings;
    shapedLow_ = low;
    codesReady_ = true;
}

const qvlink::QVFrameLayout& Board::Layout() const {
    if (family_.resolutionBit && (regs_[family_.resolutionIndex] & family_.resolutionBit)) return family_.lowLayout;
    return family_.layout;
}

// The window's histogram, or with `perBand` one for each band from the
// top, each counting its band and every band above it in the window.
void Board::AppendHistogram(std::vector<uint8_t>& out, bool perBand) const {
    const auto& l = Layout();
    const std::size_t binCount = std::size_t(1) << l.pixelBits;
    uint32_t bins[16] = {};
    const int bands = int(l.packetCount());
    const uint8_t packed = regs_[family_.windowTopIndex];
    const int top = family_.packedWindow ? packed & 0x07 : regs_[family_.windowTopIndex];
    const int bottom =
        std::min<int>(family_.packedWindow ? packed >> 3 & 0x07 : regs_[family_.windowBottomIndex], bands - 1);
    const int left = family_.packedWindow ? 0 : regs_[family_.windowLeftIndex] * 4;
    const int right =
        family_.packedWindow ? l.columns - 1 : std::min<int>(regs_[family_.windowRightIndex] * 4 + 3, l.columns - 1);
    auto send = [&] {
        out.push_back(qvlink::kHistogramMarker);
        for (std::size_t k = 0; k < binCount; ++k) {
            const uint32_t v = std::min<uint32_t>(bins[k], 16383);  // two 7-bit halves
            out.push_back(uint8_t(v & 0x7F));
            out.push_back(uint8_t(v >> 7));
        }
    };
    for (int band = top; band <= bottom; ++band) {
        for (int r = band * l.packetRows; r < (band + 1) * l.packetRows; ++r)
            for (int c = left; c <= right; ++c) ++bins[codes_[std::size_t(r) * l.columns + c] & l.codeMask()];
        if (perBand) send();
    }
    if (!perBand || top > bottom) send();
}

void Board::SendFrame() {
    if (!finger_) {
        ++stats_.triggersWithoutFinger;
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    PrepareImpression();
    ShapeCodes();
    std::vector<uint8_t> block;
    const uint8_t mode = regs_[family_.histogramModeIndex];
    const bool histogram =
        family_.histogramModeMask != 0 && (mode & family_.histogramModeMask) == family_.histogramModeMask;
    if (histogram) {
        AppendHistogram(block, family_.multiRowBit && (mode & family_.multiRowBit));
        ++stats_.histogramFrames;
    } else {
        const auto& l = Layout();
        block.reserve(l.packetsEnd() + qvlink::kBandHistogramBytes + 1 + qvlink::kTrailerBytes +
                      2 * family_.blockPairs);
        qvlink::FrameAuthFold fold;
        if (qvlink::SelectFrameAuthMode(chipRev(), regs_[41]) == qvlink::FrameAuthMode::One)
            fold.SeedModeOne(seedRegisterWord_, seed_);
        else
            fold.SeedModeZero(seed_);
        qvlink::PackImagePackets(codes_, l, fold, block);
        if (family_.imageModeMask && (mode & family_.imageModeMask) == family_.combinedImageMode)
            AppendHistogram(block, false);
        const std::size_t endMarker = block.size();
        qvlink::AppendFrameTrailer(fold, block);
        SpoilImage(block, l, endMarker);
        ++stats_.imageFrames;
    }
    AppendRegisterSet(block);
    Queue(std::move(block));
    stats_.frameNanoseconds += uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
    if (holdFrames_ && --holdFrames_ == 0) finger_ = false;
}

void Board::SpoilImage(std::vector<uint8_t>& block, const qvlink::QVFrameLayout& l, std::size_t endMarker) {
    if (badLastMarker_) {
        block[(l.packetCount() - 1) * l.packetBytes()] ^= 0x01;
        badLastMarker_ = false;
    }
    if (badTrailer_) {
        block[endMarker + 1] ^= 0x01;
        badTrailer_ = false;
    }
}

void Board::Queue(std::vector<uint8_t> block) {
    if (silent_) return;
    if (truncateTo_) {
        block.resize(std::min(block.size(), *truncateTo_));
        truncateTo_.reset();
    }
    if (stallMs_) {
        heldUntil_ = plat::tickCount() + stallMs_;
        stallMs_ = 0;
    }
    if (head_ > 0 && head_ * 2 >= stream_.size()) {
        stream_.erase(stream_.begin(), stream_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    stream_.insert(stream_.end(), block.begin(), block.end());
    const std::size_t queued = stream_.size() - head_;
    if (queued > options_.streamLimit) {
        const std::size_t drop = queued - options_.streamLimit;
        head_ += drop;
        stats_.droppedBytes += drop;
    }
}

std::size_t Board::Read(std::span<uint8_t> out) {
    std::lock_guard guard(lock_);
    if (heldUntil_) {
        if (int32_t(plat::tickCount() - *heldUntil_) < 0) return 0;
        heldUntil_.reset();
    }
    const std::size_t n = std::min(out.size(), stream_.size() - head_);
    std::copy_n(stream_.begin() + std::ptrdiff_t(head_), n, out.begin());
    head_ += n;
    if (head_ == stream_.size()) {
        stream_.clear();
        head_ = 0;
    }
    return n;
}

std::size_t Board::queued() const {
    std::lock_guard guard(lock_);
    return stream_.size() - head_;
}

void Board::SetPower(bool on) {
    std::lock_guard guard(lock_);
    if (on == powered_) return;
    powered_ = on;
    stream_.clear();
    head_ = 0;
    heldUntil_.reset();
    if (on) {
        regs_ = family_.resetValues;
        seedPieces_ = {};
    }
}

bool Board::powered() const {
    std::lock_guard guard(lock_);
    return powered_;
}

bool Board::PlaceFinger(uint32_t holdFrames) {
    std::shared_ptr<ImageSource> source;
    uint32_t impression;
    {
        std::lock_guard guard(lock_);
        source = source_;
        impression = impression_ + 1;
    }
    if (!source->BeginTouch(impression)) {
        LiftFinger();
        return false;
    }
    auto grey = Render(*source, impression);
    std::lock_guard guard(lock_);
    finger_ = true;
    holdFrames_ = holdFrames;
    impression_ = impression;
    Install(source, std::move(grey));
    return true;
}

// Rendering an impression may grow a whole finger; it runs off the board's
// lock, so the host's calls never wait for it.
std::vector<uint8_t> Board::Render(ImageSource& source, uint32_t impression) const {
    const auto& l = family_.layout;
    std::vector<uint8_t> grey(std::size_t(l.rows) * l.columns);
    source.Render(impression, l.rows, l.columns, grey);
    // The chip sits in its sensor half a turn round, as the stack's default
    // rotation of 180 degrees expects: it reads the finger upside down, and
    // the stack hands the image out as the finger lies.
    std::reverse(grey.begin(), grey.end());
    return grey;
}

void Board::Install(const std::shared_ptr<ImageSource>& source, std::vector<uint8_t> grey) {
    // A source changed meanwhile renders its own impression.
    if (source != source_) return;
    grey_ = std::move(grey);
    impressionReady_ = true;
    codesReady_ = false;
}

void Board::LiftFinger() {
    std::lock_guard guard(lock_);
    finger_ = false;
    holdFrames_ = 0;
}

std::shared_ptr<ImageSource> Board::imageSource() const {
    std::lock_guard guard(lock_);
    return source_;
}

bool Board::fingerPresent() const {
    std::lock_guard guard(lock_);
    return finger_;
}

void Board::SetImageSource(std::shared_ptr<ImageSource> source) {
    if (!source) return;
    uint32_t impression;
    bool touching;
    {
        std::lock_guard guard(lock_);
        source_ = source;
        impressionReady_ = false;
        impression = impression_;
        touching = finger_;
    }
    // The touch under way goes on with the new source.
    if (touching && !source->BeginTouch(impression)) LiftFinger();
    auto grey = Render(*source, impression);
    std::lock_guard guard(lock_);
    if (impression == impression_) Install(source, std::move(grey));
}

void Board::SetTripPoint(uint8_t level) {
    std::lock_guard guard(lock_);
    options_.tripPoint = level;
}

void Board::SetTripProfile(std::optional<TripProfile> profile) {
    std::lock_guard guard(lock_);
    tripProfile_ = std::move(profile);
}

void Board::SetMaterial(Material material) {
    std::lock_guard guard(lock_);
    material_ = material;
    codesReady_ = false;
}

void Board::SetNoise(double sigma) {
    std::lock_guard guard(lock_);
    options_.noise = std::max(0.0, sigma);
    codesReady_ = false;
}

void Board::ArmFault(StreamFault fault, uint32_t amount) {
    std::lock_guard guard(lock_);
    switch (fault) {
    case StreamFault::BadTrailer: badTrailer_ = true; break;
    case StreamFault::BadLastMarker: badLastMarker_ = true; break;
    case StreamFault::Truncate: truncateTo_ = amount; break;
    case StreamFault::Stall: stallMs_ = amount; break;
    }
}

void Board::ClearStreamFaults() {
    std::lock_guard guard(lock_);
    badTrailer_ = badLastMarker_ = false;
    truncateTo_.reset();
    stallMs_ = 0;
    heldUntil_.reset();
    silent_ = false;
    chipId_ = family_.chipId;
    chipType_ = family_.chipType;
}

void Board::SetSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
    if (!silent) return;
    stream_.clear();
    head_ = 0;
}

void Board::QueueGarbage(std::size_t bytes) {
    std::lock_guard guard(lock_);
    if (!powered_) return;
    std::vector<uint8_t> junk(bytes);
    for (uint8_t& b : junk) b = uint8_t(SplitMix(garbageState_));
    Queue(std::move(junk));
}

void Board::SpontaneousReset() {
    std::lock_guard guard(lock_);
    if (!powered_) return;
    regs_ = family_.resetValues;
    seedPieces_ = {};
}

void Board::SwapChip(uint8_t chipId, uint8_t chipType) {
    std::lock_guard guard(lock_);
    chipId_ = chipId;
    chipType_ = chipType;
}

BoardStats Board::stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

}  // namespace emu
