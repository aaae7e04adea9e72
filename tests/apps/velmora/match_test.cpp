// The identify and validate screens on the emulated board, with fingers
// enrolled through the library: a match and a no-match with their balloon
// texts and sounds, validation against the right and a wrong user, the
// restart that waits for the finger to be lifted while the window stays
// responsive, and the main menu after the stall without the restart.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>

#include "apps/common/bitmap_button.h"
#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "gui_support.h"
#include "data_capture_wnd.h"
#include "database_wnd.h"
#include "zoom_fingerprint_wnd.h"
#include "match_wnd.h"
#include "norvik51.h"
#include "select_user_dlg.h"
#include "testsupport/sandbox.h"
#include "velmora/callout.h"
#include "velmora_frame.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RecordedSounds;

class VelmoraMatch : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        apps::setSoundPlayer(&sounds);
        QDir::setCurrent(QString::fromStdString(testsupport::sandboxDir()));
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        frame = std::make_unique<CVelmoraFrame>();
        frame->Settings().matchDelayTime = 0;
        ASSERT_TRUE(frame->Create());
        frame->show();
        uint32_t least = 0, most = 0;
        ASSERT_TRUE(PumpUntil([&] { return QVGetEnrollMaxTouch(nullptr, &least, &most) == QV_LIB_OK; }));
    }
    void TearDown() override {
        frame.reset();
        apps::setSoundPlayer(nullptr);
        apps::setPrompts(nullptr);
    }
    emu::Board& Board() { return emulator.board(0).board(); }
    void Finger(uint32_t id) { Board().SetImageSource(emu::MakeSyntheticFingerSource(id, 250)); }
    // Lifts the finger and waits until the sensor has seen it gone.
    void Lift() {
        const uint64_t empties = Board().stats().triggersWithoutFinger;
        Board().LiftFinger();
        ASSERT_TRUE(PumpUntil([&] { return Board().stats().triggersWithoutFinger > empties && !Board().powered(); }));
    }
    // Enrols the board's finger for `id` through the library, touch by touch.
    void Enrol(const char* id) {
        uint32_t size = 0;
        ASSERT_EQ(QVBeginEnroll(nullptr, nullptr, id, 7, 0, &size), QV_LIB_OK);
        bool done = false;
        ASSERT_TRUE(PumpUntil([&] {
            QVAPIMsg* event = QVGetNextMessage();
            if (!event) return false;
            const int type = event->type;
            QVReleaseMessage(event);
            if (type == QV_LIB_MSG_PLACE_FINGER) Board().PlaceFinger();
            if (type == QV_LIB_MSG_LIFT_AND_REPLACE || type == QV_LIB_MSG_CORE_NOT_FOUND) {
                Lift();
                Board().PlaceFinger();
            }
            done = type == QV_LIB_MSG_ENROLL_DONE;
            return done;
        }, 30000));
        ASSERT_EQ(QVEndEnroll(nullptr, 0), QV_LIB_OK);
        Lift();
    }
    CMatchWnd* Screen() { return qobject_cast<CMatchWnd*>(frame->CurrentScreen()); }
    QString Shown() {
        CMatchWnd* screen = Screen();
        return screen && CallOutShown(screen->Balloon()) ? CallOutText(screen->Balloon()) : QString();
    }
    // Places the finger at the prompt; the balloon's result text.
    QString Touch() {
        if (!PumpUntil([&] { return Shown() == "Please place finger on the fingerprint sensor."; })) return "no prompt";
        Board().PlaceFinger();
        QString result;
        PumpUntil([&] {
            const QString text = Shown();
            if (text.startsWith("User:") || text.startsWith("No Match") || text.startsWith("The image") ||
                text.startsWith(" Unexpected"))
                result = text;
            return !result.isEmpty();
        }, 15000);
        return result;
    }

    // A genuine finger as a user tries it: touched again (at most three
    // times) while the answer is "no match"; the first other answer.
    QString TouchGenuine() {
        QString result;
        for (int touch = 1; touch <= 3; ++touch) {
            result = Touch();
            if (result != "No Match - Access Denied") {
                std::printf("[ match ] named after %d touch(es): %s\n", touch, result.toUtf8().constData());
                return result;
            }
            Lift();
        }
        return result;
    }

    // On a socket, so that another program reaches the board too.
    emu::Emulator emulator{emu::Publishing::Socket};
    guitest::ScriptedPrompts prompts;
    RecordedSounds sounds;
    std::unique_ptr<CVelmoraFrame> frame;
};

TEST_F(VelmoraMatch, IdentifyNamesTheEnrolledFingerAndNobodyElse) {
    Finger(6);
    Enrol("alice");
    frame->OnCommand(CVelmoraFrame::kShowIdentify);
    ASSERT_NE(Screen(), nullptr);
    EXPECT_EQ(frame->Banner().Title(), "Identify User");
    EXPECT_EQ(Screen()->Placement(0).angle, 35);
    EXPECT_EQ(Screen()->Placement(1).angle, 0);
    EXPECT_EQ(TouchGenuine(), "User:  alice  Identified - Access Granted");
    EXPECT_EQ(sounds.played.back(), "accept1.wav");
    guitest::SaveGrab(*frame, "identify_match");

    // No stall: the restart waits for the lift, and the window is served
    // meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return Screen()->WaitingForLift(); }));
    int ticks = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
    counter.start(10);
    QElapsedTimer clock;
    clock.start();
    guitest::PumpUntil([] { return false; }, 500);
    const qint64 elapsed = clock.elapsed();
    std::printf("[ identify ] finger resting: %d timer ticks of 10 ms in %lld ms\n", ticks,
                static_cast<long long>(elapsed));
    EXPECT_GT(ticks, int(elapsed / 10 / 3)) << "the event loop runs while the finger rests";
    EXPECT_TRUE(Screen()->WaitingForLift());
    EXPECT_FALSE(Screen()->Running());
    Lift();
    ASSERT_TRUE(PumpUntil([&] { return Screen()->Running(); }));

    sounds.played.clear();
    Finger(9);
    EXPECT_EQ(Touch(), "No Match - Access Denied");
    EXPECT_EQ(sounds.played, QStringList{"reject1.wav"});
    guitest::SaveGrab(*frame, "identify_no_match");
    Lift();
}

TEST_F(VelmoraMatch, ValidateAcceptsTheRightUserAndRefusesAWrongOne) {
    Finger(6);
    Enrol("alice");
    Finger(9);
    Enrol("bob");
    QStringList offered;
    apps::whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CSelectUserDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->List().count(); ++i) offered << dialog->List().item(i)->text();
        guitest::SaveGrab(*dialog, "select_user");
        dialog->OnOK();  // nothing selected
        dialog->List().setCurrentRow(0);
        dialog->OnOK();
    });
    frame->OnCommand(CVelmoraFrame::kShowValidate);
    ASSERT_NE(Screen(), nullptr);
    EXPECT_EQ(offered, QStringList({"alice", "bob"}));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown[0].text, "Please select a user ID.");
    EXPECT_EQ(Screen()->UserId(), "alice");
    EXPECT_EQ(frame->Banner().Title(), "Validate User ID");
    Finger(6);
    EXPECT_EQ(TouchGenuine(), "User:  alice  Validated - Access Granted");
    guitest::SaveGrab(*frame, "validate_match");
    Lift();
    Finger(9);
    EXPECT_EQ(Touch(), "No Match - Access Denied") << "bob's finger is not alice's";
    Lift();
}

TEST_F(VelmoraMatch, WithoutTheRestartTheStallEndsInTheMainMenu) {
    Finger(6);
    Enrol("alice");
    frame->Settings().autoTransactionRestart = 0;
    frame->Settings().matchDelayTime = 1500;
    frame->OnCommand(CVelmoraFrame::kShowIdentify);
    ASSERT_NE(Screen(), nullptr);
    EXPECT_FALSE(Touch().isEmpty()) << "a result";
    EXPECT_TRUE(Screen()->Stalling()) << "the result stays up for the stall time";
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
    Lift();

    // A cancelled user choice keeps the main menu.
    apps::whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    frame->OnCommand(CVelmoraFrame::kShowValidate);
    EXPECT_EQ(frame->CurrentScreenIndex(), CVelmoraFrame::kMainMenu);
}

QStringList Rows(QListWidget& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
    return rows;
}

// The database screen lists the users; Delete asks about the selected one
// (nothing selected: told so), Delete All about all, Cancel keeps them; the
// list follows. A deleted user's finger is nobody's afterwards.
TEST_F(VelmoraMatch, TheDatabaseScreenDeletesAUserOrAllAndTheListFollows) {
    Finger(6);
    Enrol("alice");
    Finger(9);
    Enrol("bob");
    frame->OnCommand(CVelmoraFrame::kShowDatabase);
    auto* screen = qobject_cast<CDatabaseWnd*>(frame->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(frame->Banner().Title(), "QV Database");
    EXPECT_EQ(Rows(screen->List()), QStringList({"alice", "bob"}));
    guitest::SaveGrab(*frame, "database");

    prompts.shown.clear();
    screen->OnDelete();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Please select a user ID before attempting a delete command.");
    screen->List().setCurrentRow(1);
    prompts.answers = {apps::Answer::Cancel};
    screen->Button(0).click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].caption, "Delete user: bob");
    EXPECT_EQ(prompts.shown[1].buttons, apps::Buttons::OkCancel);
    EXPECT_EQ(Rows(screen->List()), QStringList({"alice", "bob"})) << "Cancel keeps bob";
    screen->List().setCurrentRow(1);
    prompts.answers = {apps::Answer::Ok};
    screen->OnDelete();
    EXPECT_EQ(Rows(screen->List()), QStringList({"alice"}));

    // bob's finger finds nobody now (it once found bob).
    frame->OnCommand(CVelmoraFrame::kShowIdentify);
    ASSERT_NE(Screen(), nullptr);
    Finger(9);
    EXPECT_EQ(Touch(), "No Match - Access Denied");
    Lift();

    frame->OnCommand(CVelmoraFrame::kBack);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the identify screen ends its transaction
    frame->OnCommand(CVelmoraFrame::kShowDatabase);
    screen = qobject_cast<CDatabaseWnd*>(frame->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    prompts.shown.clear();
    prompts.answers = {apps::Answer::Cancel};
    QTest::mouseClick(screen, Qt::LeftButton, {}, screen->TitleRect(1).center());  // the "Delete All" title
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "Delete All Users");
    EXPECT_EQ(Rows(screen->List()), QStringList({"alice"}));
    prompts.answers = {apps::Answer::Ok};
    screen->OnDeleteAll();
    EXPECT_TRUE(Rows(screen->List()).isEmpty());
    screen->Button(2).click();
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
}

// Streaming at each zoom: a 96 x 96 sensor's images doubled once at 2X
// (a 192 x 192 view centred in the left two thirds) and twice at 4X.
TEST_F(VelmoraMatch, DataCaptureStreamsAtEachZoom) {
    struct Case {
        int zoom, factor;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        frame->Settings().dataCaptureRes = uint32_t(c.zoom);
        frame->OnCommand(CVelmoraFrame::kShowDataCapture);
        auto* screen = qobject_cast<CDataCaptureWnd*>(frame->CurrentScreen());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(frame->Banner().Title(), "Data Capture");
        EXPECT_FALSE(CallOutShown(screen->Balloon())) << "the prompt waits for the stream's first prompt";
        ASSERT_TRUE(PumpUntil([&] { return CallOutShown(screen->Balloon()); }));
        EXPECT_EQ(CallOutText(screen->Balloon()), "Place your finger on the sensor to capture images...");
        Board().PlaceFinger();
        ASSERT_TRUE(PumpUntil([&] { return screen->View().HasImage(); }));
        EXPECT_FALSE(CallOutShown(screen->Balloon())) << "hidden while the finger is on";
        const int side = 96 * c.factor;
        ASSERT_EQ(screen->View().ShownSize(), QSize(side, side));
        const uint8_t* shown = screen->View().Shown();
        int blocksDiffering = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                blocksDiffering += shown[y * side + x] != shown[(y / c.factor * c.factor) * side + x / c.factor * c.factor];
        EXPECT_EQ(blocksDiffering, 0) << "each sensor pixel a " << c.factor << " x " << c.factor << " block";
        const QRect view = screen->View().geometry();
        EXPECT_EQ(view.size(), QSize(std::min(side, 2 * screen->width() / 3 - 2), side));
        if (c.factor == 2) {
            EXPECT_EQ(view.left(), (2 * screen->width() / 3 - 192) / 2);
        }
        guitest::SaveGrab(*frame, QString("data_capture_%1x").arg(c.factor));
        Lift();
        frame->OnCommand(CVelmoraFrame::kBack);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame->showNormal();
    }
}

// Without the restart the first final image is saved and the main menu
// comes back; a lost focus stops the stream until the program is active.
TEST_F(VelmoraMatch, DataCaptureSavesOneImageWithoutTheRestartAndWaitsOutALostFocus) {
    const QString folder = QString::fromStdString(testsupport::sandboxDir()) + "/images";
    ASSERT_TRUE(QDir().mkpath(folder));
    frame->Helper().SetSaveImages(true, folder);
    frame->Settings().autoTransactionRestart = 0;
    Finger(6);
    frame->OnCommand(CVelmoraFrame::kShowDataCapture);
    auto* screen = qobject_cast<CDataCaptureWnd*>(frame->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CallOutShown(screen->Balloon()); }));
    Board().PlaceFinger();
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }, 15000));
    Lift();
    const QStringList saved = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << "one image saved";
    EXPECT_TRUE(saved[0].startsWith("DataCapture 0x"));
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(saved[0])).size(), 21814);

    frame->Settings().autoTransactionRestart = 1;
    frame->OnCommand(CVelmoraFrame::kShowDataCapture);
    screen = qobject_cast<CDataCaptureWnd*>(frame->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->Running());
    frame->Helper().SetEventRelease([](QVAPIMsg*) {});  // the events below live on the stack
    QVAPIMsg lost{QV_LIB_MSG_FOCUS_LOST, 0, nullptr};
    screen->HandleEvent(&lost);
    frame->Helper().SetEventRelease(nullptr);
    EXPECT_TRUE(screen->FocusLost());
    EXPECT_FALSE(screen->Running());
    frame->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return screen->Running(); })) << "active again: the stream restarts";
    EXPECT_FALSE(screen->FocusLost());
}

// Another program takes the sensor's focus with an acquisition of its own
// for three seconds: the stream stops, and with this program active it
// starts again and shows images once the other program is done.
TEST_F(VelmoraMatch, DataCaptureStopsWhileAnotherProgramHasTheFocusAndStartsAgain) {
    frame->OnCommand(CVelmoraFrame::kShowDataCapture);
    auto* screen = qobject_cast<CDataCaptureWnd*>(frame->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->Running());
    frame->activateWindow();
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(SENSOR_CALLS_TEST, {"--take-focus"});
    ASSERT_TRUE(other.waitForStarted());
    // This program's window stays active here, so the stream starts again
    // at once each time the other program's acquisition takes the focus.
    ASSERT_TRUE(PumpUntil([&] { return screen->FocusLosses() > 0; }, 10000))
        << "the other program's begin takes the focus: " << other.readAll().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return other.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAll().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return screen->Running() && !screen->FocusLost(); }, 10000));
    Board().PlaceFinger();
    ASSERT_TRUE(PumpUntil([&] { return screen->View().HasImage(); }, 10000)) << "images again";
    Lift();
}

}  // namespace
