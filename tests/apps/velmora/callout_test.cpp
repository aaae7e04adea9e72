// The call-out balloon: where each angle puts it, its layout in numbers, one
// balloon a process, pending values, and how it lies over a window that
// keeps repainting beneath it.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTimer>

#include "gui_support.h"
#include "velmora/callout.h"

namespace {

using guitest::App;
using guitest::Pump;

TEST(VelmoraCallOut, TheAngleGivesTheSideOfTheAnchorTheBalloonLiesOn) {
    struct Case {
        int angle, quadrant;
    } cases[] = {{0, 1},   {15, 1},  {35, 1},  {44, 1},  {45, 2},  {90, 2},  {134, 2}, {135, 3},
                 {180, 3}, {214, 3}, {215, 4}, {270, 4}, {314, 4}, {315, 1}, {359, 1}};
    for (const Case& c : cases) EXPECT_EQ(CallOutQuadrant(c.angle), c.quadrant) << c.angle;
}

// A 60 x 48 text: a 70 x 58 box. At 0 degrees with a 100-pixel pointer the
// box lies 100 pixels right of the tip; at 90 degrees with the pointer 60%
// of the box's height (34), the turn of 6.28 to the circle makes the rise 33,
// and at 180 and 270 the pointer of 50 and 40 is 49 and 39 (truncated).
TEST(VelmoraCallOut, TheLayoutPutsTheTipOnTheAnchor) {
    struct Case {
        int angle, shape, size;
        QSize frame;
        QRect box;
        QPoint base1, tip, base2;
    } cases[] = {
        {0, 1, 100, {173, 61}, {100, 0, 70, 58}, {100, 23}, {0, 29}, {100, 35}},
        {90, 2, 100, {73, 94}, {0, 0, 70, 58}, {28, 58}, {35, 92}, {42, 58}},
        {180, 1, 50, {122, 61}, {0, 0, 70, 58}, {70, 23}, {120, 29}, {70, 35}},
        {270, 1, 40, {73, 100}, {0, 39, 70, 58}, {28, 39}, {35, 0}, {42, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const CallOutLayout l = LayoutCallOutBox(c.angle, c.shape, c.size, QSize(60, 48), QPoint(200, 150));
        EXPECT_EQ(l.size, c.frame);
        EXPECT_EQ(l.box, c.box);
        EXPECT_EQ(l.text, QRect(c.box.left() + 5, c.box.top() + 5, 60, 48));
        EXPECT_EQ(l.base1, c.base1);
        EXPECT_EQ(l.tip, c.tip);
        EXPECT_EQ(l.base2, c.base2);
        EXPECT_EQ(l.origin + l.tip, QPoint(200, 150));
    }
}

TEST(VelmoraCallOut, TheTextBoxWidensByATenthUntilTheTextFits) {
    App();
    QSize text, box;
    MeasureCallOutText("", 5, 4, 17, &text, &box);
    EXPECT_EQ(text, QSize(60, 48));
    EXPECT_EQ(box, QSize(70, 58));
    MeasureCallOutText("Please place finger on the fingerprint sensor.", 5, 4, 17, &text, &box);
    EXPECT_EQ(box, text + QSize(10, 10));
    EXPECT_GT(text.width(), 60);
    EXPECT_LE(text.height(), text.width() * 4 / 5 + 1) << "fits the box of its proportion";
}

TEST(VelmoraCallOut, OneBalloonAProcessAndPendingValuesWaitForTheUpdate) {
    App();
    QWidget parent;
    parent.resize(400, 300);
    EXPECT_EQ(CreateCallOut(nullptr, nullptr), nullptr);
    CallOutState* balloon = CreateCallOut(&parent, nullptr);
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(CreateCallOut(&parent, nullptr), nullptr) << "a second one while the first exists";
    SetCallOutText(balloon, QString("Lift and replace finger..."), true);
    EXPECT_EQ(CallOutGeometry(balloon).origin + CallOutGeometry(balloon).tip, QPoint(200, 150)) << "the centre";
    SetCallOutText(balloon, nullptr, false);
    EXPECT_FALSE(CallOutShown(balloon));
    SetCallOutText(balloon, nullptr, true);
    EXPECT_TRUE(CallOutShown(balloon));
    EXPECT_EQ(CallOutText(balloon), "Lift and replace finger...") << "the old text again";

    const CallOutLayout before = CallOutGeometry(balloon);
    SetCallOutSize(balloon, 30, true);  // shape 2: the size is not used, nothing is laid out
    EXPECT_EQ(CallOutGeometry(balloon).size, before.size);
    SetCallOutShape(balloon, 7, true);  // ignored
    EXPECT_EQ(CallOutGeometry(balloon).size, before.size);
    SetCallOutShape(balloon, 1, true);  // now the pending 30 pixels apply
    EXPECT_LT(CallOutGeometry(balloon).size.height(), before.size.height()) << "a shorter pointer";
    SetCallOutAngle(balloon, 360 + 15, false);
    SetCallOutPoint(balloon, QPoint(50, 60), false);
    EXPECT_EQ(CallOutQuadrant(65), 2);
    UpdateCallOut(balloon);
    EXPECT_EQ(CallOutGeometry(balloon).origin + CallOutGeometry(balloon).tip, QPoint(50, 60));
    EXPECT_GT(CallOutGeometry(balloon).box.left(), CallOutGeometry(balloon).tip.x()) << "15 degrees: to the right";
    SetCallOutText(balloon, QString(400, 'x'), true);
    EXPECT_EQ(CallOutText(balloon).size(), 259);
    DestroyCallOut(balloon);
    balloon = CreateCallOut(&parent, nullptr);
    EXPECT_NE(balloon, nullptr) << "a new one after the first went";
    DestroyCallOut(balloon);
}

// A sibling that repaints red twenty times a second stays under the
// balloon: the box is yellow, its shadow black; hidden, the red is back.
TEST(VelmoraCallOut, ARepaintingWindowBeneathDoesNotPaintOverTheBalloon) {
    App();
    struct Busy : QWidget {
        using QWidget::QWidget;
        int paints = 0;
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), Qt::red);
        }
    };
    QWidget screen;
    screen.resize(400, 300);
    auto* busy = new Busy(&screen);
    busy->setGeometry(0, 0, 400, 300);
    CallOutState* balloon = CreateCallOut(&screen, nullptr);
    ASSERT_NE(balloon, nullptr);
    screen.show();
    SetCallOutAngle(balloon, 0, false);
    SetCallOutPoint(balloon, QPoint(60, 150), false);
    SetCallOutText(balloon, QString("No Match - Access Denied"), true);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, busy, [busy] { busy->update(); });
    repaint.start(50);
    const int paintsBefore = busy->paints;
    guitest::PumpUntil([&] { return busy->paints > paintsBefore + 3; }, 2000);
    const QImage shown = guitest::SaveGrab(screen, "balloon_over_repainting_window");
    const CallOutLayout& l = CallOutGeometry(balloon);
    const QRect box = l.box.translated(l.origin);
    EXPECT_EQ(shown.pixelColor(box.left() + 12, box.top() + 3), QColor(255, 255, 160));
    EXPECT_EQ(shown.pixelColor(box.right() + 2, box.center().y()), QColor(Qt::black)) << "the shadow";
    EXPECT_EQ(shown.pixelColor(l.origin + l.tip + QPoint(-3, 0)), QColor(Qt::red)) << "beyond the tip";
    ShowCallOut(balloon, false);
    Pump();
    const QImage hidden = screen.grab().toImage();
    EXPECT_EQ(hidden.pixelColor(box.center()), QColor(Qt::red));
    EXPECT_EQ(hidden.pixelColor(box.right() + 2, box.center().y()), QColor(Qt::red)) << "the shadow too";
    DestroyCallOut(balloon);
}

}  // namespace
