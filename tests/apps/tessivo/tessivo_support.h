#pragma once
// What the Tessivo tests share: the control dialog over a library on an
// emulated board, its database in the sandbox, and the person at the
// sensor who places the finger when asked and lifts it when told.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "apps/common/modal_script.h"
#include "demo_ctl_dlg.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "gui_support.h"
#include "norvik51.h"
#include "plat/registry.h"
#include "scan_dlg.h"
#include "testsupport/sandbox.h"
#include "user_dlgs.h"

// QString in failure messages as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tessivotest {

inline const QString kPlace = "Please place a finger on the sensor.";
inline const QString kLiftAndReplace = "Please lift and replace the finger on the sensor.";
inline const QString kNoCore = "Unable to find fingerprint core.";

inline void StoreSetting(const char16_t* name, uint32_t v) {
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, DemoSettings::kKey, key), plat::RegResult::Ok);
    ASSERT_EQ(key.setValue(name, plat::RegType::Dword, &v, sizeof v), plat::RegResult::Ok);
}

inline void StoreText(plat::Hive hive, const char16_t* keyPath, const char16_t* name, const std::u16string& text) {
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(hive, keyPath, key), plat::RegResult::Ok);
    ASSERT_EQ(key.setValue(name, plat::RegType::Sz, text.c_str(), (text.size() + 1) * 2), plat::RegResult::Ok);
}

inline void ForgetSettings() {
    plat::RegKey parent;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Quorvanel", plat::RegAccess::ReadWrite, parent) ==
        plat::RegResult::Ok)
        parent.deleteSubkey(u"Tessivo");
}

// The person at the sensor, looking every 20 ms: places the finger when the
// scan dialog asks, lifts it while the dialog waits for the lift or asks
// for lift and replace or finds no core (and puts it back once the sensor
// has found it gone) or when nothing has come of a touch for 3 s, and lifts
// it when the operation has finished.
struct Person {
    Person(emu::Board& board, CDemoCtlDlg& dialog) : board(board), dialog(dialog) {
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start(20);
    }
    void Look() {
        const QString prompt = dialog.ScanDlg().Prompt();
        if (holdOff) return;
        if (dialog.CurrentOperation() == CDemoCtlDlg::kNone && !dialog.StartTimer().isActive()) {
            if (placed) board.LiftFinger();
            placed = lifting = false;
            return;
        }
        if (dialog.LiftTimer().isActive()) {
            if (placed) board.LiftFinger();
            placed = lifting = false;
            return;
        }
        // A touch the sensor makes nothing of is tried again, as a person
        // does after a few seconds.
        const bool ignored = placed && !lifting && sincePlaced.elapsed() > 3000;
        if (prompt == kPlace && !placed && !lifting) {
            board.PlaceFinger();
            placed = true;
            sincePlaced.start();
            ++touches;
        } else if ((prompt == kLiftAndReplace || prompt == kNoCore || ignored) && placed && !lifting) {
            empties = board.stats().triggersWithoutFinger;
            board.LiftFinger();
            lifting = true;
        } else if (lifting && board.stats().triggersWithoutFinger > empties && !board.powered()) {
            lifting = false;
            board.PlaceFinger();
            sincePlaced.start();
            ++touches;
        }
    }
    emu::Board& board;
    CDemoCtlDlg& dialog;
    QTimer timer;
    bool holdOff = false, placed = false, lifting = false;
    uint64_t empties = 0;
    int touches = 0;
    QElapsedTimer sincePlaced;
};

// The control dialog on a library with one emulated board and a database
// of the sandbox; the settings as each test stores them before Start.
class TessivoDialog : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::App();
        apps::setPrompts(&prompts);
        ForgetSettings();
        databasePath = testsupport::sandboxDir() + "/tessivo.dat";
        std::remove(databasePath.c_str());
        StoreText(plat::Hive::LocalMachine, DemoSettings::kKey, u"DbName",
                  QString::fromStdString(databasePath).toStdU16String());
    }
    void TearDown() override {
        person.reset();
        dialog.reset();
        frame.reset();
        QVClose();
        apps::setPrompts(nullptr);
        ForgetSettings();
    }
    emu::Board& AddBoard(const std::string& spec, int finger = 5) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(spec, &why)) << why;
        emu::Board& board = emulator.board(emulator.boardCount() - 1).board();
        board.SetImageSource(emu::MakeSyntheticFingerSource(finger, board.family().dpi));
        this->board = &board;
        return board;
    }
    // Another finger on the last board from its next touch.
    void UseFinger(int finger) { board->SetImageSource(emu::MakeSyntheticFingerSource(finger, board->family().dpi)); }
    // The library with the sensor open, as the frame leaves it, and the
    // dialog started over it.
    void Start(emu::Board& board) {
        ASSERT_EQ(QVInit(), QV_LIB_OK);
        ASSERT_EQ(QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
        ASSERT_TRUE(guitest::PumpUntil([] {
            uint32_t chip = 0;
            return QVGetVersionInfo(&chip, nullptr, nullptr, nullptr, nullptr) == QV_LIB_OK && chip != 0;
        }));
        frame = std::make_unique<QWidget>();
        frame->resize(700, 560);
        dialog = std::make_unique<CDemoCtlDlg>(frame.get());
        dialog->OnInitDialog();
        dialog->move(frame->width() - dialog->width() - 5, 5);
        dialog->ScanDlg().move(5, 5);
        frame->show();
        dialog->show();
        dialog->ScanDlg().show();
        person = std::make_unique<Person>(board, *dialog);
    }
    // Clicks a button and waits for the operation it starts to finish; one
    // that does not says where it stands.
    ::testing::AssertionResult Run(CDemoCtlDlg::Control button, int ms = 30000) {
        if (auto gone = FingerGone(); !gone) return gone;
        finished = false;
        auto connection = QObject::connect(dialog.get(), &CDemoCtlDlg::Finished, [this] { finished = true; });
        dialog->Button(button).click();
        const bool done = guitest::PumpUntil([this] { return finished && dialog->CurrentOperation() == 0; }, ms);
        QObject::disconnect(connection);
        guitest::Pump();
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "operation " << dialog->CurrentOperation() << " not finished in " << ms << " ms; prompt \""
               << dialog->ScanDlg().Prompt().toStdString() << "\", finger " << (person->placed ? "down" : "up")
               << (person->lifting ? " (lifting)" : "") << ", " << person->touches << " touches; log, newest first:\n"
               << Log().join("\n").toStdString();
    }
    // The person clicks once the last operation's finger is gone as the
    // sensor sees it: a removal seen only after the next operation has
    // asked for a finger takes the request off the scan dialog.
    ::testing::AssertionResult FingerGone() {
        if (!person || person->holdOff) return ::testing::AssertionSuccess();
        if (person->placed) board->LiftFinger();
        person->placed = person->lifting = false;
        if (guitest::PumpUntil([] {
                uint32_t state = 1;
                return QVGetFingerState(&state) == QV_LIB_OK && state == 0;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the sensor still sees a finger after the last operation";
    }
    // Enrols through the user-id dialog.
    ::testing::AssertionResult Enroll(const QString& id, int finger, bool small = false) {
        apps::whenModal([id, finger, small](QWidget* modal) {
            auto* enter = qobject_cast<CEnterUserIdDlg*>(modal);
            if (!enter) return modal->close();
            enter->IdEdit().setText(id);
            enter->FingerRadio(finger).click();
            if (enter->SmallCheck().isEnabled()) enter->SmallCheck().setChecked(small);
            enter->accept();
            return true;
        });
        return Run(CDemoCtlDlg::kEnrollButton, 60000);
    }
    void SelectUser(const QString& id) {
        QTreeWidget& users = dialog->UserList();
        users.clearSelection();
        for (int i = 0; i < users.topLevelItemCount(); ++i)
            if (users.topLevelItem(i)->text(0) == id) users.topLevelItem(i)->setSelected(true);
    }
    void SelectExternal(int row) {
        dialog->ExternalList().clearSelection();
        dialog->ExternalList().topLevelItem(row)->setSelected(true);
    }
    QStringList Log() const {
        QStringList lines;
        for (int i = dialog->LogList().count() - 1; i >= 0; --i) lines << dialog->LogList().item(i)->text();
        return lines;
    }
    std::string NewestLine() const {
        return dialog->LogList().count() ? dialog->LogList().item(0)->text().toStdString() : std::string();
    }
    bool Logged(const QString& line) const { return Log().contains(line); }
    bool Told(const QString& text) const {
        for (const auto& shown : prompts.shown)
            if (shown.text == text) return true;
        return false;
    }

    guitest::ScriptedPrompts prompts;
    std::string databasePath;
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::unique_ptr<QWidget> frame;
    std::unique_ptr<CDemoCtlDlg> dialog;
    std::unique_ptr<Person> person;
    emu::Board* board = nullptr;
    bool finished = false;
};

}  // namespace tessivotest
