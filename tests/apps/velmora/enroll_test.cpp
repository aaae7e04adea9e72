// The enroll screen on the emulated board: "alice" finger 7 enrolled touch
// by touch with the progress, prompts and success box, and in the database
// afterwards; Cancel during a touch; the time-out and lost-focus texts; the
// balloon's swing between its two angles; the view cleared without images.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <memory>

#include "apps/common/bitmap_button.h"
#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "emu/board_host.h"
#include "enroll_wnd.h"
#include "gui_support.h"
#include "testsupport/sandbox.h"
#include "norvik51.h"
#include "plat/clock.h"
#include "velmora/callout.h"
#include "velmora/user_identification_dlg.h"
#include "velmora_frame.h"
#include "zoom_fingerprint_wnd.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RecordedSounds;

QStringList Users() {
    QStringList users;
    if (QVUserList* list = QVGetListOfAllUsers()) {
        for (uint32_t i = 0; i < list->count; ++i) users << QString::fromLocal8Bit(list->userIds[i]);
        QVReleaseUserList(list);
    }
    return users;
}

// The user dialog answered with an id and a finger, once it is up.
void AnswerUserDialog(const QString& id, int finger = 7) {
    apps::whenModal([id, finger](QWidget* modal) {
        auto* dialog = qobject_cast<CUserIdentificationDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->IdEdit().setText(id);
        dialog->FingerButton(finger).click();
        dialog->findChild<QPushButton*>("button1")->click();
    });
}

class VelmoraEnroll : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        apps::setSoundPlayer(&sounds);
        // The program opens its database in the folder it starts in.
        QDir::setCurrent(QString::fromStdString(testsupport::sandboxDir()));
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        frame = std::make_unique<CVelmoraFrame>();
        ASSERT_TRUE(frame->Create());
        frame->show();
        // The touch limit is known once the library has checked the chip.
        ASSERT_TRUE(PumpUntil([&] { return QVGetEnrollMaxTouch(nullptr, &least, &most) == QV_LIB_OK; }));
    }
    void TearDown() override {
        frame.reset();
        apps::setSoundPlayer(nullptr);
        apps::setPrompts(nullptr);
    }
    emu::Board& Board() { return emulator.board(0).board(); }
    CEnrollWnd* Screen() { return qobject_cast<CEnrollWnd*>(frame->CurrentScreen()); }
    bool Told(const QString& text) const {
        for (const auto& shown : prompts.shown)
            if (shown.text == text) return true;
        return false;
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    guitest::ScriptedPrompts prompts;
    RecordedSounds sounds;
    std::unique_ptr<CVelmoraFrame> frame;
    uint32_t least = 0, most = 0;
};

// The person follows the balloon: the finger down at "place", up at "lift
// and replace" and down again once the sensor has seen it gone.
TEST_F(VelmoraEnroll, AliceIsEnrolledTouchByTouchAndIsThenInTheDatabase) {
    AnswerUserDialog("alice");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    CEnrollWnd* screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(frame->Banner().Title(), "Enroll User");
    EXPECT_TRUE(Told("Lift entire hand during finger \"Lift-And-Replace\" requests!!!"));
    EXPECT_EQ(prompts.shown[0].caption, "IMPORTANT...");
    EXPECT_EQ(screen->Progress().maximum(), int(most));

    std::vector<int> steps, values;
    QObject::connect(&screen->Progress(), &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    int grabs = 0;
    // Waiting for the prompt, the finger placed (until the balloon goes at
    // the finger-on), touching, lifted (until the sensor has seen it gone).
    enum { kWaiting, kPlaced, kTouching, kLifted } state = kWaiting;
    uint64_t empties = 0;
    const QString done = "User:  alice  enrolled.";
    ASSERT_TRUE(PumpUntil([&] {
        if (Told(done)) return true;
        const QString text = CallOutShown(screen->Balloon()) ? CallOutText(screen->Balloon()) : QString();
        switch (state) {
            case kWaiting:
                if (text == "Please place finger on the fingerprint sensor.") {
                    guitest::SaveGrab(*frame, "enroll_place_finger");
                    Board().PlaceFinger();
                    state = kPlaced;
                }
                break;
            case kPlaced:
                if (text.isEmpty()) state = kTouching;
                break;
            case kTouching:
                if (text == "Lift and replace finger...") {
                    steps.push_back(values.empty() ? -1 : values.back());
                    if (grabs++ == 0) guitest::SaveGrab(*frame, "enroll_lift_and_replace");
                    empties = Board().stats().triggersWithoutFinger;
                    Board().LiftFinger();
                    state = kLifted;
                }
                break;
            case kLifted:
                if (Board().stats().triggersWithoutFinger > empties && !Board().powered()) {
                    Board().PlaceFinger();
                    state = kPlaced;
                }
                break;
        }
        return false;
    }, 60000)) << "state " << state << ", steps " << steps.size();
    Board().LiftFinger();
    EXPECT_EQ(steps, std::vector<int>({1, 2})) << "one step a lift-and-replace request";
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), std::min(10, int(most))) << "full at the end";
    EXPECT_TRUE(sounds.played.contains("accept1.wav"));
    EXPECT_EQ(sounds.played.count("enroll.wav"), int(steps.size()));
    guitest::SaveGrab(*frame, "enroll_success");
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Users(), QStringList{"alice"});

    // The same finger again: the library's answer is told, nothing doubles.
    prompts.shown.clear();
    AnswerUserDialog("alice");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    const bool started = frame->CurrentScreenIndex() == CVelmoraFrame::kEnroll;
    if (started) {
        frame->OnCommand(CVelmoraFrame::kBack);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the screen goes and aborts
    }
    std::printf("[ enroll ] the same finger again: %s; told: %s\n", started ? "started" : "refused",
                prompts.shown.empty() ? "-" : prompts.shown.back().text.toUtf8().constData());
    EXPECT_EQ(Users(), QStringList{"alice"});
}

// Cancel while the finger is on the sensor: the enrolment is aborted, the
// main menu is back and nobody was stored.
TEST_F(VelmoraEnroll, CancelDuringATouchAbortsAndStoresNothing) {
    AnswerUserDialog("bob");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    CEnrollWnd* screen = Screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CallOutShown(screen->Balloon()); }));
    Board().PlaceFinger();
    ASSERT_TRUE(PumpUntil([&] { return screen->View().HasImage(); }));
    guitest::SaveGrab(*frame, "enroll_touch");
    screen->CancelButton().click();
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Board().LiftFinger();
    EXPECT_TRUE(Users().isEmpty());
    EXPECT_EQ(QVEndEnroll(nullptr, 0), QV_LIB_FUNCTION_FAILED) << "no enrolment runs";

    // A cancelled user dialog keeps the main menu.
    apps::whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    EXPECT_EQ(frame->CurrentScreenIndex(), CVelmoraFrame::kMainMenu);
}

// Events the screen's ticks take, handed in directly: the placements swing
// between 35 and 15 degrees at each prompt and go back to the first at the
// end; the time-out and a lost focus are told and end the screen; no image
// for 1.5 seconds clears the view.
TEST_F(VelmoraEnroll, PromptsSwingTheBalloonAndTimeOutsAndLostFocusAreTold) {
    AnswerUserDialog("carol");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    CEnrollWnd* screen = Screen();
    ASSERT_NE(screen, nullptr);
    frame->Helper().SetEventRelease([](QVAPIMsg*) {});  // the events below live on the stack
    EXPECT_EQ(screen->Placement(0).angle, 35);
    EXPECT_EQ(screen->Placement(1).angle, 15);
    const int halfView = screen->View().width() / 2;
    EXPECT_EQ(screen->Placement(0).size, int(halfView / std::cos(35 * 6.28 / 360)) + 10);
    EXPECT_EQ(screen->Placement(1).size, int(halfView / std::cos(15 * 6.28 / 360)) + 10);
    struct Step {
        uint16_t type;
        int current;
    } steps[] = {{QV_LIB_MSG_PLACE_FINGER, 1}, {QV_LIB_MSG_LIFT_AND_REPLACE, 0}, {QV_LIB_MSG_LIFT_AND_REPLACE, 1},
                 {QV_LIB_MSG_FINGER_ON, 1}};
    for (const Step& s : steps) {
        QVAPIMsg event{s.type, 0, nullptr};
        screen->HandleEvent(&event);
        EXPECT_EQ(screen->CurrentPlacement(), s.current) << s.type;
    }
    std::vector<uint8_t> pixels(96 * 96, 90);
    screen->View().SetImage(pixels.data(), 96, 96);
    screen->CheckStall(plat::tickCount() + 1000);
    EXPECT_TRUE(screen->View().HasImage());
    screen->CheckStall(plat::tickCount() + CEnrollWnd::kStallMs + 1);
    EXPECT_FALSE(screen->View().HasImage());

    QVAPIMsg timeout{QV_LIB_MSG_TIMEOUT, 0, nullptr};
    screen->HandleEvent(&timeout);
    QVAbortTransaction();  // as the library's own time-out ends its enrolment
    EXPECT_EQ(screen->CurrentPlacement(), 0);
    EXPECT_FALSE(screen->Running());
    EXPECT_TRUE(Told("The enroll transaction has timed out."));
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));

    AnswerUserDialog("dave");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    ASSERT_NE(Screen(), nullptr);
    QVAPIMsg lost{QV_LIB_MSG_FOCUS_LOST, 0, nullptr};
    Screen()->HandleEvent(&lost);
    EXPECT_TRUE(Told("Lost focus of our sensor!"));
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
    frame->Helper().SetEventRelease(nullptr);
    EXPECT_TRUE(Users().isEmpty());
}

// The clickable "Cancel" text lies inside the window, left of its button.
TEST_F(VelmoraEnroll, TheCancelTextStandsInsideTheWindowLeftOfItsButton) {
    AnswerUserDialog("erin");
    frame->OnCommand(CVelmoraFrame::kShowEnroll);
    CEnrollWnd* screen = Screen();
    ASSERT_NE(screen, nullptr);
    const QRect title = screen->CancelTitleRect();
    EXPECT_TRUE(screen->rect().contains(title));
    EXPECT_TRUE(screen->rect().contains(screen->DescriptionRect()));
    EXPECT_LT(title.right(), screen->CancelButton().geometry().left());
    EXPECT_GT(screen->DescriptionRect().left(), screen->View().geometry().right()) << "clear of the view";
    EXPECT_EQ(screen->CancelButton().geometry(), QRect(screen->width() - 72, screen->height() - 72, 48, 48));
    QTest::mouseClick(screen, Qt::LeftButton, {}, title.center());
    ASSERT_TRUE(PumpUntil([&] { return frame->CurrentScreenIndex() == CVelmoraFrame::kMainMenu; }));
}

}  // namespace
