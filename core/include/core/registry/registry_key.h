#pragma once
// Registry access of the sensor stack: an object bound to one root key and
// one base path. Key path: the base path alone, or base path + "\" + subkey
// when a subkey is given.
//
// - Gets return the stored value; a missing value is written back as the
//   default (tuning values appear in the registry once used). A key that
//   cannot be created (a hive this process may not write) gives the default
//   and writes nothing.
// - Queries read with read access and never write.
// - Sets create the key; updates write into existing keys only.
// - A stored value of another type or size than asked for is treated as
//   missing by gets and queries, is never copied past the caller's buffer,
//   and is never overwritten by a get's default.
//
// Statuses: 0, QV_REGISTRY_ENTRY_NOT_FOUND (-100) key or value missing,
// QV_FUNCTION_FAILED (-127) invalid object, buffer limit exceeded or write
// failed. No operation throws.
//
// Each operation has a wide form and an 8-bit (UTF-8) form; the 8-bit form
// converts its subkey, value name and text arguments to wide strings of at
// most 259 characters (a longer one fails the call) and converts a text
// result back into the caller's buffer.
#include <cstdint>
#include <string>

#include "core/status.h"
#include "plat/registry.h"

// Predefined root keys, with their Windows handle values.
enum QVRootKey : uint32_t {
    QV_NO_ROOT_KEY = 0,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

// Longest text buffer, in characters with the NUL, that string gets and queries accept.
inline constexpr uint32_t QV_REG_MAX_STRING = 260;

class CQVBaseRegistryKey {
public:
    virtual uint32_t QVGetDWORD(const char16_t* subkey, const char16_t* name, uint32_t defaultValue) = 0;
    virtual uint32_t QVGetDWORD(const char* subkey, const char* name, uint32_t defaultValue) = 0;
    virtual QVStatus QVSetDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) = 0;
    virtual QVStatus QVSetDWORD(const char* subkey, const char* name, uint32_t value) = 0;
    virtual QVStatus QVGetString(const char16_t* subkey, const char16_t* name, const char16_t* defaultText,
                                 char16_t* out, uint32_t lengthChars) = 0;
    virtual QVStatus QVGetString(const char* subkey, const char* name, const char* defaultText, char* out,
                                 uint32_t lengthBytes) = 0;
    virtual QVStatus QVSetString(const char16_t* subkey, const char16_t* name, const char16_t* text) = 0;
    virtual QVStatus QVSetString(const char* subkey, const char* name, const char* text) = 0;
    virtual QVStatus QVGetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                 const uint8_t* defaultBytes, uint8_t* out) = 0;
    virtual QVStatus QVGetBinary(const char* subkey, const char* name, uint32_t byteCount,
                                 const uint8_t* defaultBytes, uint8_t* out) = 0;
    virtual QVStatus QVSetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                 const uint8_t* bytes) = 0;
    virtual QVStatus QVSetBinary(const char* subkey, const char* name, uint32_t byteCount,
                                 const uint8_t* bytes) = 0;
    virtual QVStatus QVDeleteValue(const char16_t* name) = 0;
    virtual QVStatus QVDeleteValue(const char* name) = 0;
    virtual QVStatus QVDeleteKey(const char16_t* subkey) = 0;
    virtual QVStatus QVDeleteKey(const char* subkey) = 0;
    virtual QVStatus QVQueryDWORD(const char16_t* subkey, const char16_t* name, uint32_t* out) = 0;
    virtual QVStatus QVQueryDWORD(const char* subkey, const char* name, uint32_t* out) = 0;
    virtual QVStatus QVUpdateDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) = 0;
    virtual QVStatus QVUpdateDWORD(const char* subkey, const char* name, uint32_t value) = 0;
    virtual QVStatus QVQueryString(const char16_t* subkey, const char16_t* name, char16_t* out,
                                   uint32_t lengthChars) = 0;
    virtual QVStatus QVQueryString(const char* subkey, const char* name, char* out, uint32_t lengthBytes) = 0;
    virtual QVStatus QVUpdateString(const char16_t* subkey, const char16_t* name, const char16_t* text) = 0;
    virtual QVStatus QVUpdateString(const char* subkey, const char* name, const char* text) = 0;
    virtual QVStatus QVQueryBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                   uint8_t* out) = 0;
    virtual QVStatus QVQueryBinary(const char* subkey, const char* name, uint32_t byteCount, uint8_t* out) = 0;
    virtual QVStatus QVUpdateBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                                    const uint8_t* bytes) = 0;
    virtual QVStatus QVUpdateBinary(const char* subkey, const char* name, uint32_t byteCount,
                                    const uint8_t* bytes) = 0;

    virtual ~CQVBaseRegistryKey() = default;
};

class CQVRegistryKey : public CQVBaseRegistryKey {
public:
    // Valid when a base path or a root key is given; a base path longer than
    // 259 characters makes the object invalid rather than naming another key.
    CQVRegistryKey(const char* basePath, QVRootKey root);
    CQVRegistryKey(const char16_t* basePath, QVRootKey root);
    ~CQVRegistryKey() override;
    CQVRegistryKey(const CQVRegistryKey&) = delete;
    CQVRegistryKey& operator=(const CQVRegistryKey&) = delete;

    uint32_t QVGetDWORD(const char16_t* subkey, const char16_t* name, uint32_t defaultValue) override;
    uint32_t QVGetDWORD(const char* subkey, const char* name, uint32_t defaultValue) override;
    QVStatus QVSetDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) override;
    QVStatus QVSetDWORD(const char* subkey, const char* name, uint32_t value) override;
    // Invalid object: the default in the buffer and -127.
    QVStatus QVGetString(const char16_t* subkey, const char16_t* name, const char16_t* defaultText,
                         char16_t* out, uint32_t lengthChars) override;
    QVStatus QVGetString(const char* subkey, const char* name, const char* defaultText, char* out,
                         uint32_t lengthBytes) override;
    QVStatus QVSetString(const char16_t* subkey, const char16_t* name, const char16_t* text) override;
    QVStatus QVSetString(const char* subkey, const char* name, const char* text) override;
    // Only a stored value of exactly byteCount bytes is copied; any other size
    // gives the default.
    QVStatus QVGetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                         const uint8_t* defaultBytes, uint8_t* out) override;
    QVStatus QVGetBinary(const char* subkey, const char* name, uint32_t byteCount, const uint8_t* defaultBytes,
                         uint8_t* out) override;
    QVStatus QVSetBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                         const uint8_t* bytes) override;
    QVStatus QVSetBinary(const char* subkey, const char* name, uint32_t byteCount, const uint8_t* bytes) override;
    QVStatus QVDeleteValue(const char16_t* name) override;
    QVStatus QVDeleteValue(const char* name) override;
    QVStatus QVDeleteKey(const char16_t* subkey) override;
    QVStatus QVDeleteKey(const char* subkey) override;
    QVStatus QVQueryDWORD(const char16_t* subkey, const char16_t* name, uint32_t* out) override;
    QVStatus QVQueryDWORD(const char* subkey, const char* name, uint32_t* out) override;
    QVStatus QVUpdateDWORD(const char16_t* subkey, const char16_t* name, uint32_t value) override;
    QVStatus QVUpdateDWORD(const char* subkey, const char* name, uint32_t value) override;
    QVStatus QVQueryString(const char16_t* subkey, const char16_t* name, char16_t* out,
                           uint32_t lengthChars) override;
    QVStatus QVQueryString(const char* subkey, const char* name, char* out, uint32_t lengthBytes) override;
    QVStatus QVUpdateString(const char16_t* subkey, const char16_t* name, const char16_t* text) override;
    QVStatus QVUpdateString(const char* subkey, const char* name, const char* text) override;
    // Reads a stored value of at most byteCount bytes; bytes past a shorter
    // value are left as they were.
    QVStatus QVQueryBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                           uint8_t* out) override;
    QVStatus QVQueryBinary(const char* subkey, const char* name, uint32_t byteCount, uint8_t* out) override;
    QVStatus QVUpdateBinary(const char16_t* subkey, const char16_t* name, uint32_t byteCount,
                            const uint8_t* bytes) override;
    QVStatus QVUpdateBinary(const char* subkey, const char* name, uint32_t byteCount,
                            const uint8_t* bytes) override;

private:
    enum class Got : uint8_t { Stored, Default, DefaultNotWritten };
    // The get-with-default steps shared by the three value types.
    Got QVGetValue(const char16_t* subkey, const char16_t* name, plat::RegType type, uint32_t size,
                   const void* defaultData, std::size_t defaultSize, plat::RegValue& stored) const;
    // Reads a value with read access: 0 with the value, -100 when missing or unusable.
    QVStatus QVQueryValue(const char16_t* subkey, const char16_t* name, plat::RegType type, uint32_t size,
                          bool sizeAtMost, plat::RegValue& stored) const;
    // Writes into a created (or, with `existingOnly`, an existing) key.
    plat::RegResult QVWriteValue(const char16_t* subkey, const char16_t* name, plat::RegType type,
                                 const void* data, std::size_t size, bool existingOnly) const;
    std::u16string QVBuildKeyPath(const char16_t* subkey) const;
    plat::RegResult QVRegCreateKey(const std::u16string& path, plat::RegKey& key) const;
    plat::RegResult QVRegOpenKey(const std::u16string& path, plat::RegAccess access, plat::RegKey& key) const;
    plat::RegResult QVRegSetValue(const plat::RegKey& key, const char16_t* name, plat::RegType type,
                                  const void* data, std::size_t size) const;
    plat::RegResult QVRegQueryValue(const plat::RegKey& key, const char16_t* name, plat::RegValue& value) const;
    plat::RegResult QVRegDeleteValue(const plat::RegKey& key, const char16_t* name) const;
    plat::RegResult QVRegDeleteKey(const plat::RegKey& key, const char16_t* subkey) const;

    bool m_bValid = false;
    QVRootKey m_hRootKey = QV_NO_ROOT_KEY;
    std::u16string m_szBasePath;
};
