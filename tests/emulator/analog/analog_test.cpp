#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analog_host.h"
#include "emu/analog_response.h"
#include "emu/image_source.h"

using namespace analogtest;

namespace {

std::string Show(const Histogram& h) {
    std::string s;
    for (uint32_t v : h) s += " " + std::to_string(v);
    return s;
}

std::shared_ptr<emu::ImageSource> Finger(uint32_t id) { return emu::MakeSyntheticFingerSource(id, 250); }

// Fingers that cover the histogram window (the others of 1-8 touch lightly
// and mostly miss it).
constexpr uint32_t kCoveringFingers[] = {1, 2, 4, 5, 6, 8};

TEST(AnalogResponse, ResetSettingsShowATypicalFingerWithBothEndsUsed) {
    for (uint32_t id : kCoveringFingers) {
        AnalogHost host(Finger(id));
        const Histogram h = host.Frame();
        const double white = Share(h, 0, 0), black = Share(h, 7, 7);
        EXPECT_GT(white, 2) << "finger " << id << Show(h);
        EXPECT_GT(black, 2) << "finger " << id << Show(h);
        EXPECT_LT(white, 75) << "finger " << id << Show(h);
        EXPECT_LT(black, 75) << "finger " << id << Show(h);
    }
}

// Strength steps of the chip, weakest first: (gain 1, gain 2, drive).
struct Strength { uint8_t gain1, gain2, drive; };
constexpr Strength kRising[] = {{3, 0, 1}, {3, 0, 2}, {3, 1, 2}, {3, 1, 3}, {3, 2, 3}, {3, 3, 3}};

double Spread(const Histogram& h) {
    double sum = 0, total = 0;
    const double mean = MeanCode(h);
    for (int i = 0; i < 8; ++i) {
        sum += (i - mean) * (i - mean) * h[i];
        total += h[i];
    }
    return total ? std::sqrt(sum / total) : 0.0;
}

TEST(AnalogResponse, MoreGainSpreadsTheHistogramAndLessNarrowsIt) {
    // Over the whole reference range the codes of a finger fan out from the
    // bright end as the strength rises: the dark end fills and every contact
    // pixel darkens, until the finger saturates; the weakest setting gathers
    // the finger into the fewest codes.
    struct Case { uint32_t finger; uint8_t offset; };
    const Case cases[] = {{1, 0}, {1, 31}, {2, 16}, {5, 0}, {6, 31}, {8, 16}};
    for (const Case& c : cases) {
        AnalogHost host(Finger(c.finger));
        Histogram previous{};
        double widest = 0, weakest = 0;
        for (std::size_t k = 0; k < std::size(kRising); ++k) {
            const Strength& s = kRising[k];
            host.Set({s.drive, s.gain1, s.gain2, c.offset, 31, 0});
            const Histogram h = host.Frame();
            const bool saturated = Share(previous, 0, 0) == 100 || Share(previous, 7, 7) == 100;
            if (k > 0) {
                SCOPED_TRACE("finger " + std::to_string(c.finger) + " offset " + std::to_string(c.offset) +
                             " step " + std::to_string(k) + ":" + Show(previous) + " ->" + Show(h));
                EXPECT_GE(Share(h, 7, 7), Share(previous, 7, 7));
                EXPECT_LE(Share(h, 0, 0), Share(previous, 0, 0));
                if (!saturated) {
                    EXPECT_GT(MeanCode(h), MeanCode(previous));
                }
            } else {
                weakest = Spread(h);
            }
            widest = std::max(widest, Spread(h));
            previous = h;
        }
        EXPECT_GT(widest, weakest + 0.5) << "finger " << c.finger << " offset " << int(c.offset);
    }
}

TEST(AnalogResponse, MoreOffsetBrightensTheImage) {
    // The offset table of the coarse adjustment, darkest entry first, after
    // the reset value 0 (no null).
    const uint8_t offsets[] = {0, 16, 17, 19, 21, 23, 25, 27, 29, 31};
    struct Case { uint32_t finger; Strength strength; };
    const Case cases[] = {{1, {3, 2, 2}}, {2, {3, 2, 2}}, {6, {3, 3, 3}}, {8, {3, 2, 3}}};
    for (const Case& c : cases) {
        AnalogHost host(Finger(c.finger));
        double previous = 8;
        for (uint8_t offset : offsets) {
            host.Set({c.strength.drive, c.strength.gain1, c.strength.gain2, offset, 20, 12});
            const double mean = MeanCode(host.Frame());
            EXPECT_LE(mean, previous) << "finger " << c.finger << " offset " << int(offset);
            previous = mean;
        }
        host.Set({c.strength.drive, c.strength.gain1, c.strength.gain2, 0, 20, 12});
        EXPECT_LT(previous + 0.5, MeanCode(host.Frame())) << "finger " << c.finger;
    }
}

TEST(AnalogResponse, ReferencesFrameTheTails) {
    // A lower reference high darkens the dark tail; a higher reference low
    // whitens the bright tail; the two met make a comparator.
    AnalogHost host(Finger(2));
    const Histogram reset = host.Frame();
    host.Write(kRefHigh, 16);
    EXPECT_GT(Share(host.Frame(), 7, 7), Share(reset, 7, 7) + 5);
    host.Write(kRefHigh, 20);
    host.Write(kRefLow, 16);
    EXPECT_GT(Share(host.Frame(), 0, 0), Share(reset, 0, 0) + 5);
    host.Write(kRefHigh, 16);
    const Histogram comparator = host.Frame();
    EXPECT_EQ(Share(comparator, 0, 0) + Share(comparator, 7, 7), 100.0) << Show(comparator);
}

TEST(AnalogResponse, ContactAreaSettingsShowTheSkinDarkOnWhite) {
    // Strength 1024, offset 15, both references 3: every touching pixel is
    // dark and where no skin is the sensor stays white.
    const auto& family = emu::PlessorFamily();
    const emu::AnalogResponse response(family.analog, {3, 3, 3, 15, 3, 3}, 3);
    EXPECT_EQ(response.Code(255), 0);
    for (int grey = 0; grey <= 220; ++grey) EXPECT_EQ(response.Code(uint8_t(grey)), 7) << grey;
}

TEST(AnalogResponse, EveryAnalogFieldWrittenBetweenFramesShapesTheNext) {
    struct Case { const char* field; uint8_t index, value; };
    const Case cases[] = {
        {"drive", kDrive, 0x03},     {"gain 1", kGains, 0x22},      {"gain 2", kGains, 0x33},
        {"offset", kOffset, 0x1F},   {"reference high", kRefHigh, 0x10}, {"reference low", kRefLow, 0x08},
    };
    const auto& reset = emu::PlessorFamily().resetValues;
    for (const Case& c : cases) {
        AnalogHost host(Finger(5));
        const Histogram before = host.Frame();
        const std::vector<uint8_t> image = host.ImageBlock();
        host.Write(c.index, c.value);
        EXPECT_NE(host.Frame(), before) << c.field;
        EXPECT_NE(host.ImageBlock(), image) << c.field;
        host.Write(c.index, reset[c.index]);
        EXPECT_EQ(host.Frame(), before) << c.field;  // same touch, same settings: same codes
        EXPECT_EQ(host.ImageBlock(), image) << c.field;
    }
    // Bits outside the analog fields leave the pixels alone.
    AnalogHost host(Finger(5));
    const Histogram before = host.Frame();
    host.Write(kGains, 0x23 | 0x88);
    host.Write(kOffset, 0x00 | 0xE0);
    EXPECT_EQ(host.Frame(), before);
}

}  // namespace
