#pragma once
// What the stand-in keyboard-hook library answers and what it was called with.
#include <cstdint>

extern "C" struct FakeKeyboardHook {
    int32_t hookResult;  // of QLSetKeyboardHook
    uint8_t pressed;     // of QLIsSpecifiedKeySequencePressed
    int setCalls;
    int unhookCalls;
    uint32_t virtualKey;
    uint8_t options[3];  // as passed
};
