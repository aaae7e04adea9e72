// The 8-bit forms: UTF-8 arguments converted to wide strings of at most 259
// characters, the wide form called, text results converted back. An argument
// too long to convert whole fails the call rather than naming another key or
// value.
#include <algorithm>
#include <cstring>

#include "core/registry/registry_key.h"
#include "plat/text.h"

namespace {

class Wide {
public:
    explicit Wide(const char* s) {
        if (s) ok_ = !plat::narrowToWide(buf_, sizeof buf_ / sizeof buf_[0], s).truncated;
    }
    bool ok() const { return ok_; }
    // NULL stays NULL: a missing subkey means the base key.
    const char16_t* get(const char* original) const { return original ? buf_ : nullptr; }

private:
    char16_t buf_[QV_REG_MAX_STRING] = {};
    bool ok_ = true;
};

}  // namespace

#define QV_WIDEN(var) \
    Wide w_##var(var); \
    const char16_t* w##var = w_##var.get(var)

uint32_t CQVRegistryKey::QVGetDWORD(const char* subkey, const char* name, uint32_t defaultValue) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return defaultValue;
    return QVGetDWORD(wsubkey, wname, defaultValue);
}

QVStatus CQVRegistryKey::QVSetDWORD(const char* subkey, const char* name, uint32_t value) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVSetDWORD(wsubkey, wname, value);
}

QVStatus CQVRegistryKey::QVGetString(const char* subkey, const char* name, const char* defaultText, char* out,
                                     uint32_t lengthBytes) {
    if (!out || lengthBytes == 0) return QV_FUNCTION_FAILED;
    if (lengthBytes > QV_REG_MAX_STRING) {
        out[0] = '\0';
        return QV_FUNCTION_FAILED;
    }
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    QV_WIDEN(defaultText);
    if (!w_subkey.ok() || !w_name.ok() || !w_defaultText.ok()) {
        plat::wideToNarrow(out, lengthBytes, plat::toWide(defaultText ? defaultText : ""));
        return QV_FUNCTION_FAILED;
    }
    char16_t wide[QV_REG_MAX_STRING];
    QVStatus st = QVGetString(wsubkey, wname, wdefaultText, wide, QV_REG_MAX_STRING);
    plat::wideToNarrow(out, lengthBytes, wide);
    return st;
}

QVStatus CQVRegistryKey::QVSetString(const char* subkey, const char* name, const char* text) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    QV_WIDEN(text);
    if (!w_subkey.ok() || !w_name.ok() || !w_text.ok()) return QV_FUNCTION_FAILED;
    return QVSetString(wsubkey, wname, wtext);
}

QVStatus CQVRegistryKey::QVGetBinary(const char* subkey, const char* name, uint32_t byteCount,
                                     const uint8_t* defaultBytes, uint8_t* out) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) {
        if (byteCount > 0 && out && defaultBytes) std::copy_n(defaultBytes, byteCount, out);
        return QV_FUNCTION_FAILED;
    }
    return QVGetBinary(wsubkey, wname, byteCount, defaultBytes, out);
}

QVStatus CQVRegistryKey::QVSetBinary(const char* subkey, const char* name, uint32_t byteCount,
                                     const uint8_t* bytes) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVSetBinary(wsubkey, wname, byteCount, bytes);
}

QVStatus CQVRegistryKey::QVDeleteValue(const char* name) {
    QV_WIDEN(name);
    if (!w_name.ok()) return QV_FUNCTION_FAILED;
    return QVDeleteValue(wname);
}

QVStatus CQVRegistryKey::QVDeleteKey(const char* subkey) {
    QV_WIDEN(subkey);
    if (!w_subkey.ok()) return QV_FUNCTION_FAILED;
    return QVDeleteKey(wsubkey);
}

QVStatus CQVRegistryKey::QVQueryDWORD(const char* subkey, const char* name, uint32_t* out) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVQueryDWORD(wsubkey, wname, out);
}

QVStatus CQVRegistryKey::QVUpdateDWORD(const char* subkey, const char* name, uint32_t value) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVUpdateDWORD(wsubkey, wname, value);
}

QVStatus CQVRegistryKey::QVQueryString(const char* subkey, const char* name, char* out, uint32_t lengthBytes) {
    if (lengthBytes > QV_REG_MAX_STRING || (lengthBytes > 0 && !out)) return QV_FUNCTION_FAILED;
    if (lengthBytes > 0) std::memset(out, 0, lengthBytes);
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    char16_t wide[QV_REG_MAX_STRING];
    QVStatus st = QVQueryString(wsubkey, wname, wide, QV_REG_MAX_STRING);
    if (st != QV_OK) return st;
    if (plat::wideToNarrow(out, lengthBytes, wide).truncated) {
        if (lengthBytes > 0) std::memset(out, 0, lengthBytes);
        return QV_REGISTRY_ENTRY_NOT_FOUND;
    }
    return QV_OK;
}

QVStatus CQVRegistryKey::QVUpdateString(const char* subkey, const char* name, const char* text) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    QV_WIDEN(text);
    if (!w_subkey.ok() || !w_name.ok() || !w_text.ok()) return QV_FUNCTION_FAILED;
    return QVUpdateString(wsubkey, wname, wtext);
}

QVStatus CQVRegistryKey::QVQueryBinary(const char* subkey, const char* name, uint32_t byteCount, uint8_t* out) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVQueryBinary(wsubkey, wname, byteCount, out);
}

QVStatus CQVRegistryKey::QVUpdateBinary(const char* subkey, const char* name, uint32_t byteCount,
                                        const uint8_t* bytes) {
    QV_WIDEN(subkey);
    QV_WIDEN(name);
    if (!w_subkey.ok() || !w_name.ok()) return QV_FUNCTION_FAILED;
    return QVUpdateBinary(wsubkey, wname, byteCount, bytes);
}
