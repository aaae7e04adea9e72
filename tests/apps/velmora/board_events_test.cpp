// The helper against the emulated board: an enrolment's events (the prompt,
// finger on, the images, lift and replace) shown as the screens show them,
// then an identification whose data-collection confirm request opens the
// confirm dialog and goes back to the library with the answer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <cstring>
#include <functional>

#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "confirm_match_dlg.h"
#include "emu/board_host.h"
#include "gui_support.h"
#include "norvik51.hpp"
#include "plat/registry.h"
#include "testsupport/sandbox.h"
#include "transaction_helper.h"
#include "velmora/callout.h"
#include "velmora_settings.h"
#include "zoom_fingerprint_wnd.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RecordedSounds;

// The board's sensor record (made by the first open) keeps every
// transaction's data and asks for each match to be confirmed.
void AskForConfirmations(const std::string& folder) {
    {
        norvik51::CQVServicesMgr manager;
        ASSERT_EQ(manager.QVCreate(), QV_LIB_OK);
        QVOpenSensorRequest request{};
        ASSERT_EQ(manager.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
        EXPECT_EQ(manager.QVClose(), QV_LIB_OK);
    }
    plat::RegKey record;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, u"Software\\Quorvanel\\Norvik\\Sensors\\SnsrQLUSB-0",
                                   record),
              plat::RegResult::Ok);
    const uint32_t level = 2, confirm = 1;
    ASSERT_EQ(record.setValue(u"PDCLevel", plat::RegType::Dword, &level, 4), plat::RegResult::Ok);
    ASSERT_EQ(record.setValue(u"PDCConfirm", plat::RegType::Dword, &confirm, 4), plat::RegResult::Ok);
    std::u16string dir = QString::fromStdString(folder + "/").toStdU16String();
    dir.push_back(0);
    ASSERT_EQ(record.setValue(u"PDCFileDir", plat::RegType::Sz, dir.data(), dir.size() * 2), plat::RegResult::Ok);
}

TEST(VelmoraHelperOnTheBoard, EnrolmentEventsAndAConfirmRequestRoundTrip) {
    App();
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    RecordedSounds sounds;
    apps::setSoundPlayer(&sounds);
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    emu::Board& board = emulator.board(0).board();
    const std::string pdc = testsupport::sandboxDir() + "/pdc";
    AskForConfirmations(pdc);
    VelmoraSettings settings;
    CTransactionHelper helper(settings);
    QWidget screen;
    screen.resize(540, 390);
    CZoomFingerprintWnd view(CZoomFingerprintWnd::k2X, &screen);
    QProgressBar progress(&screen);
    progress.setRange(0, 30);
    CallOutState* balloon = CreateCallOut(&screen, nullptr);
    ASSERT_NE(balloon, nullptr);
    screen.show();

    ASSERT_EQ(QVInit(), QV_LIB_OK);
    ASSERT_EQ(QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    const std::string db = testsupport::sandboxDir() + "/QVDataBase.dat";
    ASSERT_EQ(QVOpenDatabase(db.c_str(), QV_LIB_ACCESS_SHARED, 100000, nullptr, 0), QV_LIB_OK);

    // One polled event a tick, as the screens take them; `onEvent` acts as
    // the person at the sensor.
    std::vector<int> types;
    std::function<void()> idle = [] {};
    auto RunUntil = [&](int doneType, auto onEvent) {
        return PumpUntil([&] {
            idle();
            if (helper.ConfirmPending()) return false;
            QVAPIMsg* event = QVGetNextMessage();
            if (!event) return false;
            const int type = event->type;
            onEvent(type);
            EXPECT_EQ(helper.DispatchApiEvent(event, &view, &progress, balloon), type);
            onEvent(-type - 100);  // after the helper
            types.push_back(type);
            return type == doneType;
        }, 30000);
    };

    bool lifted = false;
    uint64_t empties = 0;
    // The finger goes back once the stack has seen it gone.
    idle = [&] {
        if (lifted && board.stats().triggersWithoutFinger > empties && !board.powered()) {
            lifted = false;
            board.PlaceFinger();
        }
    };
    uint32_t templateSize = 0;
    ASSERT_EQ(QVBeginEnroll(nullptr, nullptr, "alice", 7, 0, &templateSize), QV_LIB_OK);
    bool prompted = false, hiddenOnFinger = false, imageShown = false;
    int steps = 0;
    ASSERT_TRUE(RunUntil(QV_LIB_MSG_ENROLL_DONE, [&](int type) {
        if (type == -QV_LIB_MSG_PLACE_FINGER - 100) {
            prompted = CallOutShown(balloon) && CallOutText(balloon) == "Please place finger on the fingerprint sensor.";
            board.PlaceFinger();
        }
        if (type == -QV_LIB_MSG_FINGER_ON - 100) hiddenOnFinger = !CallOutShown(balloon);
        if (type == -QV_LIB_MSG_IMAGE_ITEM - 100) imageShown |= view.HasImage() && view.ShownSize() == QSize(192, 192);
        if (type == -QV_LIB_MSG_LIFT_AND_REPLACE - 100) {
            ++steps;
            EXPECT_FALSE(view.HasImage());
            EXPECT_EQ(CallOutText(balloon), "Lift and replace finger...");
            empties = board.stats().triggersWithoutFinger;
            board.LiftFinger();
            lifted = true;
        }
    })) << "enrol events: " << ::testing::PrintToString(types);
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(hiddenOnFinger);
    EXPECT_TRUE(imageShown) << "the 96 x 96 image at 2X";
    EXPECT_GE(steps, 2);
    EXPECT_EQ(progress.value(), 10 * steps % 40) << "ten a step, back to the start past 30";
    EXPECT_EQ(sounds.played.count("enroll.wav"), steps);
    QVEnrollResult enrolled{};
    enrolled.size = sizeof enrolled;
    ASSERT_EQ(QVEndEnroll(&enrolled, 0), QV_LIB_OK);
    board.LiftFinger();
    ASSERT_TRUE(PumpUntil([&] { return !board.powered(); }, 5000));

    // The identification: the confirm dialog answers "Incorrect", then bob
    // and finger 3; the record goes back with that answer. A touch the
    // matcher finds nobody for (its false rejections are measured by the
    // match bench, not here) is followed by one more, as a person would.
    QString question;
    QVIdentifyResult found{};
    QVLibStatus identified = QV_LIB_NO_MATCH;
    for (int attempt = 0; attempt < 2 && identified == QV_LIB_NO_MATCH; ++attempt) {
        types.clear();
        ASSERT_EQ(QVBeginIdentify(nullptr, nullptr), QV_LIB_OK);
        apps::whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CConfirmMatchDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            question = dialog->Question().text();
            dialog->OnIncorrect();
            dialog->UserIdEdit().setText("bob");
            dialog->FingerList().setCurrentIndex(2);
            dialog->OnFinished();
        }, 30000);
        ASSERT_TRUE(RunUntil(QV_LIB_MSG_IDENTIFY_DONE, [&](int type) {
            if (type == -QV_LIB_MSG_PLACE_FINGER - 100) board.PlaceFinger();
        })) << "identify events: " << ::testing::PrintToString(types);
        EXPECT_NE(std::find(types.begin(), types.end(), int(QV_LIB_MSG_PDC_CONFIRM)), types.end());
        found = QVIdentifyResult{};
        found.size = sizeof found;
        identified = QVEndIdentify(&found, 0);
        board.LiftFinger();
        ASSERT_TRUE(PumpUntil([&] { return !board.powered(); }, 5000));
    }
    EXPECT_EQ(question, "User ID \"alice\", Finger 7 Matched.");
    EXPECT_EQ(identified, QV_LIB_MATCH);
    EXPECT_STREQ(found.userId, "alice");
    EXPECT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(pdc + "/ConfirmLog.txt")); }, 5000))
        << "the answer reached the library's log";
    board.LiftFinger();
    EXPECT_EQ(QVCloseDatabase(), QV_LIB_OK);
    EXPECT_EQ(QVClose(), QV_LIB_OK);
    DestroyCallOut(balloon);
    apps::setSoundPlayer(nullptr);
    apps::setPrompts(nullptr);
}

}  // namespace
