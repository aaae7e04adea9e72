#include "apps/common/grey_image_widget.h"

#include <cstring>

namespace apps {

GreyImageWidget::GreyImageWidget(int capacity, QWidget* parent) : QWidget(parent), m_capacity(capacity) {}

bool GreyImageWidget::setImage(const uint8_t* pixels, int width, int height) {
    if (width < 1 || height < 1 || int64_t(width) * height > m_capacity) return false;
    if (m_image.width() != width || m_image.height() != height) m_image = QImage(width, height, QImage::Format_Grayscale8);
    if (pixels) {
        for (int y = 0; y < height; ++y) std::memcpy(m_image.scanLine(y), pixels + std::size_t(y) * width, width);
    }
    m_hasImage = pixels != nullptr;
    update();
    return true;
}

}  // namespace apps
