#pragma once
// The keyboard-hook monitor of one attached sensor: a configured function
// key acts on the sensor. The keyboard hook itself lies outside the stack,
// in a library loaded at run time; the monitor installs it for the key of
// the control record, installs it again when the settings change and copies
// the library's answer, whether the key sequence was pressed, into the
// control record's key-sequence flag, where the input stream reads it.
//
// What sets this monitor apart from a bare "load the library by name":
// - the library is loaded only by the absolute path of a setting (HKLM
//   "Software\Quorvanel\Norvik\KeyboardHook", value "Library"), never found
//   through a search path; a missing one costs one failed load per sensor;
// - a hook that watches every keystroke is installed only while the report
//   switch is set, and removed when it is cleared;
// - a library without all three entry points, or whose hook fails, is tried
//   again once a minute, not every cycle of the sensor thread;
// - a key index outside F1-F12 is never passed on.
//
// Threads: the sensor thread only. The control record lives in shared
// memory, where a settings tool may change the switch, the key, the option
// bytes and the settings-changed flag: each is read as a single word.
#include <cstdint>
#include <memory>
#include <string>

#include "core/sensor/control_record.h"

namespace plat {
class DynamicLibrary;
}

// The library's entry points.
using QLSetKeyboardHookFn = int32_t (*)(uint32_t virtualKey, uint8_t option2, uint8_t option1, uint8_t option3);
using QLIsSpecifiedKeySequencePressedFn = uint8_t (*)();
using QLUnhookKeyboardFn = void (*)();

inline constexpr char kQVKeyboardHookKey[] = "Software\\Quorvanel\\Norvik\\KeyboardHook";
inline constexpr char kQVKeyboardHookLibraryValue[] = "Library";
// Key index 0-11: VK_F1 to VK_F12.
inline constexpr uint32_t kQVVirtualKeyF1 = 0x70;
inline constexpr uint16_t kQVHookKeyCount = 12;
// After a library without its entry points, or a failed hook.
inline constexpr uint32_t kQVHookRetryMs = 60000;

// The setting's path; empty when it is not set.
std::string QVReadKeyboardHookLibrary();

class CQVOSKeyBoardHook {
public:
    CQVOSKeyBoardHook(QVControlRecord& record, std::string libraryPath);
    // Unhooks.
    ~CQVOSKeyBoardHook();
    CQVOSKeyBoardHook(const CQVOSKeyBoardHook&) = delete;
    CQVOSKeyBoardHook& operator=(const CQVOSKeyBoardHook&) = delete;

    // Every cycle of the sensor thread while it holds the sensor's focus.
    void QVMonitorKeyboardHook();
    // Every cycle: the key-sequence flag, 0 unless hooked with the report
    // switch set.
    uint8_t QVCheckKeySequence();
    // Removes the hook and frees the library; clears the hooked and the
    // key-sequence flags.
    void QVUnhookKeyboard();

    bool loadFailed() const { return m_loadFailed; }
    uint32_t loadAttempts() const { return m_loadAttempts; }

private:
    void QVHook();
    bool QVSetHook();
    void QVFreeLibrary(uint32_t retryInMs);

    QVControlRecord& m_record;
    std::string m_libraryPath;
    std::unique_ptr<plat::DynamicLibrary> m_library;
    QLSetKeyboardHookFn m_setHook = nullptr;
    QLIsSpecifiedKeySequencePressedFn m_isPressed = nullptr;
    QLUnhookKeyboardFn m_unhook = nullptr;
    bool m_loadFailed = false;
    uint32_t m_loadAttempts = 0;
    bool m_retryPending = false;
    uint32_t m_retryAt = 0;
};
