#include "capture_view.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <vector>

#include "apps/common/prompts.h"
#include "norvik51.h"

namespace {

int g_startPauseMs = 2000;

constexpr int kLeftOfControls[] = {178, 247, 306, 562};
const QColor kFingerFill(0x81, 0xF5, 0xFC), kPromptFill(0xFF, 0xD5, 0xD5), kPromptText(0x00, 0x00, 0xA0);

// The Windows rectangle (left, top, right, bottom) as Qt's.
QRect Rect(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }

void Tell(QWidget* parent, const QString& text) {
    apps::prompts().message(parent, text, "Pictavo", apps::Buttons::Ok, apps::Icon::Warning);
}

// The chip revisions of the 96 x 96 sensors (their low byte left out).
int ImageSideOf(uint32_t chipRevision) {
    const uint32_t chip = chipRevision & 0xFFFFFF00u;
    return chip == 0xAC010A00u || chip == 0xAC010B00u ? 96 : 128;
}

}  // namespace

void CCaptureView::SetStartPauseMs(int ms) { g_startPauseMs = ms; }

int DispatchCaptureEvent(const QVAPIMsg* event, CCaptureFingerprintWnd& image, CPromptWnd& prompt,
                         CPromptWnd& finger) {
    if (!event) return -1;
    switch (event->type) {
        case QV_LIB_MSG_IMAGE_ITEM: image.SetImage(event->data); break;
        case QV_LIB_MSG_FINGER_ON: finger.SetText("Finger Detected"); break;
        case QV_LIB_MSG_FINGER_OFF: finger.SetText("Finger Removed"); break;
        case QV_LIB_MSG_PLACE_FINGER: prompt.SetText("Please place finger on sensor."); break;
        case QV_LIB_MSG_LIFT_AND_REPLACE: prompt.SetText("Lift and replace sensor."); break;
        default: break;
    }
    return event->type;
}

CCaptureView::Layout CCaptureView::LayoutFor(int zoom) {
    const int x0 = kLeftOfControls[zoom >= 0 && zoom <= 3 ? zoom : 0];
    return {Rect(x0 + 1, 16, x0 + 301, 236), Rect(x0 + 2, 17, x0 + 201, 36), Rect(x0 + 202, 17, x0 + 301, 36),
            Rect(x0 + 2, 37, x0 + 299, 136), Rect(x0 + 2, 137, x0 + 299, 235)};
}

CCaptureView::CCaptureView(int zoom, QWidget* parent) : QWidget(parent), m_zoom(zoom) {
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, look.color(QPalette::Base));
    setPalette(look);
    m_start = new QPushButton("Start Image Acquire", this);
    m_start->setObjectName("button23455");
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("button23456");
    m_cancel->setEnabled(false);
    m_finger = new CPromptWnd(kFingerFill, Qt::black, this);
    m_prompt = new CPromptWnd(kPromptFill, kPromptText, this);
    m_image = new CCaptureFingerprintWnd(zoom, this);
    connect(m_start, &QPushButton::clicked, this, &CCaptureView::OnStartAcquire);
    connect(m_cancel, &QPushButton::clicked, this, &CCaptureView::OnCancel);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CCaptureView::OnTimer);

    // Both the status bar and the save write this one path until the person
    // picks another.
    SetOutputPath("C:\\Pictavo Images\\QVImage.bmp");

    if (QVInit() != QV_LIB_OK) {
        Tell(this, "ERROR: QVInit() FAILED...");
    } else {
        m_libraryUp = true;
        if (QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) != QV_LIB_OK) {
            Tell(this, "ERROR: QVOpenSensor() FAILED...");
        } else {
            m_sensorOpen = true;
            // The sensor's chip is known once the library has checked it.
            if (g_startPauseMs > 0) QThread::msleep(g_startPauseMs);
            uint32_t chipRevision = 0;
            if (QVGetVersionInfo(&chipRevision, nullptr, nullptr, nullptr, nullptr) == QV_LIB_OK && chipRevision != 0)
                m_imageSide = ImageSideOf(chipRevision);
        }
    }
    SetZoom(zoom);
}

CCaptureView::~CCaptureView() {
    m_timer.stop();
    if (m_acquiring) QVAbortTransaction();
    delete m_image;
    if (m_sensorOpen) QVCloseSensor();
    if (m_libraryUp) QVClose();
}

void CCaptureView::SetZoom(int zoom) {
    m_zoom = zoom;
    m_image->SetZoom(zoom);
    m_image->setGeometry(0, 0, m_image->Scaled(m_imageSide), m_image->Scaled(m_imageSide));
    ApplyLayout();
    update();
}

void CCaptureView::ApplyLayout() {
    const Layout l = LayoutFor(m_zoom);
    m_start->setGeometry(l.start);
    m_cancel->setGeometry(l.cancel);
    m_finger->setGeometry(l.finger);
    m_prompt->setGeometry(l.prompt);
}

void CCaptureView::SetOutputPath(const QString& path) {
    m_outputPath = path;
    m_image->SetSavePath(path);
    if (m_pathPane) m_pathPane->setText(path);
}

void CCaptureView::SetPathPane(QLabel* pathPane) {
    m_pathPane = pathPane;
    if (m_pathPane) m_pathPane->setText(m_outputPath);
}

void CCaptureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    const QRect outline = LayoutFor(m_zoom).outline;
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
}

void CCaptureView::OnStartAcquire() {
    if (m_acquiring) StopAcquire();
    if (QVBeginAcquireImage(nullptr, nullptr, 0, nullptr) != QV_LIB_OK) {
        apps::prompts().message(this, "Pictavo was not able to initialize image streaming.", "Error",
                                apps::Buttons::Ok, apps::Icon::Warning);
        return;
    }
    m_acquiring = true;
    m_timer.start();
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_image->SetImage(nullptr);
    m_image->update();
}

void CCaptureView::OnCancel() {
    StopAcquire();
    m_finger->Clear();
    m_prompt->Clear();
}

void CCaptureView::StopAcquire() {
    if (m_acquiring) {
        QVAbortTransaction();
        m_acquiring = false;
    }
    m_timer.stop();
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    m_secondImage = false;
}

void CCaptureView::Fail(const QString& text) {
    StopAcquire();
    Tell(this, text);
}

void CCaptureView::OnTimer() {
    if (!m_acquiring) return;
    QVAPIMsg* event = QVGetNextMessage();
    if (!event) return;
    HandleEvent(*event);
    QVReleaseMessage(event);
}

void CCaptureView::HandleEvent(const QVAPIMsg& event) {
    const int type = DispatchCaptureEvent(&event, *m_image, *m_prompt, *m_finger);
    if (type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE) {
        m_finalItem.assign(QVGetImageItemSize(), 0);
        if (QVEndAcquireImage(m_finalItem.data()) != QV_LIB_OK) {
            Fail("An error has occured while trying to acquire the image, reset the computer and try again.");
            return;
        }
        m_image->SetImage(m_finalItem.data());
        m_acquiring = false;
        if (!m_secondImage) {
            m_secondImage = true;
            if (QVBeginAcquireImage(nullptr, nullptr, 0, nullptr) != QV_LIB_OK) {
                Fail("An error has occured while trying to acquire the image, reset the computer and try again.");
                return;
            }
            m_acquiring = true;
            return;
        }
        StopAcquire();
        if (apps::prompts().message(this, "Would you like to save this image to the selected file?", "Pictavo",
                                    apps::Buttons::YesNo, apps::Icon::Question) == apps::Answer::Yes)
            m_image->SaveBmp();
        m_finger->Clear();
        m_prompt->Clear();
    } else if (type == QV_LIB_MSG_TIMEOUT) {
        Fail("Timeout, suitable image could not be acquired, operation will be cancelled.");
        m_finger->Clear();
        m_prompt->Clear();
    }
}
