#pragma once
// The enroll-and-identify program's window: the banner across the top and
// one screen below it (the main menu, the database, data capture, identify,
// validate or enroll). It keeps the program's settings, starts the sensor
// library, chooses and opens the sensor, opens the database in the folder
// the program was started from and runs the library in operating mode 2.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "banner_wnd.h"
#include "screen_wnd.h"
#include "transaction_helper.h"
#include "velmora_settings.h"

class QAction;

class CVelmoraFrame : public QMainWindow {
    Q_OBJECT
public:
    enum Screen { kMainMenu = 0, kDatabase, kDataCapture, kIdentify, kValidate, kEnroll };
    enum Command {
        kExit = 40001,
        kSaveImages = 40003,
        kZoom1X = 40004,
        kZoom2X = 40005,
        kZoom4X = 40006,
        kEnableLEDs = 40008,
        kUsersGuide = 40009,
        kEnableSounds = 40010,
        kDelayNone = 40012,
        kDelay1500 = 40013,
        kDelay2500 = 40014,
        kDelay3500 = 40015,
        kSecurityDefault = 40017,
        kSecurityEnhanced = 40018,
        kSecurityMaximum = 40019,
        kSpoofDetect = 40025,
        kAutoRestart = 40026,
        kShowEnroll = 200,
        kShowIdentify = 201,
        kShowValidate = 202,
        kShowDataCapture = 203,
        kShowDatabase = 204,
        kBack = 300,
    };
    static constexpr int kClientWidth = 540, kClientHeight = 424;
    static constexpr char kUnnamed[] = "<Unnamed>";

    // Builds the screen of an index (1 to 5; the main menu is the frame's
    // own): none means that screen cannot be shown.
    using ScreenFactory = std::function<std::unique_ptr<CScreenWnd>(int index, CVelmoraFrame& frame)>;
    static void SetScreenFactory(ScreenFactory factory);
    // The user's guide, in the program's data folder.
    static QString GuidePath();

    CVelmoraFrame();  // loads the settings
    ~CVelmoraFrame() override;

    // The start: the main menu, the library, the sensor (telling the person
    // when none opens), the title, the database, the LEDs, the spoof level
    // and the operating mode. False when the window cannot run.
    bool Create();
    bool ChooseAndOpenSensor();
    void ShowScreen(int index);
    void OnCommand(int id);

    VelmoraSettings& Settings() { return m_settings; }
    CTransactionHelper& Helper() { return *m_helper; }
    int SecurityLevel() const { return m_securityLevel; }
    int CurrentScreenIndex() const { return m_currentScreen; }
    CScreenWnd* CurrentScreen() const { return m_screen; }
    CBannerWnd& Banner() { return *m_banner; }
    const QString& SensorName() const { return m_sensorName; }
    const QString& DatabasePath() const { return m_databasePath; }
    QAction* Action(int id) const;
    // The last image's size, which the screens size their views by.
    QSize LastImageSize() const { return m_lastImage; }
    void SetLastImageSize(QSize size) { m_lastImage = size; }

    // "a.b.c.d" of the library's two version words.
    static QString FormatDllVersion(uint32_t ms, uint32_t ls);
    // QVDataBase.dat in `folder`, with one separator between them.
    static QString DatabasePathIn(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void UpdateChecks();
    void PlaceChildren();

    VelmoraSettings m_settings;
    std::unique_ptr<CTransactionHelper> m_helper;
    int m_securityLevel = 1;
    int m_currentScreen = -1;
    int m_savedOperatingMode = -1;
    bool m_libraryUp = false;
    QString m_sensorName, m_databasePath;
    QSize m_lastImage{96, 96};
    QWidget* m_client;
    CBannerWnd* m_banner = nullptr;
    CScreenWnd* m_screen = nullptr;
    std::map<int, QAction*> m_actions;
};

// The application: the frame, made, started and shown.
class CVelmoraApp {
public:
    bool InitInstance();
    CVelmoraFrame* Frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CVelmoraFrame> m_frame;
};
