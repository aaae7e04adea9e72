// The statistics window as a Qt widget on the offscreen platform: made and
// changed on the GUI thread, laid out as the dialog has always been, and
// saved as a picture beside the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <chrono>
#include <cstdlib>

#include "device/remote_qt/remote_sensor_view.h"

namespace {

struct Expected {
    const char* type;
    const char* text;
    QRect rect;
};

// The dialog's controls: left, top, width, height.
const Expected kLayout[] = {
    {"QGroupBox", "Server Connection Info:", {5, 5, 335, 70}},
    {"QLabel", "Server TCP/IP Address:", {15, 30, 180, 17}},
    {"QLabel", "127.0.0.1", {200, 30, 120, 17}},
    {"QLabel", "Server TCP/IP Port:", {15, 50, 180, 17}},
    {"QLabel", "5045", {200, 50, 120, 17}},
    {"QGroupBox", "Connection Status:", {5, 80, 335, 90}},
    {"QLabel", "Status:", {15, 100, 50, 17}},
    {"QLabel", "Connected to client.", {70, 100, 200, 17}},
    {"QLabel", "Number of bytes sent:", {15, 120, 150, 17}},
    {"QLabel", "1500", {200, 120, 130, 17}},
    {"QLabel", "Number of bytes received:", {15, 140, 185, 15}},
    {"QLabel", "20", {200, 140, 130, 15}},
};

QString TextOf(QWidget* w) {
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    return {};
}

// Runs the GUI thread's queue until `done`, for at most the allowance.
template <typename Predicate>
bool PumpUntil(Predicate done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(RemoteSensorQtWindow, ShowsTheServerOnTheGuiThreadAsLaidOut) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "remote_window_qt_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    auto made = std::make_unique<CQVQtRemoteSensorView>();
    CQVQtRemoteSensorView& view = *made;
    CQVRemoteSensorWnd window(std::move(made));
    ASSERT_EQ(window.Start("127.0.0.1", 5045), QV_OK);
    window.SetStatusText("Connected to client.");
    window.SetByteCounts(1500, 20);
    // Another thread's change reaches the widget through the GUI thread too.
    std::thread([&] { window.SetStatusText("Connected to client."); }).join();
    ASSERT_TRUE(PumpUntil([&] {
        auto* received = view.widget() ? view.widget()->findChild<QLabel*>("received") : nullptr;
        return received && received->text() == "20";
    }));

    QWidget* w = view.widget();
    EXPECT_EQ(w->windowTitle(), "Remote Sensor Interface Statistics");
    EXPECT_EQ(w->size(), QSize(350, 210));
    EXPECT_EQ(w->pos(), QPoint(0, 20));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->isVisible());
    const QList<QWidget*> children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.size(), qsizetype(std::size(kLayout)));
    for (const Expected& e : kLayout) {
        SCOPED_TRACE(e.text);
        int found = 0;
        for (QWidget* child : children)
            if (child->geometry() == e.rect && child->inherits(e.type) && TextOf(child) == e.text) ++found;
        EXPECT_EQ(found, 1);
    }

    const QString picture = QStringLiteral(NORVIK_SCREENSHOT_DIR "/remote_sensor_window.png");
    ASSERT_TRUE(w->grab().save(picture, "PNG"));
    const QImage saved(picture);
    EXPECT_EQ(saved.size(), QSize(350, 210));

    window.Close();
    ASSERT_TRUE(PumpUntil([&] { return view.widget() == nullptr && window.threadState() == 0; }));
}

TEST(RemoteSensorQtWindow, WithoutAnApplicationTheWindowIsNotMade) {
    auto made = std::make_unique<CQVQtRemoteSensorView>();
    EXPECT_FALSE(made->Create(QVRemoteSensorTexts{}));
}

}  // namespace
