#include "apps/common/bitmap_button.h"

#include <QPainter>

namespace apps {

BitmapButton::BitmapButton(const QPixmap& normal, const QPixmap& pressed, QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_pressed(pressed) {
    resize(m_normal.size());
}

QSize BitmapButton::sizeHint() const { return m_normal.size(); }

void BitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, isDown() ? m_pressed : m_normal);
}

}  // namespace apps
