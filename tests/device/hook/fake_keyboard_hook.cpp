// A keyboard-hook library for the monitor's tests: it hooks nothing and
// answers as the test that loaded it tells it through `g_fakeKeyboardHook`.
// Built once with all three entry points and once without QLUnhookKeyboard.
#include "fake_keyboard_hook.h"

extern "C" {

__attribute__((visibility("default"))) FakeKeyboardHook g_fakeKeyboardHook = {1, 0, 0, 0, 0, {}};

__attribute__((visibility("default"))) int32_t QLSetKeyboardHook(uint32_t virtualKey, uint8_t a, uint8_t b,
                                                                 uint8_t c) {
    ++g_fakeKeyboardHook.setCalls;
    g_fakeKeyboardHook.virtualKey = virtualKey;
    g_fakeKeyboardHook.options[0] = a;
    g_fakeKeyboardHook.options[1] = b;
    g_fakeKeyboardHook.options[2] = c;
    return g_fakeKeyboardHook.hookResult;
}

__attribute__((visibility("default"))) uint8_t QLIsSpecifiedKeySequencePressed() { return g_fakeKeyboardHook.pressed; }

#ifndef FAKE_HOOK_WITHOUT_UNHOOK
__attribute__((visibility("default"))) void QLUnhookKeyboard() { ++g_fakeKeyboardHook.unhookCalls; }
#endif
}
