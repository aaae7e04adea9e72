#include "main_frame.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "apps/common/prompts.h"
#include "demo_ctl_dlg.h"
#include "norvik51.h"
#include "scan_dlg.h"
#include "velmora/select_sensor_dlg.h"

CMainFrame::CMainFrame() {
    setWindowTitle("Tessivo");
    QMenu* file = menuBar()->addMenu("&File");
    connect(file->addAction("E&xit"), &QAction::triggered, this, &QWidget::close);
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* about = help->addAction("&About Tessivo...");
    about->setObjectName("command57664");
    connect(about, &QAction::triggered, this, &CMainFrame::ShowAbout);
}

CMainFrame::~CMainFrame() {
    if (m_control) m_control->Shutdown();
    // The library closes the sensor with itself, and ends its threads
    // before the dialog they call goes.
    if (m_libraryOpen) QVClose();
    delete m_control;
    m_control = nullptr;
}

bool CMainFrame::OnCreate() {
    if (QVInit() != QV_LIB_OK) return true;
    m_libraryOpen = true;
    if (!ChooseSensor()) {
        apps::prompts().message(this,
                                "Failed to open a Fingerprint Sensor.\nMake sure it is connected to your computer and "
                                "try again.\nExiting...",
                                "Velmora Error!", apps::Buttons::Ok, apps::Icon::Error);
        return false;
    }
    m_view = new CDemoView(this);
    m_view->setObjectName("view");
    setCentralWidget(m_view);
    m_control = new CDemoCtlDlg(m_view);
    m_control->OnInitDialog();
    // The frame as wide as both dialogs side by side, as tall as the
    // control dialog with 5 above and 8 below.
    const int menu = menuBar()->sizeHint().height();
    resize(5 + m_control->ScanDlg().width() + 5 + m_control->width() + 5, menu + m_control->height() + 13);
    PlaceWindows(true);
    return true;
}

int CMainFrame::ChooseSensor() {
    QStringList names;
    char name[254] = "";
    while (QVGetNextSensorName(name) == QV_LIB_OK) names << QString::fromLocal8Bit(name);
    if (!names.isEmpty() && QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK) {
        QVCloseSensor();
        names << kUnnamed;
    }
    if (names.size() == 1) {
        m_sensorName = names.front();
    } else if (names.size() > 1) {
        CSelectSensorDlg dialog(this);
        dialog.setObjectName("dialog135");
        m_sensorName = dialog.ChooseFrom(names, CSelectSensorDlg::Start::NoneSelected);
        // Nothing chosen: an empty name, which the library refuses.
        if (m_sensorName.isEmpty()) return QVOpenSensor("", QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
    } else {
        m_sensorName = kUnnamed;
    }
    if (m_sensorName == kUnnamed) return QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
    return QVOpenSensor(m_sensorName.toLocal8Bit().constData(), QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
}

void CMainFrame::PlaceWindows(bool show) {
    if (!m_control || !m_view) return;
    CScanDlg& scan = m_control->ScanDlg();
    m_control->hide();
    scan.hide();
    const QRect client = m_view->rect();
    m_control->move(client.right() + 1 - m_control->width() - 5, client.top() + 5);
    scan.move(client.left() + 5, client.top() + 5);
    if (show) {
        scan.show();
        m_control->show();
        m_control->setFocus();
    }
    m_control->UpdateControls();
}

void CMainFrame::ShowAbout() {
    apps::prompts().message(this, "Tessivo Version 1.0", "About Tessivo", apps::Buttons::Ok, apps::Icon::Information);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceWindows(true);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_control) m_control->Shutdown();
    event->accept();
}
