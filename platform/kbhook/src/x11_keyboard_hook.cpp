// The keyboard hook over the X11 session: QLSetKeyboardHook grabs one
// function key (F1-F12, with any modifiers) on the root window of the
// display named by DISPLAY, on a connection of its own; the grab delivers the
// key's presses and releases to this library, and the key counts as pressed
// while it is held down, and once after a press that came and went between
// two questions. It needs no rights beyond the session's own and reads no
// device. A key another client has grabbed already cannot be hooked.
//
// The grab takes the key from the other programs of the session: that is
// what a key given to the sensor means. The option bytes are not used.
//
// The three entry points may be called from any thread; one lock keeps
// them apart. Events are read only when asked for, on the caller's thread.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <mutex>

namespace {

constexpr uint32_t kVirtualKeyF1 = 0x70;
constexpr uint32_t kVirtualKeyF12 = 0x7B;

struct Grab {
    Display* display = nullptr;
    Window root = 0;
    KeyCode code = 0;
    bool down = false;
    bool tapped = false;
};

std::mutex g_lock;
Grab g_grab;
int g_grabError = 0;

int CatchGrabError(Display*, XErrorEvent* error) {
    g_grabError = error->error_code;
    return 0;
}

void Release() {
    if (!g_grab.display) return;
    XUngrabKey(g_grab.display, g_grab.code, AnyModifier, g_grab.root);
    XCloseDisplay(g_grab.display);
    g_grab = {};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t QLSetKeyboardHook(uint32_t virtualKey, uint8_t, uint8_t, uint8_t) {
    std::lock_guard guard(g_lock);
    Release();
    if (virtualKey < kVirtualKeyF1 || virtualKey > kVirtualKeyF12) return 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const KeyCode code = XKeysymToKeycode(display, XK_F1 + (virtualKey - kVirtualKeyF1));
    if (code == 0) {
        XCloseDisplay(display);
        return 0;
    }
    const Window root = DefaultRootWindow(display);
    // A grab of a key another client holds fails with BadAccess, reported
    // later; the round trip brings it here instead of to Xlib's handler,
    // which would end the process.
    XSync(display, False);
    g_grabError = 0;
    const auto previous = XSetErrorHandler(CatchGrabError);
    XGrabKey(display, code, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_grabError != 0) {
        XCloseDisplay(display);
        return 0;
    }
    g_grab = {display, root, code, false, false};
    return 1;
}

__attribute__((visibility("default"))) uint8_t QLIsSpecifiedKeySequencePressed() {
    std::lock_guard guard(g_lock);
    if (!g_grab.display) return 0;
    // The round trip brings every event the server sent before it.
    XSync(g_grab.display, False);
    while (XPending(g_grab.display) > 0) {
        XEvent event;
        XNextEvent(g_grab.display, &event);
        if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.keycode != g_grab.code) continue;
        g_grab.down = event.type == KeyPress;
        g_grab.tapped = g_grab.tapped || g_grab.down;
    }
    const bool pressed = g_grab.down || g_grab.tapped;
    g_grab.tapped = false;
    return pressed ? 1 : 0;
}

__attribute__((visibility("default"))) void QLUnhookKeyboard() {
    std::lock_guard guard(g_lock);
    Release();
}
}
