#include "velmora/callout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWidget>
#include <cmath>

namespace {

constexpr int kTextCapacity = 259;
constexpr int kStartWidth = 60;
constexpr int kCorner = 20;
const QColor kYellow(255, 255, 160);

QFont BalloonFont(int height) {
    QFont font;
    font.setPixelSize(height);
    font.setWeight(QFont::Light);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

class BalloonWidget;

}  // namespace

struct CallOutState {
    QWidget* parent = nullptr;
    QPoint anchor;
    bool shown = false;
    QString text;
    int shape = 2, size = 100, angle = 65;
    int proportionWidth = 5, proportionHeight = 4, fontHeight = 17;
    struct {
        bool shape = false, size = false, angle = false, point = false;
        int shapeValue = 0, sizeValue = 0, angleValue = 0;
        QPoint pointValue;
    } pending;
    bool layoutValid = false;
    CallOutLayout layout;
    BalloonWidget* widget = nullptr;
};

namespace {

CallOutState* g_balloon = nullptr;

class BalloonWidget final : public QWidget {
public:
    BalloonWidget(CallOutState& state, QWidget* parent) : QWidget(parent), m_state(state) {
        setObjectName("QVCallOutEventWnd");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Places and shapes the widget over the parent and shows or hides it.
    void Refresh() {
        const CallOutLayout& l = m_state.layout;
        setGeometry(QRect(l.origin, l.size));
        setMask(MaskOf(l));
        if (m_state.shown && m_state.layoutValid) {
            raise();
            show();
            update();
        } else {
            hide();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const CallOutLayout& l = m_state.layout;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        p.drawRoundedRect(l.box.translated(2, 2), kCorner / 2, kCorner / 2);
        p.drawPolygon(QPolygon({l.base1 + QPoint(2, 2), l.tip + QPoint(2, 2), l.base2 + QPoint(2, 2)}));
        p.setBrush(kYellow);
        p.drawRoundedRect(l.box, kCorner / 2, kCorner / 2);
        p.drawPolygon(QPolygon({l.base1, l.tip, l.base2}));
        // The pointer's base meets the box without a line across it.
        p.setPen(kYellow);
        p.drawLine(l.base1, l.base2);
        p.setFont(BalloonFont(m_state.fontHeight));
        p.setPen(Qt::black);
        p.drawText(l.text, Qt::AlignCenter | Qt::TextWordWrap, m_state.text);
    }

private:
    static QRegion MaskOf(const CallOutLayout& l) {
        QRegion region;
        for (const QPoint shift : {QPoint(0, 0), QPoint(2, 2)}) {
            QPainterPath box;
            box.addRoundedRect(QRectF(l.box.translated(shift).adjusted(0, 0, 1, 1)), kCorner / 2, kCorner / 2);
            region += QRegion(box.toFillPolygon().toPolygon());
            region += QRegion(QPolygon({l.base1 + shift, l.tip + shift, l.base2 + shift}));
        }
        return region;
    }

    CallOutState& m_state;
};

QSize ParentSize(const CallOutState& s) { return s.parent ? s.parent->size() : QSize(); }

}  // namespace

int CallOutQuadrant(int a) {
    if (a < 45) return 1;
    if (a < 135) return 2;
    if (a <= 214) return 3;
    if (a < 315) return 4;
    return 1;
}

void MeasureCallOutText(const QString& text, int proportionWidth, int proportionHeight, int fontHeight,
                        QSize* textSize, QSize* boxSize) {
    int width = kStartWidth;
    int height = kStartWidth * proportionHeight / proportionWidth;
    QSize measured(width, height);
    if (!text.isEmpty()) {
        const QFontMetrics metrics(BalloonFont(fontHeight));
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        QRect r = metrics.boundingRect(QRect(0, 0, width, height), flags, text);
        while (r.height() > height) {
            width = width * 110 / 100;
            height = width * proportionHeight / proportionWidth;
            r = metrics.boundingRect(QRect(0, 0, width, height), flags, text);
        }
        measured = r.size();
    }
    *textSize = measured;
    *boxSize = measured + QSize(10, 10);
}

CallOutLayout LayoutCallOutBox(int angle, int shape, int size, QSize textSize, QPoint anchor) {
    CallOutLayout l;
    const int q = CallOutQuadrant(angle);
    const int tw = textSize.width(), th = textSize.height();
    const int bw = tw + 10, bh = th + 10;
    const int c = shape == 1 ? size : bh * 60 / 100;
    const double r = angle * 6.28 / 360;
    int dx = int(c * std::cos(r)), dy = int(c * std::sin(r));
    if (q == 1 || q == 3)
        dx += dx < 0 ? -(bw / 2) : bw / 2;
    else
        dy += dy < 0 ? -(bh / 2) : bh / 2;
    int W, H;
    if (q == 1 || q == 3) {
        W = std::abs(dx) + bw / 2 + 3;
        H = 2 * (std::abs(dy) + bh / 2) + 3;
    } else {
        W = 2 * (std::abs(dx) + bw / 2) + 3;
        H = std::abs(dy) + bh / 2 + 3;
    }
    const int m = (W - 3) / 2 - bw / 2;
    int left = 0, top = 0;
    switch (q) {
        case 1: left = dx - bw / 2, top = (H - 3) / 2 - bh / 2 - dy; break;
        case 2: left = m + dx, top = 0; break;
        case 3: left = 0, top = (H - 3) / 2 - bh / 2 - dy; break;
        default: left = m + dx, top = H - 3 - bh; break;
    }
    l.size = QSize(W, H);
    l.box = QRect(left, top, bw, bh);  // right edge left + bw, bottom edge top + bh
    l.text = QRect(left + (bw - tw) / 2, top + (bh - th) / 2, tw, th);
    const int boxH = bh, boxW = bw;
    const int chh = (boxH - boxH * 22 / 100) / 2, cww = (boxW - boxW * 20 / 100) / 2;
    const int boxLeft = left, boxTop = top, boxRight = left + bw, boxBottom = top + bh;
    switch (q) {
        case 1:
            l.base1 = {boxLeft, boxTop + chh}, l.base2 = {boxLeft, boxBottom - chh}, l.tip = {0, (H - 2) / 2};
            break;
        case 3:
            l.base1 = {boxRight, boxTop + chh}, l.base2 = {boxRight, boxBottom - chh}, l.tip = {W - 2, (H - 2) / 2};
            break;
        case 2:
            l.base1 = {boxLeft + cww, boxBottom}, l.base2 = {boxRight - cww, boxBottom}, l.tip = {(W - 2) / 2, H - 2};
            break;
        default:
            l.base1 = {boxLeft + cww, boxTop}, l.base2 = {boxRight - cww, boxTop}, l.tip = {(W - 2) / 2, 0};
            break;
    }
    l.origin = anchor - l.tip;
    return l;
}

CallOutState* CreateCallOut(QWidget* parent, const QPoint* anchor, int proportionWidth, int proportionHeight,
                            int fontHeight) {
    if (!parent || g_balloon) return nullptr;
    auto* s = new CallOutState;
    s->parent = parent;
    s->anchor = anchor ? *anchor : QPoint(parent->width() / 2, parent->height() / 2);
    if (proportionWidth > 0) s->proportionWidth = proportionWidth;
    if (proportionHeight > 0) s->proportionHeight = proportionHeight;
    if (fontHeight > 0) s->fontHeight = fontHeight;
    s->widget = new BalloonWidget(*s, parent);
    g_balloon = s;
    return s;
}

void DestroyCallOut(CallOutState* s) {
    if (!s) return;
    delete s->widget;
    if (g_balloon == s) g_balloon = nullptr;
    delete s;
}

void UpdateCallOut(CallOutState* s) {
    if (!s) return;
    s->layoutValid = false;
    if (s->pending.shape) s->shape = s->pending.shapeValue;
    if (s->pending.size) s->size = s->pending.sizeValue;
    if (s->pending.angle) s->angle = s->pending.angleValue;
    if (s->pending.point) s->anchor = s->pending.pointValue;
    s->pending.shape = s->pending.size = s->pending.angle = s->pending.point = false;
    QSize textSize, boxSize;
    MeasureCallOutText(s->text, s->proportionWidth, s->proportionHeight, s->fontHeight, &textSize, &boxSize);
    s->layout = LayoutCallOutBox(s->angle, s->shape, s->size, textSize, s->anchor);
    s->layoutValid = true;
    s->widget->Refresh();
}

void ShowCallOut(CallOutState* s, bool show) {
    if (!s) return;
    s->shown = show;
    s->widget->Refresh();
}

void SetCallOutText(CallOutState* s, const QString* text, bool show) {
    if (!s) return;
    if (text) {
        s->text = text->left(kTextCapacity);
        UpdateCallOut(s);
    }
    ShowCallOut(s, show);
}

void SetCallOutPoint(CallOutState* s, QPoint point, bool apply) {
    if (!s) return;
    s->pending.point = true;
    s->pending.pointValue = point;
    if (apply) UpdateCallOut(s);
}

void SetCallOutAngle(CallOutState* s, int degrees, bool apply) {
    if (!s) return;
    s->pending.angle = true;
    s->pending.angleValue = degrees >= 360 ? degrees % 360 : degrees;
    if (apply) UpdateCallOut(s);
}

void SetCallOutSize(CallOutState* s, int pixels, bool apply) {
    if (!s) return;
    pixels = std::max(pixels, 10);
    pixels = std::min(pixels, std::max(10, ParentSize(*s).width() / 2));
    s->pending.size = true;
    s->pending.sizeValue = pixels;
    if (apply && s->shape == 1) UpdateCallOut(s);
}

void SetCallOutShape(CallOutState* s, int shape, bool apply) {
    if (!s || (shape != 1 && shape != 2)) return;
    s->pending.shape = true;
    s->pending.shapeValue = shape;
    if (apply) UpdateCallOut(s);
}

bool CallOutShown(const CallOutState* s) { return s && s->shown; }
QString CallOutText(const CallOutState* s) { return s ? s->text : QString(); }
const CallOutLayout& CallOutGeometry(const CallOutState* s) {
    static const CallOutLayout none;
    return s ? s->layout : none;
}
QWidget* CallOutWidget(const CallOutState* s) { return s ? s->widget : nullptr; }
