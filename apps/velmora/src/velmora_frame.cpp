#include "velmora_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QUrl>

#include "apps/common/prompts.h"
#include "apps/common/shell.h"
#include "apps/common/sound_player.h"
#include "command_wnd.h"
#include "data_capture_wnd.h"
#include "database_wnd.h"
#include "enroll_wnd.h"
#include "match_wnd.h"
#include "norvik51.h"
#include "velmora/select_sensor_dlg.h"

namespace {

CVelmoraFrame::ScreenFactory& Factory() {
    static CVelmoraFrame::ScreenFactory factory;
    return factory;
}

const char* const kTitles[] = {"Velmora Main Menu", "QV Database", "Data Capture",
                               "Identify User",     "Validate User ID", "Enroll User"};

constexpr int kScreenOfCommand[][2] = {{CVelmoraFrame::kShowEnroll, CVelmoraFrame::kEnroll},
                                       {CVelmoraFrame::kShowIdentify, CVelmoraFrame::kIdentify},
                                       {CVelmoraFrame::kShowValidate, CVelmoraFrame::kValidate},
                                       {CVelmoraFrame::kShowDataCapture, CVelmoraFrame::kDataCapture},
                                       {CVelmoraFrame::kShowDatabase, CVelmoraFrame::kDatabase},
                                       {CVelmoraFrame::kBack, CVelmoraFrame::kMainMenu}};

constexpr uint32_t kDelays[] = {0, 1500, 2500, 3500};
constexpr uint16_t kFarLimits[] = {100, 50, 9};  // security levels 1 to 3, in 1/100 percent

}  // namespace

void CVelmoraFrame::SetScreenFactory(ScreenFactory factory) { Factory() = std::move(factory); }
QString CVelmoraFrame::GuidePath() {
    return QDir::cleanPath(QDir(apps::dataFolder()).absoluteFilePath("velmorahlp.pdf"));
}

QString CVelmoraFrame::FormatDllVersion(uint32_t ms, uint32_t ls) {
    return QString("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

QString CVelmoraFrame::DatabasePathIn(const QString& folder) {
    QString path = folder.isEmpty() ? QString("C:\\") : folder;
    if (!path.endsWith('\\') && !path.endsWith('/')) path += '/';
    return path + "QVDataBase.dat";
}

CVelmoraFrame::CVelmoraFrame() {
    m_settings.Load();
    m_helper = std::make_unique<CTransactionHelper>(m_settings);
    m_helper->SetSaveImages(m_settings.saveImages != 0, m_settings.saveImagesPath);
    setWindowTitle("Velmora by Quorvanel");
    m_client = new QWidget(this);
    m_client->setAttribute(Qt::WA_OpaquePaintEvent);
    m_client->setMinimumSize(kClientWidth, kClientHeight);
    m_client->installEventFilter(this);
    setCentralWidget(m_client);
    BuildMenu();
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

CVelmoraFrame::~CVelmoraFrame() {
    delete m_screen;
    m_screen = nullptr;
    if (m_libraryUp) {
        if (m_savedOperatingMode >= 0) QVSetOperatingMode(uint32_t(m_savedOperatingMode), 0);
        QVClose();
    }
    m_settings.Save();
}

QAction* CVelmoraFrame::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CVelmoraFrame::BuildMenu() {
    auto add = [this](QMenu* menu, int id, const char* text, bool checkable) {
        QAction* action = menu->addAction(text, this, [this, id] { OnCommand(id); });
        action->setCheckable(checkable);
        m_actions[id] = action;
        return action;
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, kExit, "E&xit", false);
    QMenu* options = menuBar()->addMenu("&Options");
    add(options, kSaveImages, "&Save Images", true);
    add(options, kAutoRestart, "&Auto Transaction Restart", true);
    QMenu* zoom = options->addMenu("Data Capture Resolution");
    add(zoom, kZoom1X, "&1X", true);
    add(zoom, kZoom2X, "&2X", true);
    add(zoom, kZoom4X, "&4X", true);
    QMenu* delay = options->addMenu("Match Results Stall Time");
    add(delay, kDelayNone, "None", true);
    add(delay, kDelay1500, "1.5 Seconds", true);
    add(delay, kDelay2500, "2.5 Seconds", true);
    add(delay, kDelay3500, "3.5 Seconds", true);
    QMenu* security = options->addMenu("Match / Security Level");
    add(security, kSecurityDefault, "&Default", true);
    add(security, kSecurityEnhanced, "&Enhanced", true);
    add(security, kSecurityMaximum, "&Maximum", true);
    options->addSeparator();
    add(options, kSpoofDetect, "Enable &Enhanced Image Spoof Detect", true);
    add(options, kEnableLEDs, "Enable &LED Controls", true);
    add(options, kEnableSounds, "E&nable Sounds", true);
    QMenu* help = menuBar()->addMenu("&Help");
    add(help, kUsersGuide, "Velmora &User's Guide", false);
    for (QMenu* menu : {options, zoom, delay, security}) connect(menu, &QMenu::aboutToShow, this, &CVelmoraFrame::UpdateChecks);
    UpdateChecks();
}

// The check marks and what is enabled, from the settings and the screen.
void CVelmoraFrame::UpdateChecks() {
    Action(kSaveImages)->setChecked(m_settings.saveImages != 0);
    Action(kAutoRestart)->setChecked(m_settings.autoTransactionRestart != 0);
    for (int i = 0; i < 3; ++i) {
        QAction* zoom = Action(kZoom1X + i);
        zoom->setChecked(m_settings.dataCaptureRes == uint32_t(i));
        zoom->setEnabled(m_currentScreen == kDataCapture);
    }
    for (int i = 0; i < 4; ++i) Action(kDelayNone + i)->setChecked(m_settings.matchDelayTime == kDelays[i]);
    for (int i = 0; i < 3; ++i) Action(kSecurityDefault + i)->setChecked(m_securityLevel == i + 1);
    Action(kSpoofDetect)->setChecked(m_settings.spoofLevel == 1);
    Action(kEnableLEDs)->setChecked(m_settings.enableLEDs != 0);
    Action(kEnableSounds)->setChecked(m_settings.enableSound != 0);
}

bool CVelmoraFrame::Create() {
    ShowScreen(kMainMenu);
    if (QVInit() != QV_LIB_OK) return false;
    m_libraryUp = true;
    if (!ChooseAndOpenSensor()) {
        apps::prompts().message(nullptr,
                                "Failed to open a Fingerprint Sensor.\nMake sure it is connected to your computer and "
                                "try again.\nExiting...",
                                "Velmora Error!", apps::Buttons::Ok, apps::Icon::Error);
        return false;
    }
    uint32_t ms = 0, ls = 0;
    const QString version =
        QVGetVersionInfo(nullptr, &ms, &ls, nullptr, nullptr) == QV_LIB_OK ? FormatDllVersion(ms, ls) : "<unknown>";
    setWindowTitle("Quorvanel Velmora.  (DLL v" + version + ")  (Sensor " + m_sensorName + ")");

    m_databasePath = DatabasePathIn(QDir::currentPath());
    QVOpenDatabase(m_databasePath.toLocal8Bit().constData(), QV_LIB_ACCESS_SHARED, 100000, nullptr, 0);
    if (m_settings.enableLEDs) QVSetLEDState(0);
    // A stored spoof level is in force from the start, as its check mark says.
    if (m_settings.spoofLevel) QVSetSpoofLevel(m_settings.spoofLevel);
    uint32_t mode = 0;
    if (QVGetOperatingMode(&mode, 0) == QV_LIB_OK && mode != QV_LIB_MODE_ADAPTIVE_TEMPLATES &&
        QVSetOperatingMode(QV_LIB_MODE_ADAPTIVE_TEMPLATES, 0) == QV_LIB_OK)
        m_savedOperatingMode = int(mode);
    UpdateChecks();
    return true;
}

bool CVelmoraFrame::ChooseAndOpenSensor() {
    QStringList names;
    char name[254] = "";
    while (QVGetNextSensorName(name) == QV_LIB_OK) names << QString::fromLocal8Bit(name);
    if (names.isEmpty()) {
        m_sensorName = kUnnamed;
        return QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
    }
    if (QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK) {
        QVCloseSensor();
        names << kUnnamed;
    }
    if (names.size() == 1) {
        m_sensorName = names.front();
    } else {
        CSelectSensorDlg dialog(this);
        m_sensorName = dialog.ChooseFrom(names);
        // Closed without a choice: no sensor was chosen to open.
        if (m_sensorName.isEmpty()) return false;
    }
    if (m_sensorName == kUnnamed) return QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
    return QVOpenSensor(m_sensorName.toLocal8Bit().constData(), QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
}

void CVelmoraFrame::ShowScreen(int index) {
    if (index < kMainMenu || index > kEnroll) return;
    if (!m_banner) {
        m_banner = new CBannerWnd(m_client);
        m_banner->SetWebAddress(m_settings.webAddress);
        m_banner->show();
    }
    std::unique_ptr<CScreenWnd> screen;
    if (index == kMainMenu)
        screen = std::make_unique<CCommandWnd>([this](int id) { OnCommand(id); });
    else if (Factory())
        screen = Factory()(index, *this);
    else if (index == kEnroll)
        screen = std::make_unique<CEnrollWnd>(*this);
    else if (index == kDatabase)
        screen = std::make_unique<CDatabaseWnd>(*this);
    else if (index == kDataCapture)
        screen = std::make_unique<CDataCaptureWnd>(*this, int(m_settings.dataCaptureRes));
    else if (index == kIdentify || index == kValidate)
        screen = std::make_unique<CMatchWnd>(*this, index == kIdentify ? CMatchWnd::kIdentify : CMatchWnd::kValidate);
    if (!screen) return;
    screen->setParent(m_client);
    screen->setGeometry(0, CBannerWnd::kHeight, m_client->width(), m_client->height() - CBannerWnd::kHeight);
    screen->show();
    if (!screen->Start()) return;  // the new screen goes; the old one stays in front
    m_banner->SetTitle(kTitles[index]);
    m_currentScreen = index;
    // The old screen may be the one whose button asked for the switch.
    if (m_screen) m_screen->deleteLater();
    m_screen = screen.release();
    PlaceChildren();
    UpdateChecks();
}

void CVelmoraFrame::OnCommand(int id) {
    for (const auto& [command, screen] : kScreenOfCommand)
        if (command == id) {
            if (id == kShowDataCapture && m_settings.dataCaptureRes == 2) showMaximized();
            ShowScreen(screen);
            return;
        }
    switch (id) {
        case kExit: close(); break;
        case kSaveImages:
            if (m_settings.saveImages) {
                m_settings.saveImages = 0;
            } else {
                const QString folder = apps::prompts().folder(nullptr, "Select a Location to store the images", {});
                if (!folder.isEmpty()) {
                    m_settings.saveImagesPath = folder.left(260);
                    m_settings.saveImages = 1;
                }
            }
            m_helper->SetSaveImages(m_settings.saveImages != 0, m_settings.saveImagesPath);
            break;
        case kAutoRestart: m_settings.autoTransactionRestart = !m_settings.autoTransactionRestart; break;
        case kZoom1X:
        case kZoom2X:
        case kZoom4X: {
            const uint32_t zoom = uint32_t(id - kZoom1X);
            if (zoom == 2 && m_currentScreen == kDataCapture && m_settings.dataCaptureRes != 2) showMaximized();
            m_settings.dataCaptureRes = zoom;
            if (auto* capture = qobject_cast<CDataCaptureWnd*>(m_screen)) capture->SetZoom(int(zoom));
            break;
        }
        case kDelayNone:
        case kDelay1500:
        case kDelay2500:
        case kDelay3500: m_settings.matchDelayTime = kDelays[id - kDelayNone]; break;
        case kSecurityDefault:
        case kSecurityEnhanced:
        case kSecurityMaximum: {
            const int level = id - kSecurityDefault;
            QVMatchParams params{sizeof(QVMatchParams), kFarLimits[level], 0, 1};
            QVSetMatchParams(&params);
            m_securityLevel = level + 1;
            break;
        }
        case kSpoofDetect:
            m_settings.spoofLevel = m_settings.spoofLevel ? 0 : 1;
            QVSetSpoofLevel(m_settings.spoofLevel);
            break;
        case kEnableLEDs: m_settings.enableLEDs = !m_settings.enableLEDs; break;
        case kEnableSounds: m_settings.enableSound = !m_settings.enableSound; break;
        case kUsersGuide: apps::openInShell(QUrl::fromLocalFile(GuidePath())); break;
        default: break;
    }
    UpdateChecks();
}

bool CVelmoraFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) PlaceChildren();
    return QMainWindow::eventFilter(watched, event);
}

void CVelmoraFrame::PlaceChildren() {
    const int w = m_client->width(), h = m_client->height();
    if (m_banner) m_banner->setGeometry(0, 0, w, CBannerWnd::kHeight);
    if (m_screen) m_screen->setGeometry(0, CBannerWnd::kHeight, w, h - CBannerWnd::kHeight);
}

bool CVelmoraApp::InitInstance() {
    m_frame = std::make_unique<CVelmoraFrame>();
    if (!m_frame->Create()) {
        m_frame.reset();
        return false;
    }
    m_frame->show();
    return true;
}
