// The multi-client program on emulated boards: counted and endless loops in
// both event modes, two clients on two sensors and two on one (the focus
// taken and the restart), the primitive enrolment and identification, a
// client closed in the middle of a transaction, the cascade, the database
// choice, and grabs of the frame and a client.
#include <gtest/gtest.h>

#include <QDialog>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>

#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "client_dlg.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "gui_support.h"
#include "korvell/fingerprint_wnd.h"
#include "main_frame.h"
#include "norvik51.hpp"
#include "plat/path.h"
#include "polymora_user_dlg.h"
#include "select_database_dlg.h"
#include "velmora/select_sensor_dlg.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;
using Beep = apps::SoundPlayer::Beep;

class RecordedSounds final : public apps::SoundPlayer {
public:
    void play(const QString& name) override { played << name; }
    void beep(Beep kind) override { beeps.push_back(kind); }
    QStringList played;
    std::vector<Beep> beeps;
};

// Names the next unnamed USB sensor, as the set-up program does.
void NameNextSensor(const char* name) {
    norvik51::CQVServicesMgr manager;
    ASSERT_EQ(manager.QVCreate(), QV_LIB_OK);
    QVOpenSensorRequest request{};
    ASSERT_EQ(manager.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
    QVSensorParams params{};
    params.rotation = 180;  // as the emulated boards are mounted: upright fingers
    for (int i = 0; name[i]; ++i) params.friendlyName[i] = uint16_t(name[i]);
    ASSERT_EQ(manager.QVStoreSensorParams(&params), QV_LIB_OK);
    EXPECT_EQ(manager.QVClose(), QV_LIB_OK);
}

int Lines(CClientDlg& client, const QString& text) {
    int n = 0;
    for (int i = 0; i < client.LogList().count(); ++i) n += client.LogList().item(i)->text() == text;
    return n;
}

std::string AllLines(CClientDlg& client) {
    std::string all;
    for (int i = 0; i < client.LogList().count(); ++i) all += client.LogList().item(i)->text().toStdString() + "\n";
    return all;
}

QString LastLine(CClientDlg& client) {
    for (int i = client.LogList().count() - 1; i >= 0; --i)
        if (!client.LogList().item(i)->text().isEmpty()) return client.LogList().item(i)->text();
    return {};
}

class Polymora : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        apps::setSoundPlayer(&sounds);
        CClientDlg::ResetCascade();
        frame = std::make_unique<CMainFrame>();
    }
    void TearDown() override {
        frame.reset();
        Pump();
        apps::setPrompts(nullptr);
        apps::setSoundPlayer(nullptr);
    }

    emu::Board& AddBoard(const std::string& spec) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(spec, &why)) << why;
        emu::Board& board = emulator.board(emulator.boardCount() - 1).board();
        // A finger whose every impression shows its core to these sensors.
        board.SetImageSource(emu::MakeSyntheticFingerSource(5, board.family().dpi));
        return board;
    }

    // A new client on the default database; `sensor` picks a row of the
    // sensor dialog when one comes up.
    CClientDlg* NewClient(int sensor = -1) {
        if (sensor >= 0)
            apps::whenModal([sensor](QWidget* modal) {
                auto* dialog = qobject_cast<CSelectSensorDlg*>(modal);
                ASSERT_NE(dialog, nullptr);
                dialog->List().setCurrentRow(sensor);
                dialog->OnOK();
                apps::whenModal([](QWidget* next) { qobject_cast<QDialog*>(next)->accept(); });
            });
        else
            apps::whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        return frame->OnCreateNewClient();
    }

    // One touch that the client's transaction takes: placed once the
    // transaction runs, lifted once it has ended (or the client stopped),
    // then the board seen empty, so that the next touch is a touch of its own.
    bool Touch(CClientDlg& client, emu::Board& board) {
        if (!PumpUntil([&] { return client.Active() || !client.Running(); }, 5000)) return false;
        Pump();  // the start's own lines
        const int started = Lines(client, "Transaction started...");
        board.PlaceFinger();
        const bool ended = PumpUntil(
            [&] { return !client.Running() || Lines(client, "Transaction started...") > started || !client.Active(); },
            8000);
        const uint64_t empty = board.stats().triggersWithoutFinger;
        board.LiftFinger();
        PumpUntil([&] { return board.stats().triggersWithoutFinger > empty; }, 4000);
        return ended;
    }

    // The number a "Transaction count: 0x<n>" status shows (-1 for another text).
    static int Count(const QString& status) {
        const QString prefix = "Transaction count: 0x";
        bool ok = false;
        const int n = status.startsWith(prefix) ? status.mid(prefix.size()).toInt(&ok, 16) : -1;
        return ok ? n : -1;
    }
    static int StatusCount(CClientDlg& client) { return Count(client.StatusText().text()); }

    void Choose(CClientDlg& client, CClientDlg::Type type, CClientDlg::Mode mode, int count, bool endless = false) {
        client.TypeRadio(type).setChecked(true);
        client.ModeRadio(mode).setChecked(true);
        client.CountEdit().setText(QString::number(count));
        if (client.LoopForever().isChecked() != endless) client.LoopForever().click();
    }

    guitest::ScriptedPrompts prompts;
    RecordedSounds sounds;
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::unique_ptr<CMainFrame> frame;
};

// A loop count of 3 runs exactly three transactions, counting down, and
// then stops; in both event modes.
TEST_F(Polymora, ALoopCountOfThreeRunsThreeDataCapturesAndStops) {
    emu::Board& board = AddBoard("usb:QLUSB-0:plessor");
    CClientDlg* client = NewClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(LastLine(*client), "Ready.");
    EXPECT_TRUE(client->windowTitle().endsWith("   SENSOR: <Unnamed>")) << client->windowTitle().toStdString();
    EXPECT_TRUE(client->windowTitle().startsWith(QString("PROCID: 0x%1").arg(QApplication::applicationPid(), 0, 16)));
    for (const auto mode : {CClientDlg::kPolled, CClientDlg::kCallback}) {
        SCOPED_TRACE(mode == CClientDlg::kPolled ? "polled" : "callback");
        client->OnClear();
        Choose(*client, CClientDlg::kDataCapture, mode, 3);
        client->OnStart();
        PumpUntil([&] { return client->StatusText().text() == "Transaction count: 0x3"; }, 2000);
        EXPECT_EQ(client->StatusText().text(), "Transaction count: 0x3");
        EXPECT_FALSE(client->TypeRadio(CClientDlg::kEnroll).isEnabled());
        EXPECT_FALSE(client->CountEdit().isEnabled());
        EXPECT_EQ(client->StartButton().text(), "Stop!");
        // Each start shows the transactions left, itself among them. The
        // count reaches the status line by a posted message, behind any log
        // line that pauses the queue; a capture that began while the finger
        // still rested takes its image from it (the next start comes at once),
        // so a touch may see a count further down.
        QStringList counts;
        for (int touch = 0; touch < 3 && client->Running(); ++touch) {
            PumpUntil([&] { return client->Active() || !client->Running(); });
            if (!client->Running()) break;
            const int before = counts.isEmpty() ? 4 : Count(counts.back());
            PumpUntil([&] { return StatusCount(*client) >= 0 && StatusCount(*client) < before; }, 2000);
            counts << client->StatusText().text();
            EXPECT_TRUE(Touch(*client, board)) << "touch " << touch;
        }
        ASSERT_TRUE(PumpUntil([&] { return !client->Running(); }, 5000));
        ASSERT_FALSE(counts.isEmpty());
        EXPECT_EQ(counts.front(), "Transaction count: 0x3");
        for (int i = 1; i < counts.size(); ++i) EXPECT_LT(Count(counts[i]), Count(counts[i - 1])) << i;
        EXPECT_EQ(Count(counts.back()), 1);
        EXPECT_EQ(Lines(*client, "Transaction started..."), 3);
        EXPECT_EQ(LastLine(*client), "Transaction inactive.");
        EXPECT_EQ(client->StartButton().text(), "Start");
        EXPECT_TRUE(client->TypeRadio(CClientDlg::kEnroll).isEnabled());
        EXPECT_TRUE(client->CountEdit().isEnabled());
        EXPECT_TRUE(client->StatusText().text().isEmpty());
    }
}

// Loop forever counts up from 0x0 until the person stops it.
TEST_F(Polymora, LoopForeverCountsUpUntilStopped) {
    emu::Board& board = AddBoard("usb:QLUSB-0:corvane");
    CClientDlg* client = NewClient();
    ASSERT_NE(client, nullptr);
    Choose(*client, CClientDlg::kDataCapture, CClientDlg::kCallback, 1, true);
    EXPECT_FALSE(client->CountEdit().isEnabled());
    client->OnStart();
    // Each start shows how many came before it (a capture begun while the
    // finger still rested takes its image from it, so a touch may see more
    // than one start).
    for (int touch = 0; touch < 4; ++touch) {
        ASSERT_TRUE(PumpUntil([&] { return client->Active(); }, 5000));
        if (touch == 0) {
            PumpUntil([&] { return StatusCount(*client) == 0; }, 2000);
            EXPECT_EQ(client->StatusText().text(), "Transaction count: 0x0");
        }
        ASSERT_TRUE(Touch(*client, board));
    }
    ASSERT_TRUE(PumpUntil([&] { return client->Active(); }, 5000));
    Pump();  // the start's own lines
    const int starts = Lines(*client, "Transaction started...");
    EXPECT_GE(starts, 5);
    PumpUntil([&] { return StatusCount(*client) == starts - 1; }, 2000);
    EXPECT_EQ(client->StatusText().text(), QString("Transaction count: 0x%1").arg(starts - 1, 0, 16));
    EXPECT_TRUE(client->Running());
    client->OnStart();  // "Stop!"
    EXPECT_FALSE(client->Running());
    EXPECT_EQ(LastLine(*client), "Transaction inactive.");
    EXPECT_FALSE(client->CountEdit().isEnabled()) << "still looping for ever";
}

// Two clients on two named sensors, in callback mode side by side: each
// shows its own board's images and runs its own count.
TEST_F(Polymora, TwoClientsOnTwoSensorsRunSideBySide) {
    emu::Board& left = AddBoard("usb:QLUSB-0:plessor");
    NameNextSensor("Left");
    emu::Board& right = AddBoard("usb:QLUSB-1:corvane");
    NameNextSensor("Right");
    CClientDlg* a = NewClient(0);
    CClientDlg* b = NewClient(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->SensorName(), "Left");
    EXPECT_EQ(b->SensorName(), "Right");
    EXPECT_EQ(frame->Clients().size(), 2u);
    EXPECT_EQ(b->pos() - a->pos(), QPoint(25, 25));
    for (CClientDlg* client : {a, b}) {
        Choose(*client, CClientDlg::kDataCapture, CClientDlg::kCallback, 2);
        client->OnStart();
    }
    // Each board's finger is lifted as soon as its client has moved on: a
    // finger left resting gives the next acquisition its image too.
    int sizes[2] = {};
    CClientDlg* clients[2] = {a, b};
    emu::Board* boards[2] = {&left, &right};
    for (int round = 0; round < 6 && (a->Running() || b->Running()); ++round) {
        ASSERT_TRUE(PumpUntil([&] { return (a->Active() || !a->Running()) && (b->Active() || !b->Running()); }));
        Pump();
        int started[2];
        uint64_t empty[2] = {};
        bool lifted[2];
        for (int i = 0; i < 2; ++i) {
            started[i] = Lines(*clients[i], "Transaction started...");
            lifted[i] = !clients[i]->Running();
            if (!lifted[i]) boards[i]->PlaceFinger();
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    sizes[i] = std::max(sizes[i], clients[i]->ImageWindow().ImageSize());
                    if (!lifted[i] &&
                        (Lines(*clients[i], "Transaction started...") > started[i] || !clients[i]->Running())) {
                        empty[i] = boards[i]->stats().triggersWithoutFinger;
                        boards[i]->LiftFinger();
                        lifted[i] = true;
                    }
                }
                return lifted[0] && lifted[1];
            },
            8000));
        for (int i = 0; i < 2; ++i)
            PumpUntil([&] { return boards[i]->stats().triggersWithoutFinger > empty[i]; }, 4000);
    }
    ASSERT_TRUE(PumpUntil([&] { return !a->Running() && !b->Running(); }, 5000));
    EXPECT_EQ(sizes[0], 96 * 96) << "the Plessor's images";
    EXPECT_EQ(sizes[1], 128 * 128) << "the Corvane's images";
    EXPECT_EQ(Lines(*a, "Transaction started..."), 2) << AllLines(*a);
    EXPECT_EQ(Lines(*b, "Transaction started..."), 2) << AllLines(*b);
    EXPECT_EQ(b->ImageWindow().geometry(), QRect(90, 30, 128, 128)) << "the window takes the image's size";
}

// Two clients on one sensor: the second one's transaction takes the focus,
// the first stops with "Lost Sensor Focus!" and starts again 4 to 7
// seconds later.
TEST_F(Polymora, AClientThatLosesTheFocusStopsAndStartsAgainLater) {
    emu::Board& board = AddBoard("usb:QLUSB-0:plessor");
    CClientDlg* first = NewClient();
    CClientDlg* second = NewClient();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Choose(*first, CClientDlg::kDataCapture, CClientDlg::kCallback, 1, true);
    Choose(*second, CClientDlg::kDataCapture, CClientDlg::kPolled, 1);
    first->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return first->Active(); }));
    second->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return Lines(*first, "Lost Sensor Focus!") == 1; }, 8000));
    EXPECT_FALSE(first->Running());
    EXPECT_TRUE(first->RestartTimer().isActive());
    EXPECT_GE(first->RestartTimer().interval(), 4000);
    EXPECT_LE(first->RestartTimer().interval(), 7000);
    EXPECT_EQ(first->RestartTimer().interval() % 1000, 0);
    EXPECT_TRUE(second->Running());
    ASSERT_TRUE(Touch(*second, board));
    ASSERT_TRUE(PumpUntil([&] { return !second->Running(); }, 5000));
    // The restart's time is the timer's; it is let run out now.
    first->RestartTimer().start(0);
    ASSERT_TRUE(PumpUntil([&] { return first->Active(); }, 5000));
    Pump();
    EXPECT_EQ(Lines(*first, "Transaction started..."), 2);
    EXPECT_TRUE(Touch(*first, board));
    EXPECT_TRUE(first->Running()) << "looping for ever again";
    first->OnStart();
}

// The primitive enrolment builds the template view by view and stores it
// once it is complete after the least number of images; the primitive
// identification then names the user.
TEST_F(Polymora, APrimitiveEnrolmentIsImportedAndAPrimitiveIdentifyFindsTheUser) {
    emu::Board& board = AddBoard("usb:QLUSB-0:corvane");
    CClientDlg* client = NewClient();
    ASSERT_NE(client, nullptr);
    Choose(*client, CClientDlg::kEnrollPrimitive, CClientDlg::kPolled, 1);
    apps::whenModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<CPolymoraUserDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->accept();  // blank: refused
        dialog->IdEdit().setText("carol");
        dialog->FingerButton(3).click();
        dialog->accept();
    });
    client->OnStart();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "User ID can not be blank!");
    const QString enrolled = "User: carol enrolled finger # 3";
    int touches = 0;
    while (touches < 8 && Lines(*client, enrolled) == 0 && client->Running()) {
        ASSERT_TRUE(PumpUntil([&] { return client->Active() || !client->Running(); }));
        board.PlaceFinger();
        ++touches;
        PumpUntil(
            [&] {
                return Lines(*client, enrolled) > 0 || !client->Running() ||
                       Lines(*client, "Please lift and replace this finger on the Sensor.") >= touches;
            },
            8000);
        board.LiftFinger();
        // The next view begins once the client has seen the finger lifted,
        // and clears the last view's image.
        PumpUntil([&] { return client->ImageWindow().ImageSize() == 0 || !client->Running(); }, 4000);
    }
    ASSERT_TRUE(PumpUntil([&] { return !client->Running(); }, 5000));
    EXPECT_EQ(Lines(*client, enrolled), 1) << AllLines(*client);
    uint32_t least = 0, most = 0;
    ASSERT_EQ(client->Manager()->QVGetEnrollMaxTouch(nullptr, &least, &most), QV_LIB_OK);
    EXPECT_GE(touches, int(least));
    EXPECT_LE(touches, int(most));
    QVUserInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(client->Manager()->QVGetUserInfo("carol", &info), QV_LIB_OK) << "imported into the database";

    client->OnClear();
    Choose(*client, CClientDlg::kIdentifyPrimitive, CClientDlg::kCallback, 1);
    client->OnStart();
    EXPECT_TRUE(Touch(*client, board));
    ASSERT_TRUE(PumpUntil([&] { return !client->Running(); }, 5000));
    EXPECT_EQ(Lines(*client, "User: carol Identified."), 1) << AllLines(*client);
}

// Closing a client in the middle of a transaction aborts it, closes its
// database and takes the client off the frame's list.
TEST_F(Polymora, AClientClosedDuringATransactionLeavesTheFrame) {
    AddBoard("usb:QLUSB-0:dellmar");
    CClientDlg* client = NewClient();
    ASSERT_NE(client, nullptr);
    const QString database = client->DatabasePath();
    EXPECT_EQ(database, "C:\\QVDataBase.dat");
    Choose(*client, CClientDlg::kIdentify, CClientDlg::kCallback, 5);
    client->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return client->Active(); }));
    client->close();
    ASSERT_TRUE(PumpUntil([&] { return frame->Clients().empty(); }));
    norvik51::CQVServicesMgr other;
    ASSERT_EQ(other.QVCreate(), QV_LIB_OK);
    EXPECT_EQ(other.QVOpenDatabase(database.toLocal8Bit().constData(), QV_LIB_ACCESS_EXCLUSIVE, 100000, nullptr, 0),
              QV_LIB_OK)
        << "nobody holds the database any more";
    other.QVCloseDatabase();
}

// The cascade: 25 pixels right and down from (0, 20); off the screen it
// starts again 20 pixels further in each round, and at (0, 20) when that
// is off the screen too.
TEST_F(Polymora, ClientsCascade) {
    struct Row {
        QSize screen;
        std::vector<QPoint> places;
    };
    const Row rows[] = {
        {{800, 600}, {{0, 20}, {25, 45}, {50, 70}, {75, 95}}},
        {{120, 100}, {{0, 20}, {25, 45}, {50, 70}, {20, 20}, {45, 45}, {70, 70}, {40, 40}}},
        {{60, 50}, {{0, 20}, {0, 20}, {0, 20}}},
    };
    for (const Row& row : rows) {
        CClientDlg::ResetCascade();
        std::vector<QPoint> places;
        for (std::size_t i = 0; i < row.places.size(); ++i)
            places.push_back(CClientDlg::NextCascadePosition(row.screen));
        EXPECT_EQ(places, row.places) << row.screen.width() << " x " << row.screen.height();
    }
}

// The database choice: the default path, an existing file, a new file in a
// chosen folder (with a separator), and the default when nothing is picked.
TEST_F(Polymora, TheDatabaseChoiceGivesItsPath) {
    class Picker final : public apps::Prompts {
    public:
        QString file, folderAnswer;
        QStringList told;
        apps::Answer message(QWidget*, const QString& text, const QString&, apps::Buttons, apps::Icon) override {
            told << text;
            return apps::Answer::Ok;
        }
        QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return file; }
        QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        QString folder(QWidget*, const QString&, const QString&) override { return folderAnswer; }
    } picker;
    apps::setPrompts(&picker);
    const QString fallback = "Default database path will be used (C:\\QVDataBase.dat).";
    EXPECT_EQ(DatabasePathFor(CSelectDatabaseDlg::kDefault, nullptr), "C:\\QVDataBase.dat");
    picker.file = "/data/fingers.dat";
    EXPECT_EQ(DatabasePathFor(CSelectDatabaseDlg::kExisting, nullptr), "/data/fingers.dat");
    picker.folderAnswer = "/data/new";
    EXPECT_EQ(DatabasePathFor(CSelectDatabaseDlg::kNew, nullptr), "/data/new/QVDataBase.dat");
    EXPECT_TRUE(picker.told.isEmpty());
    picker.file.clear();
    picker.folderAnswer.clear();
    EXPECT_EQ(DatabasePathFor(CSelectDatabaseDlg::kExisting, nullptr), "C:\\QVDataBase.dat");
    EXPECT_EQ(DatabasePathFor(CSelectDatabaseDlg::kNew, nullptr), "C:\\QVDataBase.dat");
    EXPECT_EQ(picker.told, QStringList({fallback, fallback}));
    apps::setPrompts(&prompts);
}

// Without a sensor the client is not made: the box, and no client.
TEST_F(Polymora, WithoutASensorNoClientIsMade) {
    EXPECT_EQ(frame->OnCreateNewClient(), nullptr);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Failed to Open the specified sensor!");
    EXPECT_TRUE(frame->Clients().empty());
}

// The frame (600 x 335, the banner, the grey rows) and a client showing an
// image, saved for a person to look at.
TEST_F(Polymora, GrabsOfTheFrameAndAClient) {
    emu::Board& board = AddBoard("usb:QLUSB-0:corvane");
    frame->show();
    ASSERT_TRUE(PumpUntil([&] { return frame->isVisible(); }));
    EXPECT_EQ(frame->size(), QSize(600, 335));
    const QImage shot = guitest::SaveGrab(*frame, "frame");
    const QWidget* view = frame->centralWidget();
    const QPoint origin = view->mapTo(frame.get(), QPoint(0, 0));
    EXPECT_EQ(shot.pixelColor(origin + QPoint(3, 50)), QColor(Qt::white)) << "white left of the banner";
    EXPECT_EQ(shot.pixelColor(origin + QPoint(3, 99 + 55)), QColor(200, 200, 200));
    CClientDlg* client = NewClient();
    ASSERT_NE(client, nullptr);
    Choose(*client, CClientDlg::kDataCapture, CClientDlg::kCallback, 1, true);
    client->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return client->Active(); }));
    board.PlaceFinger();
    ASSERT_TRUE(PumpUntil([&] { return client->ImageWindow().ImageSize() == 128 * 128; }, 8000));
    Pump();
    guitest::SaveGrab(*client, "client");
    board.LiftFinger();
    client->OnStart();
}

}  // namespace
