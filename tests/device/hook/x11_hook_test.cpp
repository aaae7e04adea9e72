// The platform's keyboard-hook library behind the monitor, in a real X
// session: key presses made with the XTest extension reach the hook.
#include <gtest/gtest.h>

#include <cstdlib>

#include "device/hook/keyboard_hook.h"
// Last: Xlib's macros (None, Bool, Status) would rename what the others declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class X11Session : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "X11 is unavailable (DISPLAY=" << (name ? name : "unset")
                         << "): the keyboard hook over X11 is not tested; run under xvfb-run";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension: no key can be pressed for the test";
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    void Key(KeySym key, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void Tap(KeySym key) {
        Key(key, true);
        Key(key, false);
    }

    Display* display = nullptr;
};

TEST_F(X11Session, TheConfiguredFunctionKeyCountsWhileHeldAndOnceATap) {
    QVControlRecord record{};
    record.hookReportSwitch = 1;
    record.hookKeyIndex = 10;  // F11
    CQVOSKeyBoardHook hook(record, NORVIK_KBHOOK_LIBRARY);
    hook.QVMonitorKeyboardHook();
    ASSERT_EQ(record.hookHooked, 1);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);

    Tap(XK_F10);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);
    Key(XK_F11, true);
    EXPECT_EQ(hook.QVCheckKeySequence(), 1);
    EXPECT_EQ(hook.QVCheckKeySequence(), 1);
    Key(XK_F11, false);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);
    Tap(XK_F11);
    EXPECT_EQ(hook.QVCheckKeySequence(), 1);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);

    // Another key from the settings: the old one no longer counts.
    record.hookKeyIndex = 0;
    record.hookSettingsChanged = 1;
    hook.QVMonitorKeyboardHook();
    EXPECT_EQ(record.hookSettingsChanged, 0);
    Tap(XK_F11);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);
    Tap(XK_F1);
    EXPECT_EQ(hook.QVCheckKeySequence(), 1);

    // A key another client of the session holds cannot be hooked.
    const Window root = DefaultRootWindow(display);
    XGrabKey(display, XKeysymToKeycode(display, XK_F2), AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    record.hookKeyIndex = 1;
    record.hookSettingsChanged = 1;
    hook.QVMonitorKeyboardHook();
    EXPECT_EQ(record.hookHooked, 0);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);
}

}  // namespace
