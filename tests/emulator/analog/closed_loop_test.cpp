// A small controller after the rules gain control follows on this chip,
// closed over the board: strength moves the dark mode to the darkest code,
// the offset moves the bright mode to the brightest, the references keep
// about 30% in each end bin, and references stuck at a limit for three
// frames step the strength or the offset. From the reset settings and from
// both extremes it must reach a spread histogram in a bounded number of frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "analog_host.h"
#include "emu/image_source.h"

using namespace analogtest;

namespace {

// Strength steps (strength, gain 1, gain 2, drive) and the offsets of the
// coarse adjustment by position.
struct Step { int strength; uint8_t gain1, gain2, drive; };
constexpr Step kStrength[10] = {{1, 0, 0, 0},    {4, 0, 0, 1},    {8, 1, 0, 1},    {16, 2, 0, 1},
                                {32, 3, 0, 1},   {64, 3, 0, 2},   {128, 3, 1, 2},  {256, 3, 1, 3},
                                {512, 3, 2, 3},  {1024, 3, 3, 3}};
constexpr uint8_t kOffsetTable[10] = {0x00, 0x1F, 0x1D, 0x1B, 0x19, 0x17, 0x15, 0x13, 0x11, 0x10};

// Loop gains in hundredths, dead bands and targets of the reset control record.
constexpr int kGainLoop = 30, kGainTarget = 7;
constexpr int kOffsetLoop = 20, kOffsetTarget = 0;
constexpr int kHighLoop = -200, kLowLoop = 300, kRefDeadBand = 1, kTailTarget = 30;

struct Modes { int dark, bright; };
Modes ModesOf(const Histogram& h) {
    int m1 = 0;
    for (int i = 1; i < 8; ++i)
        if (h[i] > h[m1]) m1 = i;
    int m2 = m1 == 0 ? 1 : 0;
    for (int i = 0; i < 8; ++i)
        if (i != m1 && h[i] > h[m2]) m2 = i;
    return {std::max(m1, m2), std::min(m1, m2)};
}

int Share(const Histogram& h, int bin) { return int(analogtest::Share(h, bin, bin)); }

// Both ends hold a real share and both halves of the range are used.
bool WellSpread(const Histogram& h) {
    return analogtest::Share(h, 0, 0) > 5 && analogtest::Share(h, 7, 7) > 5 && analogtest::Share(h, 0, 3) > 20 &&
           analogtest::Share(h, 4, 7) > 20;
}

class Controller {
public:
    Controller(int strengthPosition, uint8_t offset, int refHigh, int refLow)
        : position_(strengthPosition), offset_(offset), high_(refHigh), low_(refLow) {}

    Settings settings() const {
        const Step& s = kStrength[position_];
        return {s.drive, s.gain1, s.gain2, offset_, uint8_t(high_), uint8_t(low_)};
    }

    void Run(const Histogram& h) {
        const Modes modes = ModesOf(h);
        const int oldStrength = kStrength[position_].strength;
        const bool strengthChanged = StepStrength(kGainTarget - modes.dark);
        bool offsetChanged = false;
        const int error = kOffsetTarget - modes.bright;
        if (error != 0) offsetChanged = MoveOffset(kOffsetLoop * error / 100);

        // A reference pinned at a limit for three frames hands the work on.
        top_ = high_ < 29 ? 0 : top_ + 1;
        bottom_ = high_ > 12 ? 0 : bottom_ + 1;
        if (top_ > 2) {
            StepStrength(-1);
            top_ = 0;
        } else if (bottom_ > 2) {
            StepStrength(+1);
            bottom_ = 0;
        }
        lowAtZero_ = low_ == 0 ? lowAtZero_ + 1 : 0;
        lowAtTop_ = low_ >= 20 ? lowAtTop_ + 1 : 0;
        if (lowAtZero_ > 2) {
            MoveOffset(+1);
            lowAtZero_ = 0;
        }
        if (lowAtTop_ > 2) {
            MoveOffset(-1);
            lowAtTop_ = 0;
        }

        if (kStrength[position_].strength != oldStrength) {
            // The chip's output follows the strength: keep the image framed.
            const int ratio = kStrength[position_].strength * 100 / oldStrength;
            high_ = std::clamp(high_ * ratio / 100, 13, 28);
            low_ = std::min(low_ * ratio / 100, 19);
        } else if (!offsetChanged && !strengthChanged) {
            high_ = RefLoop(high_, kHighLoop, kTailTarget - Share(h, 7));
            low_ = RefLoop(low_, kLowLoop, kTailTarget - Share(h, 0));
        }
        high_ = std::max(high_, 1);
        if (low_ >= high_) low_ = high_ - 1;
    }

private:
    bool StepStrength(int error) {
        if (error == 0) return false;
        int step = kGainLoop * error / 100;
        if (step == 0) step = error > 0 ? 1 : -1;
        const int was = position_;
        position_ = std::clamp(position_ + step, 0, 9);
        return position_ != was;
    }
    bool MoveOffset(int steps) {
        if (steps == 0) return false;
        int position = 0;
        for (int i = 0; i < 10; ++i)
            if (kOffsetTable[i] == offset_) position = i;
        const uint8_t was = offset_;
        offset_ = kOffsetTable[std::clamp(position + steps, 1, 9)];
        return offset_ != was;
    }
    int RefLoop(int value, int loopGain, int error) const {
        if (std::abs(error) <= kRefDeadBand) return value;
        return std::clamp(value + std::max(high_ - low_, 8) * (loopGain * error / 100) / 100, 0, 31);
    }

    int position_;
    uint8_t offset_;
    int high_, low_;
    int top_ = 0, bottom_ = 0, lowAtZero_ = 0, lowAtTop_ = 0;
};

constexpr int kFrameBound = 40;

TEST(AnalogClosedLoop, GainControlSpreadsEveryFingerFromAnyStart) {
    struct Start { const char* name; int position; uint8_t offset; int high, low; };
    const Start starts[] = {
        {"reset", 7, 0x00, 20, 12},        // strength 256 as the reset gains give it
        {"white", 0, 0x1F, 31, 30},        // weakest, most null, widest-up references
        {"black", 9, 0x00, 1, 0},          // strongest, no null, lowest references
    };
    const uint32_t fingers[] = {1, 2, 4, 5, 6, 8};
    for (const Start& start : starts) {
        for (uint32_t id : fingers) {
            AnalogHost host(emu::MakeSyntheticFingerSource(id, 250));
            Controller control(start.position, start.offset, start.high, start.low);
            int frames = 0;
            Histogram h{};
            for (; frames < kFrameBound; ++frames) {
                host.Set(control.settings());
                h = host.Frame();
                if (WellSpread(h) && ModesOf(h).dark == 7 && ModesOf(h).bright == 0) break;
                control.Run(h);
            }
            std::string shown;
            for (uint32_t v : h) shown += " " + std::to_string(v);
            EXPECT_LT(frames, kFrameBound) << start.name << " finger " << id << ":" << shown;
        }
    }
}

}  // namespace
