#include "brevio_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstring>
#include <qdrawutil.h>

#include "apps/common/image_frame.h"
#include "norvik51.h"

namespace brevio {

namespace {

constexpr int kWindowSide = 320;
constexpr int kBlinkMs = 350;
constexpr int kLampBox = 72;
const QColor kGrey(0x7F, 0x7F, 0x7F);
const QColor kLampColours[4] = {QColor(0x00, 0x00, 0x7F), QColor(0xFF, 0xFF, 0x00), QColor(0xFF, 0x00, 0x00),
                                QColor(0x00, 0xFF, 0x00)};

COperationWnd* g_window = nullptr;

// An etched line across the top: grey, then white below it.
void drawEtchedTop(QPainter& p, int width) {
    p.setPen(kGrey);
    p.drawLine(0, 0, width - 1, 0);
    p.setPen(Qt::white);
    p.drawLine(0, 1, width - 1, 1);
}

COperationWnd* Open(QWidget* owner, const QString& title, int* closeFlag, bool enroll) {
    DestroyOperationWindow();
    g_window = new COperationWnd(owner, title, closeFlag, enroll);
    g_window->show();
    return g_window;
}

}  // namespace

int CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

int PreviewSide() {
    uint32_t chip = 0;
    if (QVGetVersionInfo(&chip, nullptr, nullptr, nullptr, nullptr) == QV_LIB_OK && chip >= 0xAC010000u &&
        chip <= 0xAC01FFFFu)
        return 96;
    return 128;
}

CFingerprintPreview::CFingerprintPreview(QWidget* parent, int side)
    : QWidget(parent), m_side(side), m_pixels(std::size_t(side) * side) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFingerprintPreview::SetPreview(const uint8_t* pixels) {
    if (pixels) {
        std::memcpy(m_pixels.data(), pixels, m_pixels.size());
        m_hasImage = true;
        update();
    } else if (m_hasImage) {
        m_hasImage = false;
        update();
    }
}

void CFingerprintPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_hasImage) {
        // An 8-bit image with a grey palette, entry i = (i, i, i).
        static const QList<QRgb> greys = [] {
            QList<QRgb> table(256);
            for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
            return table;
        }();
        QImage image(m_pixels.data(), m_side, m_side, m_side, QImage::Format_Indexed8);
        image.setColorTable(greys);
        p.drawImage(0, 0, image);
    } else {
        p.fillRect(QRect(-1, -1, 132, 132), QColor(0x80, 0x80, 0x00));
    }
}

CStatusLampBar::CStatusLampBar(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kBlinkMs);
    QObject::connect(m_timer, &QTimer::timeout, this, &CStatusLampBar::Blink);
    m_timer->start();
}

void CStatusLampBar::Blink() {
    if (m_lamp > 1) return;
    m_blink = !m_blink;
    update(width() - kLampBox, 0, kLampBox, height());
}

void CStatusLampBar::SetLamp(int index) {
    if (index < 0 || index > 3) return;
    m_lamp = index;
    update();
}

QColor CStatusLampBar::LampColour(int i) const {
    if (i != m_lamp || (m_blink && m_lamp <= 1)) return kGrey;
    return kLampColours[i];
}

void CStatusLampBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int right = width(), bottom = height();
    drawEtchedTop(p, right);
    p.setPen(kGrey);
    p.drawLine(right - kLampBox, bottom - 1, right - kLampBox, 3);
    p.drawLine(right - kLampBox, 3, right - 1, 3);
    p.setPen(Qt::white);
    p.drawLine(right - 1, 3, right - 1, bottom - 1);
    p.drawLine(right - 1, bottom - 1, right - kLampBox, bottom - 1);
    p.setPen(Qt::black);
    p.drawText(QRect(3, 3, right - kLampBox - 6, bottom - 3), Qt::AlignLeft | Qt::AlignTop, m_text);
    for (int i = 0; i < 4; ++i) p.fillRect(QRect(right - 67 + 16 * i, 5, 14, 12), LampColour(i));
}

CProgressPanel::CProgressPanel(QWidget* parent, int touchLimit)
    : QWidget(parent), m_label(new QLabel(this)), m_bar(new QProgressBar(this)) {
    m_bar->setRange(0, 2 * touchLimit);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
}

// A step past the end starts the bar again from its beginning.
void CProgressPanel::Step() {
    const int next = m_bar->value() + 2;
    m_bar->setValue(next > m_bar->maximum() ? m_bar->minimum() : next);
}

void CProgressPanel::Fill() { m_bar->setValue(m_bar->maximum()); }

void CProgressPanel::resizeEvent(QResizeEvent*) {
    const int labelWidth = m_label->sizeHint().width() * !m_label->text().isEmpty();
    m_label->setGeometry(3, 0, labelWidth, height());
    m_bar->setGeometry(labelWidth + 8, 6, width() - labelWidth - 8, height() - 12);
}

void CProgressPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawEtchedTop(p, width());
}

COperationWnd::COperationWnd(QWidget* owner, const QString& title, int* closeFlag, bool enroll)
    : QWidget(owner, Qt::Window), m_closeFlag(closeFlag) {
    setWindowTitle(title);
    setFixedSize(kWindowSide, kWindowSide);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(palette);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kWindowSide / 2, kWindowSide / 2));

    const int side = PreviewSide();
    m_preview = new CFingerprintPreview(this, side);
    m_preview->setGeometry((width() - side) / 3, side == 128 ? 48 : 64, side, side);
    const int caption = CaptionHeight();
    if (enroll) {
        uint32_t least = 0, most = 0;
        const int limit = QVGetEnrollMaxTouch(nullptr, &least, &most) == QV_LIB_OK ? int(most) : 3;
        m_progress = new CProgressPanel(this, limit);
        m_progress->setGeometry(8, 224, width() - 16, caption + 16);
    }
    m_status = new CStatusLampBar(this);
    m_status->setGeometry(0, height() - caption, width(), caption);
}

// The grid, the image's frame and the sunken edge round the upper area.
void COperationWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect grid(9, 9, width() - 17, 207);
    p.setPen(Qt::white);
    for (int x = grid.left(); x < grid.right(); x += 10) p.drawLine(x, grid.top(), x, grid.bottom());
    for (int y = grid.top(); y < grid.bottom(); y += 10) p.drawLine(grid.left(), y, grid.right(), y);
    p.setPen(kGrey);
    for (int x = grid.left() + 9; x < grid.right(); x += 10) p.drawLine(x, grid.top(), x, grid.bottom());
    for (int y = grid.top() + 9; y < grid.bottom(); y += 10) p.drawLine(grid.left(), y, grid.right(), y);
    apps::drawImageFrame(p, m_preview->geometry(), palette());
    qDrawWinPanel(&p, QRect(QPoint(8, 8), QPoint(width() - 8, 216)), palette(), true);
}

void COperationWnd::closeEvent(QCloseEvent* event) {
    if (m_closeFlag) *m_closeFlag = 1;
    QVAbortTransaction();
    event->ignore();
}

COperationWnd* CreateOperationWindow(QWidget* owner, const QString& title, int* closeFlag) {
    return Open(owner, title, closeFlag, false);
}

COperationWnd* CreateEnrollWindow(QWidget* owner, const QString& title, int* closeFlag) {
    return Open(owner, title, closeFlag, true);
}

void DestroyOperationWindow() {
    delete g_window;
    g_window = nullptr;
}

COperationWnd* OperationWindow() { return g_window; }

void BrevioSetPreview(const uint8_t* pixels) {
    if (g_window) g_window->Preview().SetPreview(pixels);
}

void BrevioSetLamp(int index) {
    if (g_window) g_window->StatusBar().SetLamp(index);
}

void BrevioStepProgress() {
    if (g_window && g_window->Progress()) g_window->Progress()->Step();
}

void BrevioFillProgress() {
    if (g_window && g_window->Progress()) g_window->Progress()->Fill();
}

}  // namespace brevio
