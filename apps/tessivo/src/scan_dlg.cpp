#include "scan_dlg.h"

#include <QLabel>
#include <QPainter>
#include <vector>

#include "apps/common/dlu.h"
#include "norvik51.h"

QString EventPromptText(int type) {
    switch (type) {
        case QV_LIB_MSG_FINGER_ON: return "Finger detected.";
        case QV_LIB_MSG_FINGER_OFF: return "Finger removed.";
        case QV_LIB_MSG_PLACE_FINGER: return "Please place a finger on the sensor.";
        case QV_LIB_MSG_CORE_NOT_FOUND: return "Unable to find fingerprint core.";
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "Please lift and replace the finger on the sensor.";
        case QV_LIB_MSG_FAKE_FINGER: return "A FAKE finger was detected on the sensor.";
        default: return "Invalid message.";
    }
}

CScanFingerprintWnd::CScanFingerprintWnd(QWidget* parent) : QWidget(parent) {
    resize(m_width + 2 * kBorder, m_height + 2 * kBorder);
}

void CScanFingerprintWnd::SetImage(const void* image) {
    int16_t height = 0, width = 0;
    if (QVGetImageXYSizes(image, &height, &width) != QV_LIB_OK || width < 1 || height < 1) return;
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height));
    if (QVCopyImagePixels(pixels.data(), image) != QV_LIB_OK) return;
    SetPixels(pixels.data(), width, height);
}

void CScanFingerprintWnd::SetPixels(const uint8_t* pixels, int width, int height) {
    if (!pixels || width < 1 || height < 1) return;
    SetSize(width, height);
    m_image = QImage(pixels, width, height, width, QImage::Format_Grayscale8).copy();
    m_hasImage = true;
    update();
}

void CScanFingerprintWnd::Clear() {
    m_hasImage = false;
    update();
}

void CScanFingerprintWnd::SetSize(int width, int height) {
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    resize(width + 2 * kBorder, height + 2 * kBorder);
    Clear();
}

void CScanFingerprintWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.setPen(QPen(Qt::red, kBorder, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const QPoint frame[] = {{r.left(), r.top() + 2},
                            {r.right() - 1, r.top() + 2},
                            {r.right() - 1, r.bottom() - 1},
                            {r.left() + 2, r.bottom() - 1},
                            {r.left() + 2, r.top() + 2}};
    painter.drawPolyline(frame, 5);
    if (m_hasImage)
        painter.drawImage(QPoint(kBorder, kBorder), m_image);
    else
        painter.fillRect(QRect(kBorder, kBorder, m_width, m_height), QColor(0x00, 0x00, 0x7F));
}

CScanDlg::CScanDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Widget);
    setWindowTitle("Scan");
    setObjectName("dialog130");
    auto label = [this](const QString& text, int id, QRect at) {
        auto* l = new QLabel(text, this);
        if (id) l->setObjectName(QString("static%1").arg(id));
        l->setGeometry(at);
        return l;
    };
    label("Width", 0, apps::dlu(7, 7, 24, 8));
    m_width = label("128", 1002, apps::dlu(33, 7, 24, 8));
    label("Height", 0, apps::dlu(60, 7, 24, 8));
    m_height = label("128", 1003, apps::dlu(86, 7, 24, 8));
    m_finger = label("", 1004, apps::dlu(7, 20, 110, 8));
    m_prompt = label("", 1005, apps::dlu(7, 32, 110, 16));
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image = new CScanFingerprintWnd(this);
    m_image->move(m_prompt->geometry().left(), m_prompt->geometry().bottom() + 1 + 5);
    FitImage();
}

// The dialog keeps the image window whole, whatever the image's size.
void CScanDlg::FitImage() {
    const QRect window = m_image->geometry();
    setFixedSize(std::max(apps::dluX(124), window.right() + 1 + 7), window.bottom() + 1 + 7);
}

void CScanDlg::OnApiEvent(int type, const uint8_t* pixels, int width, int height) {
    switch (type) {
        case QV_LIB_MSG_IMAGE_ITEM: ShowPixels(pixels, width, height); break;
        case QV_LIB_MSG_FINGER_ON:
        case QV_LIB_MSG_FINGER_OFF:
            SetFingerText(EventPromptText(type));
            SetPrompt({});
            break;
        case QV_LIB_MSG_PLACE_FINGER:
        case QV_LIB_MSG_FAKE_FINGER: SetPrompt(EventPromptText(type)); break;
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE:
            m_image->Clear();
            SetPrompt(EventPromptText(type));
            break;
        default: break;
    }
}

void CScanDlg::ShowImage(const void* image) {
    int16_t height = 0, width = 0;
    if (QVGetImageXYSizes(image, &height, &width) != QV_LIB_OK) return;
    m_image->SetImage(image);
    m_width->setText(QString::number(width));
    m_height->setText(QString::number(height));
    FitImage();
    update();
}

void CScanDlg::ShowPixels(const uint8_t* pixels, int width, int height) {
    if (!pixels) return;
    m_image->SetPixels(pixels, width, height);
    m_width->setText(QString::number(width));
    m_height->setText(QString::number(height));
    FitImage();
    update();
}

void CScanDlg::SetPrompt(const QString& text) { m_prompt->setText(text); }
void CScanDlg::SetFingerText(const QString& text) { m_finger->setText(text); }
QString CScanDlg::Prompt() const { return m_prompt->text(); }
QString CScanDlg::FingerText() const { return m_finger->text(); }
QString CScanDlg::WidthText() const { return m_width->text(); }
QString CScanDlg::HeightText() const { return m_height->text(); }
