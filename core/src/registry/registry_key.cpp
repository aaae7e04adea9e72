#include "core/registry/registry_key.h"

#include <algorithm>
#include <optional>

#include "plat/text.h"
#include "registry_key_values.h"

using plat::RegAccess;
using plat::RegKey;
using plat::RegResult;
using plat::RegType;
using plat::RegValue;
namespace rv = registry_values;

namespace {

std::optional<plat::Hive> hiveOf(QVRootKey root) {
    switch (root) {
        case HKEY_LOCAL_MACHINE: return plat::Hive::LocalMachine;
        case HKEY_CURRENT_USER: return plat::Hive::CurrentUser;
        default: return std::nullopt;
    }
}

std::u16string_view nameOf(const char16_t* name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// Copies `text` into `out` cut to `length` - 1 characters and a NUL, never
// leaving half of a surrogate pair at the cut.
void copyCut(std::u16string_view text, char16_t* out, uint32_t length) {
    std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
}

}  // namespace

CQVRegistryKey::CQVRegistryKey(const char16_t* basePath, QVRootKey root) : m_hRootKey(root) {
    std::u16string_view path = nameOf(basePath);
    m_bValid = (basePath || root != QV_NO_ROOT_KEY) && path.size() < QV_REG_MAX_STRING;
    if (m_bValid) m_szBasePath = path;
}

CQVRegistryKey::CQVRegistryKey(const char* basePath, QVRootKey root) : m_hRootKey(root) {
    char16_t wide[QV_REG_MAX_STRING];
    bool cut = basePath && plat::narrowToWide(wide, sizeof wide / sizeof wide[0], basePath).truncated;
    m_bValid = (basePath || root != QV_NO_ROOT_KEY) && !cut;
    if (m_bValid && basePath) m_szBasePath = wide;
}

CQVRegistryKey::~CQVRegistryKey() { m_bValid = false; }

std::u16string CQVRegistryKey::QVBuildKeyPath(const char16_t* subkey) const {
    std::u16string path = m_szBasePath;
    if (subkey && *subkey) {
        path += u'\\';
        path += subkey;
    }
    return path;
}

RegResult CQVRegistryKey::QVRegCreateKey(const std::u16string& path, RegKey& key) const {
    auto hive = hiveOf(m_hRootKey);
    return hive ? RegKey::create(*hive, path, key) : RegResult::Failed;
}

RegResult CQVRegistryKey::QVRegOpenKey(const std::u16string& path, RegAccess access, RegKey& key) const {
    auto hive = hiveOf(m_hRootKey);
    return hive ? RegKey::open(*hive, path, access, key) : RegResult::NotFound;
}

RegResult CQVRegistryKey::QVRegSetValue(const RegKey& key, const char16_t* name, RegType type, const void* data,
                                        std::size_t size) const {
    return key.setValue(nameOf(name), type, data, size);
}

RegResult CQVRegistryKey::QVRegQueryValue(const RegKey& key, const char16_t* name, RegValue& value) const {
    return key.queryValue(nameOf(name), value);
}

RegResult CQVRegistryKey::QVRegDeleteValue(const RegKey& key, const char16_t* name) const {
    return key.deleteValue(nameOf(name));
}

RegResult CQVRegistryKey::QVRegDeleteKey(const RegKey& key, const char16_t* subkey) const {
    return key.deleteSubkey(nameOf(subkey));
}

QVStatus CQVRegistryKey::QVQueryValue(const char16_t* subkey, const char16_t* name, RegType type, uint32_t size,
                                      bool sizeAtMost, RegValue& stored) const {
    RegKey key;
    if (QVRegOpenKey(QVBuildKeyPath(subkey), RegAccess::Read, key) != RegResult::Ok) {
        return QV_REGISTRY_ENTRY_NOT_FOUND;
    }
    if (QVRegQueryValue(key, name, stored) != RegResult::Ok) return QV_REGISTRY_ENTRY_NOT_FOUND;
    return rv::usable(stored, {type, size, sizeAtMost}) ? QV_OK : QV_REGISTRY_ENTRY_NOT_FOUND;
}

// 1. query with read access; 2. create the key; 3. query again through it, in
// case another process wrote the value meanwhile; 4. write the default.
// A stored value of the wrong shape is left alone: it reads as the default,
// but what an administrator stored is not replaced behind his back.
CQVRegistryKey::Got CQVRegistryKey::QVGetValue(const char16_t* subkey, const char16_t* name, RegType type,
                                               uint32_t size, const void* defaultData, std::size_t defaultSize,
                                               RegValue& stored) const {
    RegKey key;
    std::u16string path = QVBuildKeyPath(subkey);
    RegResult opened = QVRegOpenKey(path, RegAccess::Read, key);
    if (opened == RegResult::Ok && QVRegQueryValue(key, name, stored) == RegResult::Ok) {
        return rv::usable(stored, {type, size}) ? Got::Stored : Got::Default;
    }
    if (QVRegCreateKey(path, key) != RegResult::Ok) return Got::DefaultNotWritten;
    if (QVRegQueryValue(key, name, stored) == RegResult::Ok) {
        return rv::usable(stored, {type, size}) ? Got::Stored : Got::Default;
    }
    return QVRegSetValue(key, name, type, defaultData, defaultSize) == RegResult::Ok ? Got::Default
                                                                                      : Got::DefaultNotWritten;
}

RegResult CQVRegistryKey::QVWriteValue(const char16_t* subkey, const char16_t* name, RegType type, const void* data,
                                       std::size_t size, bool existingOnly) const {
    RegKey key;
    std::u16string path = QVBuildKeyPath(subkey);
    RegResult r = existingOnly ? QVRegOpenKey(path, RegAccess::ReadWrite, key) : QVRegCreateKey(path, key);
    if (r != RegResult::Ok) return r;
    return QVRegSetValue(key, name, type, data, size);
}

uint32_t CQVRegistryKey::QVGetDWORD(const char16_t* subkey, const char16_t* name, uint32_t defaultValue) {
    if (!m_bValid) return defaultValue;
    RegValue stored;
    auto bytes = rv::encodeDword(defaultValue);
    Got got = QVGetValue(subkey, name, RegType::Dword, 4, bytes.data(), bytes.size(), stored);
    return got == Got::Stored ? rv::decodeDword(stored.data) : defaultValue;
}

QVStatus CQVRegistryKey::QVSetDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) {
    if (!m_bValid) return QV_FUNCTION_FAILED;
    auto bytes = rv::encodeDword(value);
    return QVWriteValue(subkey, name, RegType::Dword, bytes.data(), bytes.size(), false) == RegResult::Ok
               ? QV_OK
               : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVGetString(const char16_t* subkey, const char16_t* name, const char16_t* defaultText,
                                     char16_t* out, uint32_t lengthChars) {
    if (!out || lengthChars == 0) return QV_FUNCTION_FAILED;
    if (lengthChars > QV_REG_MAX_STRING) {
        out[0] = u'\0';
        return QV_FUNCTION_FAILED;
    }
    std::u16string_view def = nameOf(defaultText);
    if (!m_bValid) {
        copyCut(def, out, lengthChars);
        return QV_FUNCTION_FAILED;
    }
    RegValue stored;
    auto bytes = rv::encodeText(def);
    Got got = QVGetValue(subkey, name, RegType::Sz, 0, bytes.data(), bytes.size(), stored);
    if (got == Got::Stored) {
        copyCut(rv::decodeText(stored.data), out, lengthChars);
        return QV_OK;
    }
    copyCut(def, out, lengthChars);
    return got == Got::Default ? QV_OK : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVSetString(const char16_t* subkey, const char16_t* name, const char16_t* text) {
    if (!m_bValid || !text) return QV_FUNCTION_FAILED;
    auto bytes = rv::encodeText(text);
    return QVWriteValue(subkey, name, RegType::Sz, bytes.data(), bytes.size(), false) == RegResult::Ok
               ? QV_OK
               : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVGetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                     const uint8_t* defaultBytes, uint8_t* out) {
    if (byteCount > 0 && (!out || !defaultBytes)) return QV_FUNCTION_FAILED;
    if (!m_bValid) {
        std::copy_n(defaultBytes, byteCount, out);
        return QV_FUNCTION_FAILED;
    }
    RegValue stored;
    Got got = QVGetValue(subkey, name, RegType::Binary, byteCount, defaultBytes, byteCount, stored);
    if (got == Got::Stored) {
        std::copy_n(stored.data.data(), byteCount, out);
        return QV_OK;
    }
    std::copy_n(defaultBytes, byteCount, out);
    return got == Got::Default ? QV_OK : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVSetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                     const uint8_t* bytes) {
    if (!m_bValid || (byteCount > 0 && !bytes)) return QV_FUNCTION_FAILED;
    return QVWriteValue(subkey, name, RegType::Binary, bytes, byteCount, false) == RegResult::Ok
               ? QV_OK
               : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVDeleteValue(const char16_t* name) {
    if (!m_bValid) return QV_FUNCTION_FAILED;
    RegKey key;
    RegResult r = QVRegOpenKey(QVBuildKeyPath(nullptr), RegAccess::ReadWrite, key);
    if (r == RegResult::NotFound) return QV_REGISTRY_ENTRY_NOT_FOUND;
    if (r != RegResult::Ok) return QV_FUNCTION_FAILED;
    return QVRegDeleteValue(key, name) == RegResult::Ok ? QV_OK : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVDeleteKey(const char16_t* subkey) {
    if (!m_bValid || !subkey || !*subkey) return QV_FUNCTION_FAILED;
    RegKey key;
    RegResult r = QVRegOpenKey(QVBuildKeyPath(nullptr), RegAccess::ReadWrite, key);
    if (r == RegResult::NotFound) return QV_REGISTRY_ENTRY_NOT_FOUND;
    if (r != RegResult::Ok) return QV_FUNCTION_FAILED;
    return QVRegDeleteKey(key, subkey) == RegResult::Ok ? QV_OK : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVQueryDWORD(const char16_t* subkey, const char16_t* name, uint32_t* out) {
    if (!m_bValid || !out) return QV_FUNCTION_FAILED;
    RegValue stored;
    QVStatus st = QVQueryValue(subkey, name, RegType::Dword, 4, false, stored);
    if (st == QV_OK) *out = rv::decodeDword(stored.data);
    return st;
}

QVStatus CQVRegistryKey::QVUpdateDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) {
    if (!m_bValid) return QV_FUNCTION_FAILED;
    auto bytes = rv::encodeDword(value);
    return QVWriteValue(subkey, name, RegType::Dword, bytes.data(), bytes.size(), true) == RegResult::Ok
               ? QV_OK
               : QV_REGISTRY_ENTRY_NOT_FOUND;
}

QVStatus CQVRegistryKey::QVQueryString(const char16_t* subkey, const char16_t* name, char16_t* out,
                                       uint32_t lengthChars) {
    if (lengthChars > QV_REG_MAX_STRING || (lengthChars > 0 && !out)) return QV_FUNCTION_FAILED;
    std::fill_n(out, lengthChars, u'\0');
    if (!m_bValid) return QV_FUNCTION_FAILED;
    RegValue stored;
    QVStatus st = QVQueryValue(subkey, name, RegType::Sz, 0, false, stored);
    if (st != QV_OK) return st;
    std::u16string text = rv::decodeText(stored.data);
    if (text.size() + 1 > lengthChars) return QV_REGISTRY_ENTRY_NOT_FOUND;
    std::copy(text.begin(), text.end(), out);
    return QV_OK;
}

QVStatus CQVRegistryKey::QVUpdateString(const char16_t* subkey, const char16_t* name, const char16_t* text) {
    if (!m_bValid || !text) return QV_FUNCTION_FAILED;
    auto bytes = rv::encodeText(text);
    RegResult r = QVWriteValue(subkey, name, RegType::Sz, bytes.data(), bytes.size(), true);
    if (r == RegResult::Ok) return QV_OK;
    return r == RegResult::NotFound ? QV_REGISTRY_ENTRY_NOT_FOUND : QV_FUNCTION_FAILED;
}

QVStatus CQVRegistryKey::QVQueryBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                       uint8_t* out) {
    if (!m_bValid || (byteCount > 0 && !out)) return QV_FUNCTION_FAILED;
    RegValue stored;
    QVStatus st = QVQueryValue(subkey, name, RegType::Binary, byteCount, true, stored);
    if (st == QV_OK) std::copy(stored.data.begin(), stored.data.end(), out);
    return st;
}

QVStatus CQVRegistryKey::QVUpdateBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                        const uint8_t* bytes) {
    if (!m_bValid || (byteCount > 0 && !bytes)) return QV_FUNCTION_FAILED;
    return QVWriteValue(subkey, name, RegType::Binary, bytes, byteCount, true) == RegResult::Ok
               ? QV_OK
               : QV_REGISTRY_ENTRY_NOT_FOUND;
}
