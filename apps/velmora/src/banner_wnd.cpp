#include "banner_wnd.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "apps/common/shell.h"

CBannerWnd::CBannerWnd(QWidget* parent) : QWidget(parent), m_logo(":/assets/logo102.png") {
    setObjectName("Banner Window");
    setMouseTracking(true);
}

void CBannerWnd::SetTitle(const QString& title) {
    m_title = title.left(255);
    repaint();
}

void CBannerWnd::SetWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    m_web = url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https") ? url : QUrl();
}

void CBannerWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.drawLine(w - 47, 0, w - 47, kHeight - 1);
    painter.setPen(Qt::white);
    painter.drawLine(w - 46, 0, w - 46, kHeight - 2);
    painter.drawPixmap(w - 39, 1, m_logo);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(false);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int x = (w + 1 - metrics.horizontalAdvance(m_title) - kLogoStrip) / 2;
    const int y = (kHeight - metrics.height()) / 2;
    painter.setPen(Qt::black);
    painter.drawText(x, y + metrics.ascent(), m_title);
}

void CBannerWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().x() >= width() - kLogoStrip && m_web.isValid())
        apps::openInShell(m_web);
}

void CBannerWnd::mouseMoveEvent(QMouseEvent* event) {
    setCursor(event->position().x() >= width() - kLogoStrip ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
