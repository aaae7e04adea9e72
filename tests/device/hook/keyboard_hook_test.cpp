// The keyboard-hook monitor over the stand-in libraries, cycle by cycle,
// with time on a manual clock.
#include <gtest/gtest.h>

#include <string>

#include "core/registry/registry_key.h"
#include "device/hook/keyboard_hook.h"
#include "plat/clock.h"
#include "plat/dynlib.h"

#include "fake_keyboard_hook.h"

namespace {

// The library's own state; holding it keeps the library loaded while the
// monitor frees and loads it again.
class FakeLibrary {
public:
    explicit FakeLibrary(const char* path) : m_library(plat::DynamicLibrary::open(path)) {
        if (m_library) m_state = static_cast<FakeKeyboardHook*>(m_library->symbol("g_fakeKeyboardHook"));
        if (m_state) *m_state = {1, 0, 0, 0, 0, {}};
    }
    FakeKeyboardHook& operator*() { return *m_state; }
    FakeKeyboardHook* operator->() { return m_state; }
    explicit operator bool() const { return m_state != nullptr; }

private:
    std::unique_ptr<plat::DynamicLibrary> m_library;
    FakeKeyboardHook* m_state = nullptr;
};

class KeyboardHook : public ::testing::Test {
protected:
    KeyboardHook() {
        record.hookOption2 = 1;  // the defaults
        record.hookKeyIndex = 10;
    }
    void Cycles(CQVOSKeyBoardHook& hook, int count) {
        for (int i = 0; i < count; ++i) {
            hook.QVMonitorKeyboardHook();
            hook.QVCheckKeySequence();
            clock.advance(5);
        }
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    QVControlRecord record{};
};

TEST_F(KeyboardHook, LoadsHooksAndReportsAsTheLibraryAndTheSwitchAllow) {
    struct Row {
        const char* name;
        std::string path;
        int32_t hookResult;
        uint8_t reportSwitch;
        uint32_t attemptsIn3Cycles, attemptsAMinuteLater;
        bool loadFailed;
        uint8_t hooked, keyFlag;
    };
    const std::string missing = std::string(FAKE_HOOK_LIBRARY) + ".missing";
    const Row rows[] = {
        {"missing library", missing, 1, 1, 1, 1, true, 0, 0},
        {"relative path", "libfake_keyboard_hook.so", 1, 1, 1, 1, true, 0, 0},
        {"no path set", "", 1, 1, 1, 1, true, 0, 0},
        {"missing export", FAKE_HOOK_PARTIAL_LIBRARY, 1, 1, 1, 2, false, 0, 0},
        {"hook fails", FAKE_HOOK_LIBRARY, 0, 1, 1, 2, false, 0, 0},
        {"hooked", FAKE_HOOK_LIBRARY, 1, 1, 1, 1, false, 1, 1},
        {"report switch clear", FAKE_HOOK_LIBRARY, 1, 0, 0, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLibrary library(FAKE_HOOK_LIBRARY);
        ASSERT_TRUE(library);
        library->hookResult = row.hookResult;
        library->pressed = 1;
        record = {};
        record.hookKeyIndex = 10;
        record.hookReportSwitch = row.reportSwitch;
        {
            CQVOSKeyBoardHook hook(record, row.path);
            Cycles(hook, 3);
            EXPECT_EQ(hook.loadAttempts(), row.attemptsIn3Cycles);
            EXPECT_EQ(hook.loadFailed(), row.loadFailed);
            EXPECT_EQ(record.hookHooked, row.hooked);
            EXPECT_EQ(record.hookKeySequence, row.keyFlag);
            EXPECT_EQ(hook.QVCheckKeySequence(), row.keyFlag);
            clock.advance(kQVHookRetryMs);
            Cycles(hook, 3);
            EXPECT_EQ(hook.loadAttempts(), row.attemptsAMinuteLater);
        }
        // Destroying the monitor unhooks what it hooked.
        EXPECT_EQ(library->unhookCalls, row.hooked);
        EXPECT_EQ(record.hookHooked, 0);
    }
}

TEST_F(KeyboardHook, TheKeyAndTheOptionsGoToTheLibraryInItsOrder) {
    FakeLibrary library(FAKE_HOOK_LIBRARY);
    ASSERT_TRUE(library);
    record.hookReportSwitch = 1;
    record.hookOption1 = 0x11;
    record.hookOption2 = 0x22;
    record.hookOption3 = 0x33;
    CQVOSKeyBoardHook hook(record, FAKE_HOOK_LIBRARY);
    Cycles(hook, 1);
    ASSERT_EQ(record.hookHooked, 1);
    EXPECT_EQ(library->virtualKey, 0x7Bu - 1);  // F11
    EXPECT_EQ(library->options[0], 0x22);
    EXPECT_EQ(library->options[1], 0x11);
    EXPECT_EQ(library->options[2], 0x33);

    // Another process changes the key: the hook is set again, once.
    record.hookKeyIndex = 0;
    record.hookSettingsChanged = 1;
    Cycles(hook, 3);
    EXPECT_EQ(library->setCalls, 2);
    EXPECT_EQ(library->virtualKey, 0x70u);
    EXPECT_EQ(record.hookSettingsChanged, 0);
    EXPECT_EQ(record.hookHooked, 1);

    // A key outside F1-F12 is not passed on: the change fails and unhooks.
    record.hookKeyIndex = 12;
    record.hookSettingsChanged = 1;
    Cycles(hook, 1);
    EXPECT_EQ(library->setCalls, 2);
    EXPECT_EQ(library->unhookCalls, 1);
    EXPECT_EQ(record.hookHooked, 0);
    EXPECT_EQ(record.hookSettingsChanged, 1);

    // A good key again hooks on the next try.
    record.hookKeyIndex = 5;
    clock.advance(kQVHookRetryMs);
    Cycles(hook, 1);
    EXPECT_EQ(record.hookHooked, 1);
    EXPECT_EQ(library->virtualKey, 0x75u);
}

TEST_F(KeyboardHook, AFailedChangeUnhooksAndTheSwitchTurnsTheHookOnAndOff) {
    FakeLibrary library(FAKE_HOOK_LIBRARY);
    ASSERT_TRUE(library);
    record.hookReportSwitch = 1;
    CQVOSKeyBoardHook hook(record, FAKE_HOOK_LIBRARY);
    Cycles(hook, 1);
    ASSERT_EQ(record.hookHooked, 1);

    library->hookResult = 0;
    record.hookSettingsChanged = 1;
    library->pressed = 1;
    Cycles(hook, 1);
    EXPECT_EQ(library->unhookCalls, 1);
    EXPECT_EQ(record.hookHooked, 0);
    EXPECT_EQ(record.hookKeySequence, 0);

    library->hookResult = 1;
    clock.advance(kQVHookRetryMs);
    Cycles(hook, 1);
    ASSERT_EQ(record.hookHooked, 1);
    EXPECT_EQ(hook.QVCheckKeySequence(), 1);
    library->pressed = 0;
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);

    // The switch cleared: no hook watches the keyboard, no key counts.
    library->pressed = 1;
    record.hookReportSwitch = 0;
    Cycles(hook, 1);
    EXPECT_EQ(library->unhookCalls, 2);
    EXPECT_EQ(record.hookHooked, 0);
    EXPECT_EQ(hook.QVCheckKeySequence(), 0);
    EXPECT_EQ(record.hookKeySequence, 0);
    record.hookReportSwitch = 1;
    Cycles(hook, 1);
    EXPECT_EQ(record.hookHooked, 1);
}

TEST(KeyboardHookSetting, TheLibraryPathComesFromTheMachineHive) {
    CQVRegistryKey key(kQVKeyboardHookKey, HKEY_LOCAL_MACHINE);
    key.QVDeleteValue(kQVKeyboardHookLibraryValue);
    EXPECT_EQ(QVReadKeyboardHookLibrary(), "");
    ASSERT_EQ(key.QVSetString(static_cast<const char*>(nullptr), kQVKeyboardHookLibraryValue, FAKE_HOOK_LIBRARY), QV_OK);
    EXPECT_EQ(QVReadKeyboardHookLibrary(), FAKE_HOOK_LIBRARY);
    // A number where the path belongs is no path.
    ASSERT_EQ(key.QVSetDWORD(static_cast<const char*>(nullptr), kQVKeyboardHookLibraryValue, 7), QV_OK);
    EXPECT_EQ(QVReadKeyboardHookLibrary(), "");
    key.QVDeleteValue(kQVKeyboardHookLibraryValue);
}

}  // namespace
