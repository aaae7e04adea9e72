// The Brevio API's modal calls on an emulated board, driven by a person who
// places the finger at each prompt and lifts it when asked, and the frame
// that calls them: lamps, balloon, sounds, results, cancel by closing, the
// enrol buffer's size, and a grab of every window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "brevio_api.h"
#include "brevio_frame.h"
#include "brevio_windows.h"
#include "core/crc32.h"
#include "core/krypto.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "gui_support.h"
#include "norvik51.h"
#include "norvik51_challenge.h"
#include "testsupport/sandbox.h"

// QString in failure messages as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using guitest::App;
using guitest::Pump;
using guitest::RecordedSounds;

const QString kPlace = "Please place a finger on the fingerprint sensor.";
const QString kLift = "Lift and replace finger on the fingerprint sensor.";

// The person at the sensor, watching the window every 20 ms: places the
// finger at a prompt, lifts it when asked and puts it back once the sensor
// has found it gone; `onWindow` runs once per call's window (a test's own
// step, such as closing it), and everything seen is noted.
struct Person {
    explicit Person(emu::Board& board) : board(board) {
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start(20);
    }
    void Look() {
        brevio::COperationWnd* window = brevio::OperationWindow();
        if (!window) {
            seenWindow = nullptr;
            if (placed) board.LiftFinger();
            placed = lifting = false;
            return;
        }
        if (window != seenWindow) {
            seenWindow = window;
            ++windows;
            titles.push_back(window->windowTitle());
            sides.push_back(window->Preview().Side());
            previewAt.push_back(window->Preview().pos());
            if (onWindow) onWindow(*window);
        }
        const QString prompt = brevio::PromptShown() ? brevio::PromptText() : QString();
        if (!prompt.isEmpty() &&
            (prompts.isEmpty() || prompts.back() != prompt || angles.back() != brevio::PromptAngle())) {
            prompts << prompt;
            angles.push_back(brevio::PromptAngle());
        }
        lamps.insert(window->StatusBar().Lamp());
        sawImage |= window->Preview().HasImage();
        if (window->Progress()) progress = window->Progress()->Bar().value();
        if (holdOff) return;
        if (prompt != kLift) answered = false;  // the balloon went with the finger
        if (prompt == kPlace && !placed && !lifting) {
            board.PlaceFinger();
            placed = true;
        } else if (prompt == kLift && placed && !lifting && !answered) {
            empties = board.stats().triggersWithoutFinger;
            board.LiftFinger();
            lifting = true;
        } else if (lifting && board.stats().triggersWithoutFinger > empties && !board.powered()) {
            lifting = false;
            answered = true;
            board.PlaceFinger();
        }
    }

    emu::Board& board;
    QTimer timer;
    bool holdOff = false;  // never touch the sensor
    bool placed = false, lifting = false, answered = false, sawImage = false;
    uint64_t empties = 0;
    brevio::COperationWnd* seenWindow = nullptr;
    int windows = 0, progress = -1;
    std::function<void(brevio::COperationWnd&)> onWindow;
    QStringList titles, prompts;
    std::vector<int> angles, sides;
    std::vector<QPoint> previewAt;
    std::set<int> lamps;
};

// The installation's challenge words, as the library takes them.
struct ChallengeWords {
    uint32_t markers[6] = {}, answers[6] = {};
};
const ChallengeWords& Words() {
    static const ChallengeWords words = [] {
        ChallengeWords w;
        QVChallengeWords(w.markers, w.answers);
        return w;
    }();
    return words;
}

void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Hands the library a template key by challenge, as a program does; from
// then on the images it exports are enciphered.
bool HandOverKey(const char* key) {
    std::vector<uint8_t> c(QV_CHALLENGE_BYTES, 0);
    CQVKrypto krypto;
    uint32_t keyId = 0;
    krypto.QVSetKey(&keyId);
    PutWord(c.data(), keyId);
    PutWord(c.data() + 4, QV_CHALLENGE_BYTES);
    for (int i = 0; i < 6; ++i) PutWord(c.data() + 8 + 4 * i, Words().markers[i]);
    std::memcpy(c.data() + 36, key, std::strlen(key));
    PutWord(c.data() + 68, 1);
    CQVCrc32 crc;
    crc.Reset();
    crc.Update(c.data() + 36, QV_CHALLENGE_KEY_BYTES);
    PutWord(c.data() + 72, crc.Value());
    uint32_t sum = 0;
    for (int i = 0; i < 76; ++i) sum += c[i];
    PutWord(c.data() + 76, sum);
    krypto.QVEncipher(c.data() + 4, QV_CHALLENGE_BYTES - 4);
    return QVReceiveChallenge(c.data()) != nullptr;
}

class Brevio : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        parent = std::make_unique<QWidget>();
        apps::setPrompts(&prompts);
        apps::setSoundPlayer(&sounds);
        // The person sees the result the call shows while it waits.
        brevio::setPause([this](uint32_t ms) {
            if (watching) watching->Look();
            if (brevio::COperationWnd* window = brevio::OperationWindow())
                guitest::SaveGrab(*window, "result " + window->windowTitle().section(':', 0, 0).toLower());
            pauses.push_back(ms);
        });
    }
    void TearDown() override {
        frame.reset();
        QVClose();
        brevio::setPause({});
        apps::setPrompts(nullptr);
        apps::setSoundPlayer(nullptr);
    }
    emu::Board& AddBoard(const std::string& spec) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(spec, &why)) << why;
        emu::Board& board = emulator.board(emulator.boardCount() - 1).board();
        board.SetImageSource(emu::MakeSyntheticFingerSource(5, board.family().dpi));
        return board;
    }
    // The library, a database of the sandbox and the sensor, as a client
    // of the API has them.
    void OpenLibrary() {
        ASSERT_EQ(QVInit(), QV_LIB_OK);
        const std::string path = testsupport::sandboxDir() + "/brevio.dat";
        ASSERT_EQ(QVOpenDatabase(path.c_str(), QV_LIB_ACCESS_SHARED, 100000, nullptr, 0), QV_LIB_OK);
        ASSERT_EQ(QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
        // The chip is known once the library has set it up, as a person
        // at the screen never notices.
        ASSERT_TRUE(guitest::PumpUntil([] {
            uint32_t chip = 0;
            return QVGetVersionInfo(&chip, nullptr, nullptr, nullptr, nullptr) == QV_LIB_OK && chip != 0;
        }));
        QVBrevioAPIInit(parent.get(), parent.get());
    }
    bool Told(const QString& text) const {
        for (const auto& shown : prompts.shown)
            if (shown.text == text) return true;
        return false;
    }

    guitest::ScriptedPrompts prompts;
    RecordedSounds sounds;
    std::vector<uint32_t> pauses;
    Person* watching = nullptr;
    std::unique_ptr<QWidget> parent;
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::unique_ptr<CBrevioFrame> frame;
};

// Wrong arguments are refused with their boxes and no window; the size
// query answers without one.
TEST_F(Brevio, NullArgumentsAreRefusedAndTheSizeQueryOpensNoWindow) {
    AddBoard("usb:QLUSB-0:plessor");
    OpenLibrary();
    QVBrevioAPIInit(nullptr, parent.get());
    EXPECT_TRUE(Told("QVBrevioAPIInit: instance handle is NULL."));
    const struct {
        int16_t status;
        const char* box;
    } cases[] = {{QVIdentify(nullptr), "QVIdentify: szUserId is NULL."},
                 {QVValidateId(nullptr), "QVValidateId: szUserId is NULL."},
                 {QVValidateFingers(nullptr), "QVValidateFingers: pTemplateData is NULL."}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, QV_LIB_NULL_POINTER) << c.box;
        EXPECT_TRUE(Told(c.box)) << c.box;
    }
    uint16_t size = 0;
    EXPECT_EQ(QVEnrollFinger(nullptr, 7, nullptr, 0, &size), 0);
    EXPECT_EQ(size, QVGetReferenceTemplateSize(nullptr));
    EXPECT_GT(size, 0);
    EXPECT_EQ(brevio::OperationWindow(), nullptr);

    // A begin that fails is told in a box and its status returned.
    ASSERT_EQ(QVClose(), QV_LIB_OK);
    const int16_t status = QVValidateId("erin");
    EXPECT_LT(status, 0);
    EXPECT_TRUE(Told("Unable to start the ValidateID operation."));
    EXPECT_EQ(brevio::OperationWindow(), nullptr);
}

// Enrolment on a Plessor board: a lift-and-replace step per touch, the
// progress bar full at the end, the template in the caller's buffer; then
// the finger identified, validated and verified with the template, each
// with the green lamp, its text and its sound; a buffer too small gets
// nothing.
TEST_F(Brevio, EnrolIdentifyValidateAndVerifyThroughTheModalWindows) {
    emu::Board& board = AddBoard("usb:QLUSB-0:plessor");
    OpenLibrary();
    Person person(board);
    watching = &person;
    person.onWindow = [](brevio::COperationWnd& window) {
        QTimer::singleShot(400, &window,
                           [&window] { guitest::SaveGrab(window, window.IsEnroll() ? "enroll" : "identify"); });
    };
    uint16_t size = 0;
    ASSERT_EQ(QVEnrollFinger(nullptr, 0, nullptr, 0, &size), 0);
    std::vector<uint8_t> buffer(size);
    uint16_t written = 0;
    ASSERT_EQ(QVEnrollFinger("alice", 7, buffer.data(), size, &written), QV_LIB_OK)
        << "prompts " << person.prompts.join(" | ").toStdString() << "; lamps " << person.lamps.size();
    EXPECT_GT(written, 0);
    EXPECT_LE(written, size);
    EXPECT_EQ(person.titles.value(0), "Enroll: alice");
    EXPECT_EQ(person.sides.front(), 96);
    EXPECT_EQ(person.previewAt.front(), QPoint((320 - 96) / 3, 64));
    EXPECT_TRUE(person.sawImage);
    EXPECT_EQ(person.prompts.value(0), kPlace);
    EXPECT_TRUE(person.prompts.contains(kLift));
    EXPECT_EQ(person.prompts.back(), "Fingerprint enrolled.");
    EXPECT_EQ(person.angles.at(0), 35);
    EXPECT_EQ(person.angles.at(1), 0) << "two prompts in a row alternate the pointer";
    EXPECT_GE(sounds.played.count("enroll.wav"), 2);
    EXPECT_EQ(sounds.played.back(), "accept1.wav");
    EXPECT_EQ(pauses, std::vector<uint32_t>({2000}));
    EXPECT_TRUE(person.lamps.count(1) && person.lamps.count(3));

    struct Call {
        const char* what;
        std::function<int16_t()> call;
        QString title, text, sound;
        uint32_t pause;
    };
    char found[24] = {};
    const Call calls[] = {
        {"identify", [&] { return QVIdentify(found); }, "Fingerprint Identification",
         "Fingerprint identified as \"alice\".", "accept1.wav", 3500},
        {"validate", [] { return QVValidateId("alice"); }, "Verify ID: alice", "Fingerprint validated.", "accept1.wav",
         3500},
        {"verify", [&] { return QVValidateFingers(buffer.data()); }, "Fingerprint Validation", "Fingerprint verified.",
         "accept1.wav", 2000},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        pauses.clear();
        person.prompts.clear();
        person.angles.clear();
        person.lamps.clear();
        EXPECT_EQ(c.call(), QV_LIB_MATCH);
        EXPECT_EQ(person.titles.back(), c.title);
        EXPECT_EQ(person.prompts.value(0), kPlace);
        EXPECT_EQ(person.prompts.back(), c.text);
        EXPECT_EQ(sounds.played.back(), c.sound);
        EXPECT_EQ(pauses, std::vector<uint32_t>({c.pause}));
        EXPECT_TRUE(person.lamps.count(3));
        EXPECT_FALSE(person.lamps.count(2));
        EXPECT_EQ(brevio::OperationWindow(), nullptr);
    }
    EXPECT_STREQ(found, "alice");

    std::vector<uint8_t> small(16, 0xEE);
    uint16_t needed = 0;
    EXPECT_EQ(QVEnrollFinger("bob", 2, small.data(), uint32_t(small.size()), &needed), QV_LIB_BUFFER_TOO_SMALL);
    EXPECT_GT(needed, small.size());
    EXPECT_EQ(small, std::vector<uint8_t>(16, 0xEE)) << "nothing written past the caller's size";
    EXPECT_EQ(person.prompts.back(), "Fingerprint not enrolled.");
    EXPECT_EQ(sounds.played.back(), "reject1.wav");
}

// Closing the window while it waits for a finger aborts the transaction and
// returns 5 with no result shown; the frame then names QV_USER_CANCELED.
TEST_F(Brevio, ClosingTheWindowCancels) {
    emu::Board& board = AddBoard("usb:QLUSB-0:corvane");
    OpenLibrary();
    Person person(board);
    person.holdOff = true;
    person.onWindow = [](brevio::COperationWnd& window) {
        QTimer::singleShot(300, &window, [&window] {
            guitest::SaveGrab(window, "waiting");
            window.close();
        });
    };
    char id[24] = {};
    EXPECT_EQ(QVIdentify(id), QV_LIB_USER_CANCELED);
    EXPECT_EQ(person.sides.front(), 128);
    EXPECT_EQ(person.previewAt.front(), QPoint((320 - 128) / 3, 48));
    EXPECT_EQ(person.prompts, QStringList{kPlace});
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(sounds.played.isEmpty());
    uint16_t written = 0;
    std::vector<uint8_t> buffer(QVGetReferenceTemplateSize(nullptr));
    EXPECT_EQ(QVEnrollFinger("carol", 1, buffer.data(), uint32_t(buffer.size()), &written), QV_LIB_USER_CANCELED);
    EXPECT_EQ(person.windows, 2);
    // The transaction is gone: the next one begins.
    EXPECT_EQ(QVBeginIdentify(nullptr, nullptr), QV_LIB_OK);
    QVAbortTransaction();

    QVClose();
    ASSERT_EQ(chdir(testsupport::sandboxDir().c_str()), 0);
    frame = std::make_unique<CBrevioFrame>();
    frame->show();
    Pump();
    frame->Action(CBrevioFrame::kIdentify).trigger();
    EXPECT_TRUE(Told("Quorvanel API returned: QV_USER_CANCELED"));
}

// Under a template key the images the library exports keep no pixels in
// place: the preview copies them out and shows them all the same.
TEST_F(Brevio, AnEncipheredImageIsPreviewedFromItsCopy) {
    emu::Board& board = AddBoard("usb:QLUSB-0:plessor");
    OpenLibrary();
    ASSERT_TRUE(HandOverKey("0123456789ABCDEF"));
    ASSERT_EQ(QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), QV_LIB_OK);
    bool done = false;
    ASSERT_TRUE(guitest::PumpUntil(
        [&] {
            while (QVAPIMsg* event = QVGetNextMessage()) {
                if (event->type == QV_LIB_MSG_PLACE_FINGER) board.PlaceFinger();
                done = done || event->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE;
                QVReleaseMessage(event);
            }
            return done;
        },
        15000));
    std::vector<uint8_t> item(QVGetImageItemSize());
    ASSERT_EQ(QVEndAcquireImage(item.data()), QV_LIB_OK);
    board.LiftFinger();
    ASSERT_EQ(QVGetImagePixelPointer(item.data()), nullptr) << "the key enciphers the item";
    std::vector<uint8_t> clear(96 * 96);  // as a client copies them out
    ASSERT_EQ(QVCopyImagePixels(clear.data(), item.data()), QV_LIB_OK);

    int closed = 0;
    brevio::COperationWnd* window = brevio::CreateOperationWindow(parent.get(), "Fingerprint Identification", &closed);
    brevio::BrevioPreviewItem(item.data());
    EXPECT_TRUE(window->Preview().HasImage());
    const QImage shown = window->Preview().grab().toImage();
    int same = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) same += qRed(shown.pixel(x, y)) >> 2 == clear[std::size_t(y) * 96 + x] >> 2;
    // The low two bits of a copy out of an enciphered item are noise.
    EXPECT_EQ(same, 96 * 96) << "the preview shows the deciphered pixels 1:1";
    guitest::SaveGrab(*window, "enciphered preview");
    brevio::DestroyOperationWindow();
    HandOverKey("");
}

// The frame: the commands that need a user id or a template are greyed
// until there is one; the finger comes from its name's place in the list.
TEST_F(Brevio, TheFrameEnablesItsCommandsAndTakesTheFingerByName) {
    AddBoard("usb:QLUSB-0:plessor");
    ASSERT_EQ(chdir(testsupport::sandboxDir().c_str()), 0);
    frame = std::make_unique<CBrevioFrame>();
    frame->show();
    Pump();
    EXPECT_EQ(frame->windowTitle(), "Brevio API Test");
    EXPECT_EQ(frame->UserLine(), "User ID: <NULL>");
    EXPECT_EQ(frame->TemplateLine(), "Template address: <NULL>");
    EXPECT_FALSE(frame->Action(CBrevioFrame::kEnroll).isEnabled());
    EXPECT_FALSE(frame->Action(CBrevioFrame::kValidateId).isEnabled());
    EXPECT_FALSE(frame->Action(CBrevioFrame::kValidateLast).isEnabled());
    EXPECT_TRUE(frame->Action(CBrevioFrame::kIdentify).isEnabled());
    guitest::SaveGrab(*frame, "frame");

    const struct {
        const char* typed;
        int finger;
    } names[] = {{"Left Thumb", 1}, {"Right Index", 7}, {"Ring Pinkie", 10}, {"Right Pinkie", 0}};
    for (const auto& n : names) {
        apps::whenModal([&n](QWidget* modal) {
            auto* dialog = dynamic_cast<CSetUserIdDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->FingerCombo().currentText(), "Right Index");
            dialog->UserIdEdit().setText("dave");
            dialog->FingerCombo().setEditText(n.typed);
            guitest::SaveGrab(*dialog, "set_user_id");
            dialog->accept();
        });
        frame->Action(CBrevioFrame::kUserInformation).trigger();
        EXPECT_EQ(frame->Finger(), n.finger) << n.typed;
    }
    EXPECT_EQ(frame->UserLine(), "User ID: dave");
    EXPECT_TRUE(frame->Action(CBrevioFrame::kEnroll).isEnabled());
    EXPECT_TRUE(frame->Action(CBrevioFrame::kValidateId).isEnabled());
    EXPECT_FALSE(frame->Action(CBrevioFrame::kValidateLast).isEnabled());
    apps::whenModal([](QWidget* modal) {
        guitest::SaveGrab(*modal, "about");
        qobject_cast<QDialog*>(modal)->accept();
    });
    frame->Action(CBrevioFrame::kAbout).trigger();
}

// The lamps: dark blue and yellow blink, red and green hold.
TEST_F(Brevio, TheLampsShowTheirColoursAndTheFingerLampsBlink) {
    QWidget window;
    brevio::CStatusLampBar bar(&window);
    bar.BlinkTimer().stop();
    const QColor grey(0x7F, 0x7F, 0x7F);
    const QColor lit[4] = {QColor(0, 0, 0x7F), QColor(0xFF, 0xFF, 0), QColor(0xFF, 0, 0), QColor(0, 0xFF, 0)};
    for (int lamp = 0; lamp < 4; ++lamp) {
        bar.SetLamp(lamp);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bar.LampColour(i), i == lamp ? lit[i] : grey) << lamp << " " << i;
        bar.Blink();
        EXPECT_EQ(bar.LampColour(lamp), lamp <= 1 ? grey : lit[lamp]) << "blinking " << lamp;
        if (bar.Blinking()) bar.Blink();
    }
    bar.SetLamp(7);
    EXPECT_EQ(bar.Lamp(), 3) << "other values are ignored";
}

}  // namespace
