#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analog_host.h"
#include "emu/analog_response.h"
#include "emu/fingergen.h"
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
        {"frequency", kFrequency, 0x31}, {"phase", kPhase, 0x40},      {"Z", kZ, 0x03},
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

// Where there is no skin the sensor sees nothing, whatever the settings:
// the source paints it white and every setting keeps white white.
TEST(AnalogResponse, NoSkinStaysNoSkinAtEverySetting) {
    const auto& chain = emu::PlessorFamily().analog;
    const std::pair<uint8_t, uint8_t> references[] = {{20, 12}, {3, 3}, {0, 0}, {31, 0}, {16, 8}};
    int checked = 0;
    for (uint8_t gains : {0x00, 0x03, 0x30, 0x33})
        for (uint8_t drive : {0, 3})
            for (uint8_t offset : {0, 15, 31})
                for (auto [high, low] : references)
                    for (uint8_t frequency : {1, 4, 5})
                        for (uint8_t z : {0, 1})
                            for (auto material : {emu::Material::Skin, emu::Material::Foil}) {
                                const emu::AnalogSettings s{drive, uint8_t(gains & 3), uint8_t(gains >> 4), offset,
                                                            high, low, frequency, chain.bestPhase[frequency], z};
                                EXPECT_EQ(emu::AnalogResponse(chain, s, 3, material).Code(255), 0)
                                    << "gains " << int(gains) << " drive " << int(drive) << " offset " << int(offset)
                                    << " references " << int(high) << "/" << int(low);
                                ++checked;
                            }
    EXPECT_EQ(checked, 4 * 2 * 3 * 5 * 3 * 2 * 2);

    // The generator's background is not skin, whatever grey it has.
    emu::FingerGenerator generator(0x4E52564B);
    const auto imp = generator.impression(6, 1, {96, 96, 250}, emu::Placement::Aimed);
    std::vector<uint8_t> grey(96 * 96);
    Finger(6)->Render(1, 96, 96, grey);
    std::size_t background = 0;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        if (imp.truth.contactMask[i]) continue;
        ++background;
        EXPECT_EQ(grey[i], 255) << "pixel " << i;
    }
    EXPECT_GT(background, 0u);
}

// The foil check's two frames, as the stack sets them: frequency 1 then 5 at
// low strength. Skin shows its ridges in the first and far fewer in the
// second; through a foil the first is almost as white as the second.
TEST(AnalogResponse, FoilKeepsTheFirstFoilFrameAsWhiteAsTheSecond) {
    auto whiteRatio = [](uint32_t finger, bool foil) {
        AnalogHost host(Finger(finger));
        host.board.SetMaterial(foil ? emu::Material::Foil : emu::Material::Skin);
        host.Set({3, 0, 0, 0, 16, 8});
        host.Write(kZ, 0x03);
        host.Write(kFrequency, 0x31);
        host.Write(kPhase, 9);
        const uint32_t first = host.Frame()[0];
        host.Write(kFrequency, 0x35);
        host.Write(kPhase, 46);
        const uint32_t second = host.Frame()[0];
        return second ? first * 100 / second : 100;
    };
    for (uint32_t id : kCoveringFingers) {
        EXPECT_LT(whiteRatio(id, false), 80u) << "finger " << id;
        EXPECT_GE(whiteRatio(id, true), 80u) << "finger " << id;
    }
}

// The signal peaks at the chip's best phase of the frequency and is weakest
// half a turn away; lower frequency codes couple more; Z clear takes a step off.
TEST(AnalogResponse, PhaseFrequencyAndZShapeTheSignal) {
    AnalogHost host(Finger(2));
    host.Set({2, 3, 1, 0, 31, 0});
    const auto& chain = emu::PlessorFamily().analog;
    for (uint8_t frequency : {2, 3, 5}) {
        host.Write(kFrequency, uint8_t(0x30 | frequency));
        double best = -1, worst = 8;
        int bestPhase = -1, worstPhase = -1;
        for (int phase = 0; phase < 128; phase += 4) {
            host.Write(kPhase, uint8_t(phase));
            const double mean = MeanCode(host.Frame());
            if (mean > best) best = mean, bestPhase = phase;
            if (mean < worst) worst = mean, worstPhase = phase;
        }
        const int peak = chain.bestPhase[frequency];
        auto around = [](int a, int b) { return std::min((a - b + 128) % 128, (b - a + 128) % 128); };
        EXPECT_LE(around(bestPhase, peak), 4) << "frequency " << int(frequency);
        EXPECT_LE(around(worstPhase, peak + 64), 4) << "frequency " << int(frequency);
        EXPECT_GT(best, worst + 0.3) << "frequency " << int(frequency);
    }
    host.Write(kPhase, 0);
    double previous = 8;
    for (uint8_t frequency = 1; frequency <= 5; ++frequency) {
        host.Write(kFrequency, uint8_t(0x30 | frequency));
        host.Write(kPhase, chain.bestPhase[frequency]);
        const double mean = MeanCode(host.Frame());
        EXPECT_LT(mean, previous) << "frequency " << int(frequency);
        previous = mean;
    }
    const double zSet = MeanCode(host.Frame());
    host.Write(kZ, 0x03);
    EXPECT_LT(MeanCode(host.Frame()), zSet);
}

// Damp skin fills its valleys (darker, less contrast), dry skin touches
// less everywhere, a light finger loses its weakest contacts; no skin stays
// no skin, and a darker pixel stays at least as dark under every condition.
TEST(AnalogResponse, FingerConditionsShapeTheContact) {
    struct Case {
        const char* what;
        emu::FingerCondition condition;
        bool darker, lighter, lessContrast, losesValleys;
    } cases[] = {
        {"normal", {}, false, false, false, false},
        {"damp", {0.8, 1.0}, true, false, true, false},
        {"dry", {-0.8, 1.0}, false, true, true, false},
        {"light", {0.0, 0.5}, false, true, false, true},
    };
    constexpr double kValley = 0.2, kRidge = 0.9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double valley = emu::ConditionedContact(kValley, c.condition);
        const double ridge = emu::ConditionedContact(kRidge, c.condition);
        EXPECT_EQ(emu::ConditionedContact(0.0, c.condition), 0.0);
        EXPECT_EQ(c.darker, valley > kValley && ridge > kRidge);
        EXPECT_EQ(c.lighter, ridge < kRidge);
        EXPECT_EQ(c.lessContrast, ridge - valley < (kRidge - kValley) * 0.75);
        EXPECT_EQ(c.losesValleys, valley == 0.0);
        double previous = 0;
        for (int grey = 255; grey >= 0; --grey) {
            const double x = emu::ConditionedContact(1.0 - grey / 255.0, c.condition);
            ASSERT_GE(x, previous) << "grey " << grey;
            previous = x;
        }
    }
    // On the board: the same impression, darker when damp.
    AnalogHost plain(Finger(2)), damp(emu::WithCondition(Finger(2), {0.8, 1.0}));
    for (AnalogHost* host : {&plain, &damp}) host->Set({2, 3, 1, 0, 31, 0});
    EXPECT_GT(MeanCode(damp.Frame()), MeanCode(plain.Frame()) + 0.5);
}

}  // namespace
