// The program's frame on emulated boards: which sensor it opens and when it
// asks, its title, its settings kept in the registry, the menu's commands
// and check marks, the screen switch, the banner and the main menu screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "apps/common/bitmap_button.h"
#include "apps/common/modal_script.h"
#include "command_wnd.h"
#include "emu/board_host.h"
#include "emu/finger_material.h"
#include "gui_support.h"
#include "testsupport/sandbox.h"
#include "norvik51.h"
#include "norvik51.hpp"
#include "plat/registry.h"
#include "velmora/select_sensor_dlg.h"
#include "velmora_frame.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;

// Catches what the program hands the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Names the next unnamed USB sensor, as the set-up program does.
void NameNextSensor(const char* name) {
    norvik51::CQVServicesMgr manager;
    ASSERT_EQ(manager.QVCreate(), QV_LIB_OK);
    QVOpenSensorRequest request{};
    ASSERT_EQ(manager.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
    QVSensorParams params{};
    for (int i = 0; name[i]; ++i) params.friendlyName[i] = uint16_t(name[i]);
    ASSERT_EQ(manager.QVStoreSensorParams(&params), QV_LIB_OK);
    EXPECT_EQ(manager.QVClose(), QV_LIB_OK);
}

plat::RegKey SettingsKey() {
    plat::RegKey key;
    EXPECT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, VelmoraSettings::kKey, key), plat::RegResult::Ok);
    return key;
}

std::optional<uint32_t> StoredDword(const char16_t* name) {
    plat::RegValue value;
    if (SettingsKey().queryValue(name, value) != plat::RegResult::Ok || value.data.size() != 4) return std::nullopt;
    uint32_t v = 0;
    std::memcpy(&v, value.data.data(), 4);
    return v;
}

void StoreDword(const char16_t* name, uint32_t v) {
    ASSERT_EQ(SettingsKey().setValue(name, plat::RegType::Dword, &v, sizeof v), plat::RegResult::Ok);
}

QString LibraryVersion() {
    uint32_t ms = 0, ls = 0;
    EXPECT_EQ(QVInit(), QV_LIB_OK);
    EXPECT_EQ(QVGetVersionInfo(nullptr, &ms, &ls, nullptr, nullptr), QV_LIB_OK);
    EXPECT_EQ(QVClose(), QV_LIB_OK);
    return CVelmoraFrame::FormatDllVersion(ms, ls);
}

class Velmora : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        setenv("NORVIK_APP_DATA_DIR", VELMORA_DATA_DIR, 1);
        // The program opens its database in the folder it starts in.
        QDir::setCurrent(QString::fromStdString(testsupport::sandboxDir()));
    }
    void TearDown() override {
        frame.reset();
        CVelmoraFrame::SetScreenFactory(nullptr);
        apps::setPrompts(nullptr);
    }
    void AddBoard(const std::string& setup) {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard(setup, &why)) << why;
    }
    bool Start() {
        frame = std::make_unique<CVelmoraFrame>();
        const bool created = frame->Create();
        if (created) frame->show();
        Pump();
        return created;
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    guitest::ScriptedPrompts prompts;
    std::unique_ptr<CVelmoraFrame> frame;
};

// Only the unnamed default sensor: no question, and the title says so with
// the library's version.
TEST_F(Velmora, AnUnnamedSensorAloneIsOpenedWithoutAsking) {
    AddBoard("usb:QLUSB-0:plessor");
    const QString version = LibraryVersion();
    bool asked = false;
    apps::whenModal([&](QWidget* modal) {
        asked = true;
        modal->close();
    }, 500);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(frame->SensorName(), "<Unnamed>");
    EXPECT_EQ(frame->windowTitle(), "Quorvanel Velmora.  (DLL v" + version + ")  (Sensor <Unnamed>)");
    EXPECT_EQ(frame->DatabasePath(), QDir::currentPath() + "/QVDataBase.dat");
    EXPECT_TRUE(QFileInfo::exists(frame->DatabasePath())) << "the database was opened";
    EXPECT_EQ(frame->Banner().Title(), "Velmora Main Menu");
    EXPECT_EQ(frame->CurrentScreenIndex(), CVelmoraFrame::kMainMenu);
    uint32_t mode = 0;
    EXPECT_EQ(QVGetOperatingMode(&mode, 0), QV_LIB_OK);
    EXPECT_EQ(mode, uint32_t(QV_LIB_MODE_ADAPTIVE_TEMPLATES));
    guitest::SaveGrab(*frame, "main_menu");
}

// A named sensor and a free unnamed one: the dialog offers both, the
// unnamed one as "<Unnamed>", and the one picked is opened.
TEST_F(Velmora, ANamedAndAnUnnamedSensorAreOfferedAndThePickedOneOpens) {
    AddBoard("usb:QLUSB-0:plessor");
    NameNextSensor("Front desk");
    AddBoard("usb:QLUSB-1:corvane");
    QStringList offered;
    apps::whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CSelectSensorDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->List().count(); ++i) offered << dialog->List().item(i)->text();
        dialog->List().setCurrentRow(0);
        dialog->OnOK();
    });
    ASSERT_TRUE(Start());
    EXPECT_EQ(offered, QStringList({"Front desk", "<Unnamed>"}));
    EXPECT_EQ(frame->SensorName(), "Front desk");
    EXPECT_TRUE(frame->windowTitle().endsWith("  (Sensor Front desk)"));
}

// No sensor: the error box, and no window. A sensor dialog closed without a
// choice is no sensor opened either, not an open of "".
TEST_F(Velmora, WithoutASensorChosenTheProgramEndsWithItsErrorBox) {
    const QString text =
        "Failed to open a Fingerprint Sensor.\nMake sure it is connected to your computer and try again.\nExiting...";
    EXPECT_FALSE(Start());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, text);
    EXPECT_EQ(prompts.shown[0].caption, "Velmora Error!");
    frame.reset();

    AddBoard("usb:QLUSB-0:plessor");
    NameNextSensor("Front desk");
    AddBoard("usb:QLUSB-1:corvane");
    prompts.shown.clear();
    apps::whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(Start());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, text);
    frame.reset();
    CVelmoraApp app;
    prompts.shown.clear();
    apps::whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.Frame(), nullptr);
}

// The settings: defaults without the key's values (nothing written when
// loading), every value written when the frame goes, read back by the next;
// "SpoofLevel" keeps its low 16 bits; a path of exactly 260 characters
// without its terminator is read whole.
TEST_F(Velmora, SettingsAreKeptInTheRegistry) {
    {
        VelmoraSettings fresh;
        ASSERT_TRUE(fresh.Load());
        EXPECT_EQ(fresh.saveImages, 0u);
        EXPECT_EQ(fresh.autoTransactionRestart, 1u);
        EXPECT_EQ(fresh.dataCaptureRes, 1u);
        EXPECT_EQ(fresh.enableLEDs, 0u);
        EXPECT_EQ(fresh.enableSound, 1u);
        EXPECT_EQ(fresh.matchDelayTime, 3500u);
        EXPECT_EQ(fresh.spoofLevel, 0u);
        EXPECT_EQ(fresh.saveImagesPath, "C:\\");
        EXPECT_FALSE(StoredDword(u"SaveImages")) << "loading writes nothing";
    }
    StoreDword(u"SpoofLevel", 0x00050001);
    StoreDword(u"MatchDelayTime", 1500);
    const std::u16string path = u"C:\\" + std::u16string(257, u'p');
    ASSERT_EQ(SettingsKey().setValue(u"SaveImagesPath", plat::RegType::Sz, path.data(), path.size() * 2),
              plat::RegResult::Ok);
    AddBoard("usb:QLUSB-0:plessor");
    ASSERT_TRUE(Start());
    EXPECT_EQ(frame->Settings().spoofLevel, 1u);
    EXPECT_TRUE(frame->Action(CVelmoraFrame::kSpoofDetect)->isChecked());
    EXPECT_TRUE(frame->Action(CVelmoraFrame::kDelay1500)->isChecked());
    EXPECT_EQ(frame->Settings().saveImagesPath.toStdU16String(), path);
    frame->OnCommand(CVelmoraFrame::kEnableSounds);
    frame->OnCommand(CVelmoraFrame::kAutoRestart);
    frame->OnCommand(CVelmoraFrame::kEnableLEDs);
    frame->OnCommand(CVelmoraFrame::kDelayNone);
    frame.reset();
    EXPECT_EQ(StoredDword(u"EnableSound"), 0u);
    EXPECT_EQ(StoredDword(u"AutoTransactionRestart"), 0u);
    EXPECT_EQ(StoredDword(u"EnableLEDs"), 1u);
    EXPECT_EQ(StoredDword(u"MatchDelayTime"), 0u);
    EXPECT_EQ(StoredDword(u"SpoofLevel"), 1u) << "its 16-bit level, the upper half 0";
    EXPECT_EQ(StoredDword(u"DataCaptureRes"), 1u);
    plat::RegValue stored;
    ASSERT_EQ(SettingsKey().queryValue(u"SaveImagesPath", stored), plat::RegResult::Ok);
    EXPECT_EQ(stored.data.size(), path.size() * 2 + 2) << "with its terminating zero";
    VelmoraSettings again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.enableSound, 0u);
    EXPECT_EQ(again.enableLEDs, 1u);
}

// Menu commands and their check marks; "Save Images" with the folder
// browser cancelled stays off; the security levels; the zooms only on the
// capture screen; the user's guide as an absolute file address.
TEST_F(Velmora, TheMenuCommandsSetWhatTheirCheckMarksShow) {
    AddBoard("usb:QLUSB-0:plessor");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(frame->Action(CVelmoraFrame::kSaveImages)->isChecked());
    frame->OnCommand(CVelmoraFrame::kSaveImages);  // the scripted browser is cancelled
    EXPECT_EQ(frame->Settings().saveImages, 0u);
    EXPECT_FALSE(frame->Action(CVelmoraFrame::kSaveImages)->isChecked());

    for (int level = 0; level < 3; ++level) {
        frame->OnCommand(CVelmoraFrame::kSecurityDefault + level);
        EXPECT_EQ(frame->SecurityLevel(), level + 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frame->Action(CVelmoraFrame::kSecurityDefault + i)->isChecked(), i == level);
    }
    for (int zoom = 0; zoom < 3; ++zoom) EXPECT_FALSE(frame->Action(CVelmoraFrame::kZoom1X + zoom)->isEnabled());
    EXPECT_TRUE(frame->Action(CVelmoraFrame::kZoom2X)->isChecked()) << "the default 2X";
    frame->OnCommand(CVelmoraFrame::kSpoofDetect);
    EXPECT_EQ(frame->Settings().spoofLevel, 1u);
    frame->OnCommand(CVelmoraFrame::kSpoofDetect);
    EXPECT_EQ(frame->Settings().spoofLevel, 0u);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    frame->OnCommand(CVelmoraFrame::kUsersGuide);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.opened.size(), 1);
    const QString guide = catcher.opened[0].toLocalFile();
    EXPECT_TRUE(QFileInfo(guide).isAbsolute());
    EXPECT_EQ(QFileInfo(guide).fileName(), "velmorahlp.pdf");
    QFile pdf(guide);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "the build made the guide";
    EXPECT_EQ(pdf.read(5), "%PDF-");
}

// A screen that starts replaces the one shown and the banner takes its
// title; one that fails to start goes and the old one stays. The capture
// screen enables the zooms; 4X maximises the frame once.
TEST_F(Velmora, TheScreenSwitchKeepsTheOldScreenWhenTheNewOneCannotStart) {
    struct TestScreen : CScreenWnd {
        explicit TestScreen(bool starts) : m_starts(starts) {}
        bool Start() override { return m_starts; }
        bool m_starts;
    };
    bool starts = true;
    CVelmoraFrame::SetScreenFactory([&](int, CVelmoraFrame&) { return std::make_unique<TestScreen>(starts); });
    AddBoard("usb:QLUSB-0:plessor");
    ASSERT_TRUE(Start());
    QPointer<CScreenWnd> menu = frame->CurrentScreen();
    frame->OnCommand(CVelmoraFrame::kShowDatabase);
    EXPECT_EQ(frame->CurrentScreenIndex(), CVelmoraFrame::kDatabase);
    EXPECT_EQ(frame->Banner().Title(), "QV Database");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull()) << "the menu screen is deleted";
    QPointer<CScreenWnd> database = frame->CurrentScreen();
    EXPECT_EQ(database->geometry(), QRect(0, 34, frame->centralWidget()->width(), frame->centralWidget()->height() - 34));

    starts = false;
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    Pump();
    EXPECT_EQ(frame->CurrentScreenIndex(), CVelmoraFrame::kDatabase);
    EXPECT_EQ(frame->Banner().Title(), "QV Database");
    EXPECT_EQ(frame->CurrentScreen(), database.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame->centralWidget()->findChildren<CScreenWnd*>().size(), 1) << "the failed screen is gone";

    starts = true;
    frame->OnCommand(CVelmoraFrame::kShowDataCapture);
    EXPECT_EQ(frame->Banner().Title(), "Data Capture");
    for (int zoom = 0; zoom < 3; ++zoom) EXPECT_TRUE(frame->Action(CVelmoraFrame::kZoom1X + zoom)->isEnabled());
    EXPECT_FALSE(frame->isMaximized());
    frame->OnCommand(CVelmoraFrame::kZoom4X);
    EXPECT_TRUE(frame->isMaximized());
    frame->showNormal();
    frame->OnCommand(CVelmoraFrame::kZoom4X);
    EXPECT_FALSE(frame->isMaximized()) << "already 4X";
    frame->OnCommand(CVelmoraFrame::kZoom1X);
    EXPECT_FALSE(frame->isMaximized());
    frame->OnCommand(CVelmoraFrame::kBack);
    EXPECT_EQ(frame->Banner().Title(), "Velmora Main Menu");
    for (int zoom = 0; zoom < 3; ++zoom) EXPECT_FALSE(frame->Action(CVelmoraFrame::kZoom1X + zoom)->isEnabled());
}

// The main menu: rows 72 apart in the smallest window and 84 in a 472-pixel
// one; a click on a blue title does what its button does.
TEST_F(Velmora, TheMainMenuButtonsAndTitlesSendTheScreenCommands) {
    std::vector<int> sent;
    CCommandWnd menu([&](int id) { sent.push_back(id); });
    menu.show();
    struct Row {
        int height, spacing;
    } rows[] = {{390, 72}, {472, 84}};
    for (const Row& r : rows) {
        menu.resize(540, r.height);
        Pump();
        EXPECT_EQ(menu.RowSpacing(), r.spacing);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(menu.Button(i).pos(), QPoint(24, 24 + i * r.spacing));
    }
    for (int i = 0; i < 5; ++i) {
        menu.Button(i).click();
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.TitleRect(i).center());
    }
    EXPECT_EQ(sent, std::vector<int>({200, 200, 201, 201, 202, 202, 203, 203, 204, 204}));
    EXPECT_EQ(menu.TitleRect(4).left(), 96);
}

// The banner: the title centred left of the logo, the logo's strip opening
// the maker's page, which is taken only as an http or https address.
TEST_F(Velmora, TheBannerOpensOnlyAWebAddress) {
    CBannerWnd banner;
    banner.resize(540, 34);
    banner.SetTitle("Identify User");
    const QImage grab = guitest::SaveGrab(banner, "banner");
    EXPECT_EQ(grab.pixelColor(540 - 47, 10), QColor(128, 128, 128));
    EXPECT_EQ(grab.pixelColor(540 - 46, 10), QColor(Qt::white));
    EXPECT_EQ(grab.pixelColor(100, 33), QColor(128, 128, 128));
    int dark = 0;
    for (int x = 0; x < 540 - 48; ++x)
        for (int y = 0; y < 33; ++y) dark += grab.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 50) << "the title";
    struct Case {
        const char* address;
        bool taken;
    } cases[] = {{"https://www.quorvanel.example/", true},
                 {"http://quorvanel.example/sensors", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"/usr/bin/xterm", false},
                 {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        banner.SetWebAddress(c.address);
        EXPECT_EQ(banner.WebAddress().isValid(), c.taken);
    }
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    banner.SetWebAddress("https://www.quorvanel.example/");
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_TRUE(catcher.opened.isEmpty()) << "left of the logo";
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(520, 10));
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://www.quorvanel.example/"));
}

TEST(VelmoraPaths, TheDatabaseLiesInTheStartFolderWithOneSeparator) {
    EXPECT_EQ(CVelmoraFrame::DatabasePathIn("/home/user/work"), "/home/user/work/QVDataBase.dat");
    EXPECT_EQ(CVelmoraFrame::DatabasePathIn("/"), "/QVDataBase.dat");
    EXPECT_EQ(CVelmoraFrame::DatabasePathIn("C:\\"), "C:\\QVDataBase.dat");
    EXPECT_EQ(CVelmoraFrame::DatabasePathIn(""), "C:\\QVDataBase.dat");
    EXPECT_EQ(CVelmoraFrame::DatabasePathIn(QString(300, 'd')).size(), 300 + 1 + 14) << "no fixed buffer";
    EXPECT_EQ(CVelmoraFrame::FormatDllVersion(0x00010002, 0x00030004), "1.2.3.4");
}

// A stored "SpoofLevel" of 1 is in force from the start, as its check mark
// says: a foil on the sensor is refused as a fake; with 0 it is not checked.
TEST_F(Velmora, AStoredSpoofLevelIsInForceFromTheStart) {
    AddBoard("usb:QLUSB-0:dellmar");
    emu::Board& board = emulator.board(0).board();
    board.SetMaterial(emu::Material::Foil);
    for (const uint32_t level : {1u, 0u}) {
        SCOPED_TRACE(level);
        StoreDword(u"SpoofLevel", level);
        ASSERT_TRUE(Start());
        EXPECT_EQ(frame->Action(CVelmoraFrame::kSpoofDetect)->isChecked(), level == 1);
        ASSERT_EQ(QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_LIB_OK);
        bool done = false;
        ASSERT_TRUE(PumpUntil([&] {
            QVAPIMsg* event = QVGetNextMessage();
            if (!event) return false;
            const int type = event->type;
            QVReleaseMessage(event);
            if (type == QV_LIB_MSG_PLACE_FINGER) board.PlaceFinger();
            done = type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE;
            return done;
        }, 20000));
        std::vector<uint8_t> image(QVGetImageItemSize());
        const QVLibStatus status = QVEndAcquireImage(image.data());
        std::printf("[ spoof ] level %u: acquisition of a foil ends with %d\n", level, int{status});
        if (level == 1)
            EXPECT_EQ(status, QV_LIB_BAD_IMAGE) << "the foil is found out";
        else
            EXPECT_NE(status, QV_LIB_BAD_IMAGE);
        board.LiftFinger();
        frame.reset();
    }
}

}  // namespace

#include "frame_test.moc"
