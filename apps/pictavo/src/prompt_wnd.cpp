#include "prompt_wnd.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kTextCapacity = 1023;
constexpr int kMargin = 6;
constexpr int kHighestTop = 24;

}  // namespace

CPromptWnd::CPromptWnd(QColor fill, QColor text, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_textColour(text) {
    setObjectName("Prompt/Message Window");
}

void CPromptWnd::SetText(const QString& text) {
    m_text = text.left(kTextCapacity);
    update();
}

void CPromptWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    const int top = std::min(kHighestTop, (inner.bottom() + 1 - QFontMetrics(font).height()) / 2);
    painter.setPen(m_textColour);
    painter.drawText(QRect(inner.left(), top, inner.width(), inner.bottom() + 1 - top),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
