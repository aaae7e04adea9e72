#include "apps/common/image_frame.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <qdrawutil.h>

namespace apps {

void drawImageFrame(QPainter& painter, const QRect& image, const QPalette& palette) {
    const int cw = std::min(48, std::max(24, image.width() / 8));
    const int ch = std::min(48, std::max(24, image.height() / 8));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(223, 223, 223));
    const QRect plate = image.adjusted(-cw, -ch, cw, ch);
    painter.drawRoundedRect(plate.adjusted(0, 0, -1, -1), cw / 2.0, ch / 2.0);
    painter.fillRect(image.adjusted(-5, -5, 5, 5), Qt::black);
    qDrawWinPanel(&painter, image.adjusted(-10, -10, 10, 10), palette, true);
    painter.restore();
}

}  // namespace apps
