#include "capture_fingerprint_wnd.h"

#include <QDir>
#include <QPainter>
#include <cstring>

#include "apps/common/grey_bmp.h"
#include "apps/common/prompts.h"
#include "norvik51.h"

namespace {

const QColor kNoImage(0x80, 0x80, 0x00);

}  // namespace

bool CreateDirectoryPath(const QString& path) {
    const std::string native = apps::nativePath(path);
    return !native.empty() && QDir().mkpath(QString::fromStdString(native));
}

CCaptureFingerprintWnd::CCaptureFingerprintWnd(int zoom, QWidget* parent)
    : QWidget(parent), m_zoom(zoom), m_display(kShownCapacity), m_scratch(kShownCapacity) {
    setObjectName("Fingerprint Window");
    resize(128, 128);
}

int CCaptureFingerprintWnd::Scaled(int side) const {
    switch (m_zoom) {
        case 1: return side * 3 / 2;
        case 2: return side * 2;
        case 3: return side * 4;
        default: return side;
    }
}

void CCaptureFingerprintWnd::SetZoom(int zoom) {
    m_zoom = zoom;
    update();
}

bool CCaptureFingerprintWnd::SetImage(const void* imageItem) {
    const bool had = m_hasImage;
    if (!imageItem) {
        m_hasImage = false;
        if (had) update();
        return true;
    }
    int16_t height = 0, width = 0;
    if (QVGetImageXYSizes(imageItem, &height, &width) != QV_LIB_OK || width < 1 || height < 1 ||
        int(width) * height * 16 > kShownCapacity)
        return false;
    // The pixels come from the item itself (of whatever size the event's
    // item is) into a buffer of their own, and each scaling reads one buffer
    // and writes the other.
    if (QVCopyImagePixels(m_scratch.data(), imageItem) != QV_LIB_OK) return false;
    m_width = width;
    m_height = height;
    switch (m_zoom) {
        case 1: QVScaleImageBy1_5(m_scratch.data(), height, width, m_display.data()); break;
        case 2: QVScaleImageBy2(m_scratch.data(), height, width, m_display.data()); break;
        case 3:
            QVScaleImageBy2(m_scratch.data(), height, width, m_display.data());
            std::memcpy(m_scratch.data(), m_display.data(), std::size_t(width) * height * 4);
            QVScaleImageBy2(m_scratch.data(), int16_t(2 * height), int16_t(2 * width), m_display.data());
            break;
        default: std::memcpy(m_display.data(), m_scratch.data(), std::size_t(width) * height); break;
    }
    m_shownWidth = Scaled(width);
    m_shownHeight = Scaled(height);
    m_hasImage = true;
    update();
    return true;
}

QImage CCaptureFingerprintWnd::Shown() const {
    if (!m_hasImage) return {};
    return QImage(m_display.data(), m_shownWidth, m_shownHeight, m_shownWidth, QImage::Format_Grayscale8).copy();
}

bool CCaptureFingerprintWnd::SaveBmp() {
    if (!m_hasImage) return false;
    const std::vector<uint8_t> file = apps::greyBmpFile(m_display.data(), m_shownWidth, m_shownHeight);
    const int slash = std::max(m_savePath.lastIndexOf('\\'), m_savePath.lastIndexOf('/'));
    if (slash > 0) CreateDirectoryPath(m_savePath.left(slash));
    if (apps::writeWholeFile(m_savePath, file)) return true;
    apps::prompts().message(this, "Failed to open the file:\n" + m_savePath, "Pictavo", apps::Buttons::Ok,
                            apps::Icon::Warning);
    return false;
}

void CCaptureFingerprintWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_hasImage) {
        painter.fillRect(rect(), kNoImage);
        return;
    }
    painter.drawImage(0, 0, QImage(m_display.data(), m_shownWidth, m_shownHeight, m_shownWidth,
                                   QImage::Format_Grayscale8));
}
