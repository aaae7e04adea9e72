#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "vask/graybmp.h"

namespace {

TEST(WriteGrayBmpWithQt, QImageReadsSizeAndPixels) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int w : {96, 128, 5, 37}) {
        const int h = 7;
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
        const std::string path = testsupport::sandboxDir() + "/qt.bmp";
        ASSERT_EQ(WriteGrayBmp(path.c_str(), pixels.data(), w, h), 0);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(path), "BMP")) << w;
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        // The first stored row is shown at the bottom.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) ASSERT_EQ(qGray(image.pixel(c, h - 1 - r)), pixels[r * w + c]) << w << ":" << r << "," << c;
    }
}

}  // namespace
