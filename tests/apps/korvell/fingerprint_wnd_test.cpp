// The fingerprint window: what it shows for each window and image size,
// drawn pixel for pixel, and the image it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "gui_support.h"
#include "korvell/fingerprint_wnd.h"

namespace {

using guitest::App;

std::vector<uint8_t> Pattern(int width, int height) {
    std::vector<uint8_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[std::size_t(y) * width + x] = uint8_t(x + 2 * y);
    return pixels;
}

QColor Grey(int value) { return QColor(value & 0xFF, value & 0xFF, value & 0xFF); }

TEST(KorvellFingerprintWnd, ShowsTheImageOnePixelForOneAndTheFillAroundIt) {
    App();
    const QColor noImage(128, 128, 0), around(96, 96, 96);
    struct Probe {
        QPoint at;
        QColor colour;
    };
    struct Row {
        const char* name;
        QSize window;
        int image;  // width and height; 0: none given
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"no image yet", {96, 96}, 0, {{{0, 0}, noImage}, {{48, 48}, noImage}, {{95, 95}, noImage}}},
        {"the window's size", {96, 96}, 96, {{{0, 0}, Grey(0)}, {{95, 0}, Grey(95)}, {{10, 20}, Grey(50)},
                                             {{95, 95}, Grey(95 + 190)}}},
        {"a larger window", {128, 128}, 96, {{{0, 0}, around}, {{15, 15}, around}, {{16, 16}, Grey(0)},
                                             {{111, 111}, Grey(95 + 190)}, {{112, 112}, around},
                                             {{127, 0}, around}}},
        {"a smaller window", {64, 48}, 96, {{{0, 0}, Grey(16 + 2 * 24)}, {{63, 47}, Grey(79 + 2 * 71)}}},
        {"128 pixels", {128, 128}, 128, {{{0, 0}, Grey(0)}, {{127, 127}, Grey(127 + 254)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CFingerprintWnd window("Quorvanel Fingerprint Window (Wizard)");
        window.resize(row.window);
        if (row.image) {
            const auto pixels = Pattern(row.image, row.image);
            ASSERT_TRUE(window.SetImage(pixels.data(), row.image, row.image));
        }
        const QImage grab = guitest::SaveGrab(window, QString("fingerprint_%1x%2_image_%3")
                                                          .arg(row.window.width())
                                                          .arg(row.window.height())
                                                          .arg(row.image));
        for (const Probe& probe : row.probes)
            EXPECT_EQ(grab.pixelColor(probe.at), probe.colour) << probe.at.x() << "," << probe.at.y();
    }
}

TEST(KorvellFingerprintWnd, AClearedImageGoesBackToTheEmptyFillAndANewSizeIsTaken) {
    App();
    CFingerprintWnd window("Quorvanel Fingerprint Window (Wizard)");
    window.resize(128, 128);
    auto pixels = Pattern(128, 128);
    ASSERT_TRUE(window.SetImage(pixels.data(), 128, 128));
    EXPECT_EQ(window.ImageSize(), 16384);
    std::fill(pixels.begin(), pixels.end(), 0);  // the window keeps its own copy
    EXPECT_EQ(window.grab().toImage().pixelColor(127, 0), Grey(127));
    ASSERT_TRUE(window.SetImage(nullptr, 128, 128));
    EXPECT_FALSE(window.hasImage());
    EXPECT_EQ(window.grab().toImage().pixelColor(64, 64), QColor(128, 128, 0));
    const auto small = Pattern(96, 96);
    ASSERT_TRUE(window.SetImage(small.data(), 96, 96));
    EXPECT_EQ(window.ImageSize(), 9216);
    EXPECT_EQ(window.grab().toImage().pixelColor(16, 16), Grey(0));
}

// More than the window's 16384 pixels is refused, and the image stays.
TEST(KorvellFingerprintWnd, AnImageLargerThanItsBufferIsRefused) {
    App();
    CFingerprintWnd window("Quorvanel Fingerprint Window (Wizard)");
    window.resize(96, 96);
    const auto pixels = Pattern(96, 96);
    ASSERT_TRUE(window.SetImage(pixels.data(), 96, 96));
    const auto big = Pattern(129, 128);
    for (const QSize size : {QSize(129, 128), QSize(128, 129), QSize(256, 256), QSize(0, 96), QSize(96, 0)}) {
        EXPECT_FALSE(window.SetImage(big.data(), uint16_t(size.width()), uint16_t(size.height())))
            << size.width() << "x" << size.height();
    }
    EXPECT_EQ(window.ImageSize(), 9216);
    EXPECT_EQ(window.grab().toImage().pixelColor(95, 95), Grey(95 + 190));
}

}  // namespace
