// The capture program on emulated boards: two-image captures saved at each
// magnification, the output path, the menu's magnifications, Cancel, and
// what the person is told when something fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <cstring>
#include <memory>

#include "emu/board_host.h"
#include "gui_support.h"
#include "main_frame.h"
#include "norvik51.h"
#include "plat/path.h"
#include "testsupport/sandbox.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;

std::string Native(const QString& path) {
    plat::MappedPath mapped;
    EXPECT_TRUE(plat::mapPath(path.toStdU16String(), mapped)) << path.toStdString();
    return mapped.native;
}

uint32_t Read32(const QByteArray& b, int at) {
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

uint16_t Read16(const QByteArray& b, int at) {
    uint16_t v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

class Pictavo : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // No start-up pause, but in the tests where the image size matters:
        // the chip is known only once the library has checked it.
        CCaptureView::SetStartPauseMs(0);
        apps::setPrompts(&prompts);
    }
    void TearDown() override {
        frame.reset();
        apps::setPrompts(nullptr);
    }
    void AddBoard(const std::string& setup) {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard(setup, &why)) << why;
    }
    void Open() {
        frame = std::make_unique<CMainFrame>();
        frame->show();
        Pump();
    }
    CCaptureView& View() { return frame->View(); }
    emu::Board& Board() { return emulator.board(0).board(); }
    bool Asked(const QString& text) const {
        for (const auto& shown : prompts.shown)
            if (shown.text == text) return true;
        return false;
    }
    // Start, the finger placed at the prompt and kept there: the two final
    // images of the capture, then the save question.
    void Capture() {
        View().StartButton().click();
        ASSERT_TRUE(PumpUntil([&] { return View().PromptPanel().Text() == "Please place finger on sensor."; }));
        Board().PlaceFinger();
        ASSERT_TRUE(PumpUntil([&] { return Asked("Would you like to save this image to the selected file?"); },
                              20000));
        Board().LiftFinger();
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    guitest::ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;
};

// The sizes a save writes, read back by Qt's own reader: a 96-pixel sensor
// at 375 dpi gives 144 x 144, a 128-pixel one at 1000 dpi 512 x 512 in
// 263222 bytes; the rows lie bottom-up behind a 1078-byte head and the file
// is what the window shows.
TEST_F(Pictavo, ACaptureIsSavedAsShownAtEachMagnification) {
    struct Case {
        const char* board;
        int zoom, side, shown;
    } cases[] = {{"usb:QLUSB-0:plessor", 1, 96, 144}, {"usb:QLUSB-0:corvane", 3, 128, 512}};
    CCaptureView::SetStartPauseMs(2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        emu::Emulator boards{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(boards.AddBoard(c.board, &why)) << why;
        prompts.shown.clear();
        Open();
        EXPECT_EQ(View().ImageSide(), c.side);
        frame->DpiAction(c.zoom)->trigger();
        Pump();
        EXPECT_EQ(View().ImageWindow().size(), QSize(c.shown, c.shown));
        guitest::SaveGrab(*frame, QString("before_capture_zoom%1").arg(c.zoom));
        View().StartButton().click();
        ASSERT_TRUE(PumpUntil([&] { return View().PromptPanel().Text() == "Please place finger on sensor."; }));
        boards.board(0).board().PlaceFinger();
        ASSERT_TRUE(PumpUntil([&] { return Asked("Would you like to save this image to the selected file?"); },
                              20000));
        boards.board(0).board().LiftFinger();
        Pump();
        EXPECT_FALSE(View().TimerRunning());
        guitest::SaveGrab(*frame, QString("after_capture_zoom%1").arg(c.zoom));

        const QString path = frame->PathPane().text();
        EXPECT_EQ(path, "C:\\Pictavo Images\\QVImage.bmp") << "the status bar names the file written";
        QFile file(QString::fromStdString(Native(path)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int w = c.shown, h = c.shown;
        ASSERT_EQ(bytes.size(), w * h + 1078);
        EXPECT_EQ(bytes.left(2), "BM");
        EXPECT_EQ(Read32(bytes, 2), uint32_t(w * h + 1078));
        EXPECT_EQ(Read32(bytes, 10), 1078u);
        EXPECT_EQ(Read32(bytes, 14), 40u);
        EXPECT_EQ(int32_t(Read32(bytes, 22)), h) << "positive: bottom-up";
        EXPECT_EQ(Read16(bytes, 28), 8);
        EXPECT_EQ(Read32(bytes, 34), uint32_t(w * h));
        for (int i : {0, 1, 128, 255})
            EXPECT_EQ(Read32(bytes, 54 + 4 * i), uint32_t(i | i << 8 | i << 16)) << "palette " << i;
        const QImage read = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(read.size(), QSize(w, h));
        const QImage shown = View().ImageWindow().Shown();
        ASSERT_EQ(shown.size(), read.size());
        int differing = 0;
        for (int y = 0; y < h; ++y) differing += std::memcmp(read.constScanLine(y), shown.constScanLine(y), w) != 0;
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(uint8_t(bytes[1078]), shown.constScanLine(h - 1)[0]) << "the last row first";
        frame.reset();
    }
}

// Of every two source pixels the first is shown twice, both ways.
TEST_F(Pictavo, TheOneAndAHalfViewShowsEachSourcePixelAtTwoThirdsOfItsPlace) {
    AddBoard("usb:QLUSB-0:plessor");
    Open();
    prompts.answers = {apps::Answer::No};
    Capture();
    CCaptureFingerprintWnd& window = View().ImageWindow();
    const QImage source = window.Shown();
    ASSERT_EQ(source.size(), QSize(96, 96));
    const std::vector<uint8_t> item = View().LastFinalItem();
    window.SetZoom(1);
    ASSERT_TRUE(window.SetImage(item.data()));
    const QImage shown = window.Shown();
    ASSERT_EQ(shown.size(), QSize(144, 144));
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 144; ++x)
            ASSERT_EQ(shown.constScanLine(y)[x], source.constScanLine(2 * y / 3)[2 * x / 3]) << x << ", " << y;
}

// "1000 DPI" maximises the frame, another magnification shows it normal
// again; one check mark at a time; the image window takes the new size.
TEST_F(Pictavo, TheMagnificationsSizeTheImageWindowAndTheHighestMaximises) {
    AddBoard("usb:QLUSB-0:corvane");
    CCaptureView::SetStartPauseMs(2000);
    Open();
    struct Step {
        int index;
        bool maximised;
        int side;
    } steps[] = {{3, true, 512}, {2, false, 256}, {1, false, 192}, {3, true, 512}, {0, false, 128}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        frame->DpiAction(s.index)->trigger();
        Pump();
        EXPECT_EQ(frame->isMaximized(), s.maximised);
        EXPECT_EQ(View().ImageWindow().size(), QSize(s.side, s.side));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->DpiAction(i)->isChecked(), i == s.index);
        const CCaptureView::Layout l = CCaptureView::LayoutFor(s.index);
        EXPECT_EQ(View().StartButton().geometry(), l.start);
        EXPECT_EQ(View().CancelButton().geometry(), l.cancel);
        EXPECT_EQ(View().FingerPanel().geometry(), l.finger);
        EXPECT_EQ(View().PromptPanel().geometry(), l.prompt);
    }
    frame->OnImageDpi(4);
    EXPECT_EQ(frame->Zoom(), 0) << "an index above 3 is ignored";
}

// The layout of the view at 250 dpi, as (left, top, width, height).
TEST(PictavoLayout, ControlsStandRightOfTheImage) {
    const CCaptureView::Layout l = CCaptureView::LayoutFor(0);
    EXPECT_EQ(l.outline, QRect(179, 16, 300, 220));
    EXPECT_EQ(l.start, QRect(180, 17, 199, 19));
    EXPECT_EQ(l.cancel, QRect(380, 17, 99, 19));
    EXPECT_EQ(l.finger, QRect(180, 37, 297, 99));
    EXPECT_EQ(l.prompt, QRect(180, 137, 297, 98));
    EXPECT_EQ(CCaptureView::LayoutFor(3).start.left(), 564);
}

// Cancel while the sensor waits for the finger: the transaction ends, the
// timer stops, both panels are empty and Start is back; a new Start takes a
// fresh two-image capture.
TEST_F(Pictavo, CancelStopsTheCaptureAndANewStartBeginsAfresh) {
    AddBoard("usb:QLUSB-0:plessor");
    Open();
    View().StartButton().click();
    ASSERT_TRUE(PumpUntil([&] { return View().PromptPanel().Text() == "Please place finger on sensor."; }));
    Board().PlaceFinger();
    ASSERT_TRUE(PumpUntil([&] { return View().FingerPanel().Text() == "Finger Detected"; }));
    guitest::SaveGrab(*frame, "during_capture");
    View().CancelButton().click();
    Pump();
    EXPECT_FALSE(View().Acquiring());
    EXPECT_FALSE(View().TimerRunning());
    EXPECT_TRUE(View().FingerPanel().Text().isEmpty());
    EXPECT_TRUE(View().PromptPanel().Text().isEmpty());
    EXPECT_TRUE(View().StartButton().isEnabled());
    EXPECT_FALSE(View().CancelButton().isEnabled());
    Board().LiftFinger();

    prompts.answers = {apps::Answer::No};
    Capture();
    EXPECT_TRUE(View().ImageWindow().HasImage());
    EXPECT_FALSE(View().SecondImage());
    EXPECT_TRUE(prompts.shown.size() == 1) << "only the save question";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Native(View().OutputPath())))) << "No saves nothing";
}

// The output file the person picks (without its extension) is the one the
// status bar names and the save writes, its missing folders made first.
TEST_F(Pictavo, AChosenFileInAMissingFolderIsWrittenThere) {
    AddBoard("usb:QLUSB-0:plessor");
    Open();
    const QString folder = QString::fromStdString(testsupport::sandboxDir()) + "/new/deeper";
    prompts.saveAnswer = folder + "/mine";
    frame->OnOutputImageFile();
    EXPECT_EQ(prompts.saveStart, QString::fromStdString(Native("C:\\Pictavo Images\\QVImage.bmp")));
    EXPECT_EQ(frame->PathPane().text(), folder + "/mine.BMP");
    prompts.saveAnswer.clear();
    frame->OnOutputImageFile();
    EXPECT_EQ(View().OutputPath(), folder + "/mine.BMP") << "a cancelled dialog keeps the file";
    Capture();
    QFile file(folder + "/mine.BMP");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 96 * 96 + 1078);
    EXPECT_TRUE(CreateDirectoryPath("C:\\"));
}

// What the person is told: no sensor at the start, streaming that cannot
// begin, an end that fails, the time-out, a file that cannot be opened.
TEST_F(Pictavo, FailuresAreToldInTheirWords) {
    Open();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "ERROR: QVOpenSensor() FAILED...");
    EXPECT_EQ(View().ImageSide(), 128);
    View().StartButton().click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, "Pictavo was not able to initialize image streaming.");
    EXPECT_EQ(prompts.shown[1].caption, "Error");
    EXPECT_FALSE(View().TimerRunning());
    frame.reset();

    AddBoard("usb:QLUSB-0:plessor");
    prompts.shown.clear();
    Open();
    ASSERT_TRUE(prompts.shown.empty());
    View().StartButton().click();
    ASSERT_TRUE(PumpUntil([&] { return View().PromptPanel().Text() == "Please place finger on sensor."; }));
    QVAPIMsg timeout{QV_LIB_MSG_TIMEOUT, 0, nullptr};
    View().HandleEvent(timeout);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Timeout, suitable image could not be acquired, operation will be cancelled.");
    EXPECT_FALSE(View().Acquiring());
    EXPECT_TRUE(View().PromptPanel().Text().isEmpty());
    EXPECT_TRUE(View().StartButton().isEnabled());

    // A done event with no transaction behind it: the end fails.
    View().StartButton().click();
    QVAbortTransaction();
    QVAPIMsg done{QV_LIB_MSG_ACQUIRE_IMAGE_DONE, 0, nullptr};
    View().HandleEvent(done);
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text,
              "An error has occured while trying to acquire the image, reset the computer and try again.");
    EXPECT_FALSE(View().Acquiring());

    // A folder where the file should be.
    const QString blocked = QString::fromStdString(testsupport::sandboxDir()) + "/taken.bmp";
    ASSERT_TRUE(QDir().mkpath(blocked));
    View().SetOutputPath(blocked);
    Capture();
    ASSERT_EQ(prompts.shown.size(), 4u);
    EXPECT_EQ(prompts.shown[3].text, "Failed to open the file:\n" + blocked);
}

}  // namespace
