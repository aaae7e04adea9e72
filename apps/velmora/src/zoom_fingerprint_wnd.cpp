#include "zoom_fingerprint_wnd.h"

#include <QImage>
#include <QPainter>
#include <cstring>

#include "norvik51.h"

namespace {

constexpr std::size_t kBufferBytes = 512 * 512;

}  // namespace

CZoomFingerprintWnd::CZoomFingerprintWnd(int zoom, QWidget* parent)
    : QWidget(parent), m_zoom(zoom), m_display(kBufferBytes), m_work(kBufferBytes) {
    setObjectName("Fingerprint Window");
    resize(128, 128);
}

void CZoomFingerprintWnd::SetImage(const uint8_t* pixels, uint16_t width, uint16_t height) {
    const bool had = m_hasImage;
    if (!pixels) {
        m_hasImage = false;
    } else {
        const std::size_t n = std::size_t(width) * height;
        if (n > kPixelCapacity || n == 0) return;
        if (width != height) m_zoom = k1X;
        std::memcpy(m_display.data(), pixels, n);
        m_hasImage = true;
        m_shownWidth = width;
        m_shownHeight = height;
        if (m_zoom == k2X || m_zoom == k4X) {
            std::memcpy(m_work.data(), m_display.data(), n);
            QVScaleImageBy2(m_work.data(), int16_t(height), int16_t(width), m_display.data());
            m_shownWidth *= 2;
            m_shownHeight *= 2;
        }
        if (m_zoom == k4X) {
            std::memcpy(m_work.data(), m_display.data(), 4 * n);
            QVScaleImageBy2(m_work.data(), int16_t(2 * height), int16_t(2 * width), m_display.data());
            m_shownWidth *= 2;
            m_shownHeight *= 2;
        }
    }
    if (m_hasImage || had) repaint();
}

// Olive without an image; an image of the view's size one to one; any
// other centred on dark grey.
void CZoomFingerprintWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_hasImage) {
        painter.fillRect(rect(), QColor(128, 128, 0));
        return;
    }
    const QImage image(m_display.data(), m_shownWidth, m_shownHeight, m_shownWidth, QImage::Format_Grayscale8);
    if (size() == image.size()) {
        painter.drawImage(0, 0, image);
        return;
    }
    painter.fillRect(rect(), QColor(96, 96, 96));
    painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}
