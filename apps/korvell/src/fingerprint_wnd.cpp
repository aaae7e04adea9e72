#include "korvell/fingerprint_wnd.h"

#include <QPainter>

namespace {

const QColor kNoImage(128, 128, 0);
const QColor kAround(96, 96, 96);

}  // namespace

CFingerprintWnd::CFingerprintWnd(const QString& windowText, QWidget* parent)
    : GreyImageWidget(kPixelCapacity, parent) {
    setWindowTitle(windowText);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CFingerprintWnd::SetImage(const uint8_t* pixels, uint16_t width, uint16_t height) {
    return setImage(pixels, width, height);
}

void CFingerprintWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!hasImage()) {
        painter.fillRect(rect(), kNoImage);
        return;
    }
    if (image().size() == size()) {
        painter.drawImage(0, 0, image());
        return;
    }
    painter.fillRect(rect(), kAround);
    painter.drawImage((width() - image().width()) / 2, (height() - image().height()) / 2, image());
}
