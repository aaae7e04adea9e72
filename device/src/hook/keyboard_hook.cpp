#include "device/hook/keyboard_hook.h"

#include <atomic>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "plat/clock.h"
#include "plat/dynlib.h"

namespace {

template <class T>
T Load(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

template <class T>
void Store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

}  // namespace

std::string QVReadKeyboardHookLibrary() {
    CQVRegistryKey key(kQVKeyboardHookKey, HKEY_LOCAL_MACHINE);
    char path[QV_REG_MAX_STRING] = {};
    if (key.QVQueryString(nullptr, kQVKeyboardHookLibraryValue, path, sizeof path) != QV_OK) return {};
    path[sizeof path - 1] = '\0';
    return path;
}

CQVOSKeyBoardHook::CQVOSKeyBoardHook(QVControlRecord& record, std::string libraryPath)
    : m_record(record), m_libraryPath(std::move(libraryPath)) {}

CQVOSKeyBoardHook::~CQVOSKeyBoardHook() { QVUnhookKeyboard(); }

void CQVOSKeyBoardHook::QVMonitorKeyboardHook() {
    if (!Load(m_record.hookReportSwitch)) {
        if (Load(m_record.hookHooked) || m_library) QVUnhookKeyboard();
        return;
    }
    if (!Load(m_record.hookHooked)) {
        QVHook();
        return;
    }
    if (m_library && Load(m_record.hookSettingsChanged)) {
        if (QVSetHook()) {
            Store(m_record.hookSettingsChanged, uint8_t{0});
            qvtrace::sensor.text(QV_TRACE_INFO, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Successfully changed Keyboard hook settings.");
        } else {
            qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Failed hook the Keybaord!");
            QVUnhookKeyboard();
        }
    }
}

void CQVOSKeyBoardHook::QVHook() {
    if (m_loadFailed) return;
    if (m_retryPending && int32_t(plat::tickCount() - m_retryAt) < 0) return;
    m_retryPending = false;
    ++m_loadAttempts;
    m_library = plat::DynamicLibrary::open(m_libraryPath);
    if (!m_library) {
        m_loadFailed = true;
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Failed to load Keybaord hook library");
        return;
    }
    m_setHook = reinterpret_cast<QLSetKeyboardHookFn>(m_library->symbol("QLSetKeyboardHook"));
    m_isPressed = reinterpret_cast<QLIsSpecifiedKeySequencePressedFn>(m_library->symbol("QLIsSpecifiedKeySequencePressed"));
    m_unhook = reinterpret_cast<QLUnhookKeyboardFn>(m_library->symbol("QLUnhookKeyboard"));
    if (!m_setHook || !m_isPressed || !m_unhook) {
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Invalid support dll");
        QVFreeLibrary(kQVHookRetryMs);
        return;
    }
    if (!QVSetHook()) {
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Failed hook the Keybaord!");
        QVFreeLibrary(kQVHookRetryMs);
        return;
    }
    Store(m_record.hookHooked, uint8_t{1});
    qvtrace::sensor.text(QV_TRACE_INFO, "CQVOSKeyBoardHook::QVMonitorKeyboardHook: Keyboard hooked.");
}

// The library is handed the option bytes second, first, third, as stored.
bool CQVOSKeyBoardHook::QVSetHook() {
    const uint16_t keyIndex = Load(m_record.hookKeyIndex);
    if (keyIndex >= kQVHookKeyCount) return false;
    return m_setHook(kQVVirtualKeyF1 + keyIndex, Load(m_record.hookOption2), Load(m_record.hookOption1),
                     Load(m_record.hookOption3)) != 0;
}

void CQVOSKeyBoardHook::QVFreeLibrary(uint32_t retryInMs) {
    m_setHook = nullptr;
    m_isPressed = nullptr;
    m_unhook = nullptr;
    m_library.reset();
    m_retryPending = true;
    m_retryAt = plat::tickCount() + retryInMs;
}

uint8_t CQVOSKeyBoardHook::QVCheckKeySequence() {
    if (!Load(m_record.hookReportSwitch) || !Load(m_record.hookHooked)) return 0;
    if (m_library) Store(m_record.hookKeySequence, uint8_t(m_isPressed() ? 1 : 0));
    return Load(m_record.hookKeySequence);
}

void CQVOSKeyBoardHook::QVUnhookKeyboard() {
    if (m_library) {
        m_unhook();
        QVFreeLibrary(0);
    }
    m_retryPending = false;
    Store(m_record.hookHooked, uint8_t{0});
    // The library that answered for the key is gone: no key counts as pressed.
    Store(m_record.hookKeySequence, uint8_t{0});
}
