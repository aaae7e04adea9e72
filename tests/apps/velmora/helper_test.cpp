// The transaction helper: each result's text, sound and balloon (or message
// box), the prompts, the saved bitmap read back by Qt, the events it shows,
// and the confirm dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstring>

#include "apps/common/modal_script.h"
#include "apps/common/sound_player.h"
#include "confirm_match_dlg.h"
#include "gui_support.h"
#include "testsupport/sandbox.h"
#include "transaction_helper.h"
#include "velmora/callout.h"
#include "velmora_settings.h"
#include "zoom_fingerprint_wnd.h"

namespace {

using guitest::App;
using guitest::RecordedSounds;

class VelmoraHelper : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        apps::setSoundPlayer(&sounds);
    }
    void TearDown() override {
        apps::setSoundPlayer(nullptr);
        apps::setPrompts(nullptr);
    }
    VelmoraSettings settings;
    CTransactionHelper helper{settings};
    guitest::ScriptedPrompts prompts;
    RecordedSounds sounds;
};

TEST_F(VelmoraHelper, EachResultHasItsTextSoundAndBalloon) {
    const QString unusable =
        "The image on the sensor cannot be processed.\nPlease remove your finger from the sensor and retry this "
        "operation.";
    struct Case {
        int16_t result;
        bool identify;
        QString text, sound;
        apps::Icon icon;  // in the message box without a balloon
    } cases[] = {
        {QV_LIB_MATCH, true, "User:  alice  Identified - Access Granted", "accept1.wav", apps::Icon::None},
        {QV_LIB_MATCH, false, "User:  alice  Validated - Access Granted", "accept1.wav", apps::Icon::None},
        {QV_LIB_NO_MATCH, true, "No Match - Access Denied", "reject1.wav", apps::Icon::Warning},
        {QV_LIB_NO_IMAGE, true, unusable, "", apps::Icon::Information},
        {QV_LIB_BAD_IMAGE, false, unusable, "", apps::Icon::Information},
        {QV_LIB_TIMEOUT, true, " Unexpected return code: 2", "", apps::Icon::None},
    };
    QWidget screen;
    screen.resize(540, 390);
    CallOutState* balloon = CreateCallOut(&screen, nullptr);
    ASSERT_NE(balloon, nullptr);
    const CallOutPlacement placement{1, 100, 120, 60, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sounds.played.clear();
        prompts.shown.clear();
        helper.ShowTransactionResult(c.result, "alice", c.identify, balloon, &placement);
        EXPECT_EQ(CallOutText(balloon), c.text);
        EXPECT_TRUE(CallOutShown(balloon));
        EXPECT_EQ(CallOutGeometry(balloon).origin + CallOutGeometry(balloon).tip, QPoint(100, 120));
        EXPECT_EQ(sounds.played, c.sound.isEmpty() ? QStringList() : QStringList{c.sound});
        EXPECT_TRUE(prompts.shown.empty());
        helper.ShowTransactionResult(c.result, "alice", c.identify, nullptr, nullptr);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, c.text);
        EXPECT_EQ(prompts.shown[0].icon, c.icon);
    }
    settings.enableSound = 0;
    sounds.played.clear();
    helper.ShowTransactionResult(QV_LIB_MATCH, "alice", true, balloon, nullptr);
    EXPECT_TRUE(sounds.played.isEmpty()) << "sounds off";
    DestroyCallOut(balloon);
    EXPECT_EQ(CTransactionHelper::PromptText(QV_LIB_MSG_PLACE_FINGER), "Please place finger on the fingerprint sensor.");
    EXPECT_EQ(CTransactionHelper::PromptText(QV_LIB_MSG_CORE_NOT_FOUND), "Lift and replace finger...");
    EXPECT_EQ(CTransactionHelper::PromptText(QV_LIB_MSG_LIFT_AND_REPLACE), "Lift and replace finger...");
    EXPECT_EQ(CTransactionHelper::PromptText(QV_LIB_MSG_TIMEOUT), "Invalid Prompt");
    EXPECT_EQ(CTransactionHelper::QuoteText("alice"), "   \"alice\"");
    EXPECT_EQ(CTransactionHelper::QuoteText(""), "");
}

// A 96 x 96 image in the middle of a black 144 x 144 canvas, 21814 bytes,
// upright when Qt reads it; a 128 x 128 one with 8 black pixels round it; a
// non-square one, or saving off, writes nothing.
TEST_F(VelmoraHelper, SavedImagesAreBlackFramedBitmapsOfOneSize) {
    std::vector<uint8_t> pixels(96 * 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) pixels[std::size_t(y) * 96 + x] = uint8_t(100 + (x + 2 * y) % 120);
    EXPECT_TRUE(helper.WriteImageBmp(pixels.data(), 96, 96).isEmpty()) << "saving is off";
    const QString folder = QString::fromStdString(testsupport::sandboxDir()) + "/saved";
    ASSERT_TRUE(QDir().mkpath(folder));
    helper.SetSaveImages(true, "C:\\Images");
    EXPECT_EQ(helper.SavePath(), "C:\\Images\\") << "the separator is added";
    helper.SetSaveImages(true, folder);
    EXPECT_EQ(helper.SavePath(), folder + "/");
    helper.SetImagePrefix("Identify");
    const QString path = helper.WriteImageBmp(pixels.data(), 96, 96);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Identify 0x"));
    EXPECT_EQ(QFileInfo(path).fileName().size(), QString("Identify 0x12345678.bmp").size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 21814);
    uint32_t word = 0;
    std::memcpy(&word, bytes.constData() + 34, 4);
    EXPECT_EQ(word, 20736u);
    const QImage image = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(144, 144));
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 144; ++x) {
            const bool inside = x >= 24 && x < 120 && y >= 24 && y < 120;
            const int want = inside ? pixels[std::size_t(y - 24) * 96 + (x - 24)] : 0;
            ASSERT_EQ(image.constScanLine(y)[x], want) << x << ", " << y;
        }
    std::vector<uint8_t> big(128 * 128, 200);
    const QImage framed = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(CTransactionHelper::CanvasBmp(big.data(), 128, 128).data()), 21814),
        "BMP").convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(framed.pixelColor(7, 70).value(), 0);
    EXPECT_EQ(framed.pixelColor(8, 70).value(), 200);
    EXPECT_EQ(framed.pixelColor(135, 70).value(), 200);
    EXPECT_EQ(framed.pixelColor(136, 70).value(), 0);
    EXPECT_TRUE(helper.WriteImageBmp(pixels.data(), 96, 64).isEmpty()) << "not square";
}

// Events as the helper shows them: the prompt, the finger on (balloon
// hidden), lift and replace (the enrol sound, the view cleared, the
// balloon, one step of the progress bar, back to the start past its end).
TEST_F(VelmoraHelper, EventsReachTheBalloonTheViewAndTheProgressBar) {
    QWidget screen;
    screen.resize(540, 390);
    CZoomFingerprintWnd view(CZoomFingerprintWnd::k1X, &screen);
    QProgressBar progress(&screen);
    progress.setRange(0, 30);
    progress.setValue(0);
    CallOutState* balloon = CreateCallOut(&screen, nullptr);
    std::vector<uint8_t> pixels(96 * 96, 77);
    view.SetImage(pixels.data(), 96, 96);
    EXPECT_EQ(helper.DispatchApiEvent(nullptr, &view, &progress, balloon), -1);
    DestroyCallOut(balloon);
    QProgressBar bar;
    bar.setRange(0, 30);
    for (int want : {10, 20, 30, 0, 10}) {
        StepProgress(bar);
        EXPECT_EQ(bar.value(), want);
    }
    bar.setRange(0, 3);
    bar.setValue(0);
    bar.setProperty(kProgressStep, 1);
    for (int want : {1, 2, 3, 0}) {
        StepProgress(bar);
        EXPECT_EQ(bar.value(), want);
    }
}

// The confirm dialog: "Correct" takes the match; "Incorrect" asks for the
// right id and finger, which "Finished" takes only when both are given;
// Escape does not end it.
TEST_F(VelmoraHelper, TheConfirmDialogFillsTheRecordIn) {
    QVPDCConfirmRecord record{};
    record.matched = 1;
    std::strcpy(record.matchedUserId, "alice");
    record.matchedFinger = 7;
    {
        CConfirmMatchDlg dialog(record);
        EXPECT_EQ(dialog.Question().text(), "User ID \"alice\", Finger 7 Matched.");
        EXPECT_EQ(dialog.Mode(), 1);
        EXPECT_FALSE(dialog.UserIdEdit().isVisibleTo(&dialog));
        dialog.show();
        guitest::SaveGrab(dialog, "confirm_question");
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible()) << "Escape and close do nothing";
        dialog.OnCorrect();
        EXPECT_EQ(record.confirmed, 1u);
        EXPECT_EQ(record.correct, 1u);
        EXPECT_STREQ(record.correctUserId, "alice");
        EXPECT_EQ(record.correctFinger, 7);
    }
    QVPDCConfirmRecord corrected = record;
    corrected.confirmed = corrected.correct = 0;
    {
        CConfirmMatchDlg dialog(corrected);
        dialog.show();
        const int askHeight = dialog.height();
        dialog.OnIncorrect();
        EXPECT_EQ(dialog.Mode(), 2);
        EXPECT_GT(dialog.height(), askHeight);
        EXPECT_TRUE(dialog.UserIdEdit().isVisible());
        EXPECT_FALSE(dialog.findChild<QPushButton*>("button1022")->isEnabled());
        guitest::SaveGrab(dialog, "confirm_correction");
        dialog.OnFinished();
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, "The correct User ID MUST be entered.");
        dialog.UserIdEdit().setText("bob");
        dialog.OnFinished();
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, "The correct Finger Number MUST be entered.");
        EXPECT_EQ(corrected.confirmed, 0u) << "nothing taken yet";
        dialog.FingerList().setCurrentIndex(dialog.FingerList().findText("F7 - Rht Index"));
        dialog.OnFinished();
        EXPECT_EQ(corrected.confirmed, 1u);
        EXPECT_EQ(corrected.correct, 0u);
        EXPECT_STREQ(corrected.correctUserId, "bob");
        EXPECT_EQ(corrected.correctFinger, 7);
    }
    QVPDCConfirmRecord none{};
    CConfirmMatchDlg dialog(none);
    EXPECT_EQ(dialog.Question().text(), "No Match Found");
    dialog.OnCorrect();
    EXPECT_STREQ(none.correctUserId, "");
    EXPECT_EQ(none.correctFinger, 0);
}

}  // namespace
