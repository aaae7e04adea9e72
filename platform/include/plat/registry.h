#pragma once
// The registry store: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER as two SQLite
// databases in the registry folder (NORVIK_REGISTRY_DIR, else
// $XDG_STATE_HOME/norvik, else ~/.local/state/norvik).
//
// Keys are paths of components separated by "\"; empty components are
// skipped. "/" is no separator and no part of a key name either: a path
// holding one is refused (InvalidArgument), so that no tool can make a key
// that another cannot name. Key and value names match case-insensitively and keep the case they
// were created with. Values keep their type and bytes exactly as written.
//
// Contract:
// - Every write is one transaction, so a reader in any process sees a value
//   either whole before or whole after a write, and concurrent writers never
//   lose each other's updates.
// - One connection per hive per process, opened on first use and shared by
//   all threads (calls are serialised inside); a forked child opens its own.
// - A hive that cannot be written (file modes, or the read-only seam below)
//   answers reads as usual and refuses every write with AccessDenied; a hive
//   that cannot be opened at all reads as empty.
// - A hive file that is not a hive (damaged bytes, or a database of another
//   program) is never written: every call on it answers Damaged, and the
//   platform log reports it once per process.
// - Files: the folder, when the store makes it, is 0700; the user hive and
//   its -wal and -shm files are 0600 always; the machine hive's are 0664
//   (readable by every account, as HKLM is, writable by its owner and the
//   folder's group), so it holds no secret.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class Hive : uint8_t { LocalMachine, CurrentUser };

// Value types, numbered as the Windows registry numbers them.
enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4 };

enum class RegAccess : uint8_t { Read, ReadWrite };

enum class RegResult : uint8_t {
    Ok,
    NotFound,         // key or value missing
    AccessDenied,     // write on a read-only key or hive
    HasSubkeys,       // a key to delete still has subkeys
    InvalidArgument,  // a name too long or holding "/", a type the store does not keep, a value too big
    Failed,           // the store itself failed (busy past its time-out, I/O)
    Damaged,          // the hive's file is not a hive; it is left as it is
};

struct RegValue {
    RegType type = RegType::Binary;
    std::vector<uint8_t> data;
};

struct RegNamedValue {
    std::u16string name;
    RegValue value;
};

// Longest key or value name component, as on Windows.
inline constexpr std::size_t kMaxRegNameChars = 255;
inline constexpr std::size_t kMaxRegValueNameChars = 16383;
// Largest value the store keeps: a megabyte, the most a value of a Windows
// hive in its standard format holds. The stack's own largest value is a
// sensor's control record; more than this is a mistake or an attack, and
// would cost the writer and every reader its size in memory and time.
inline constexpr std::size_t kMaxRegValueBytes = std::size_t(1) << 20;

// An opened key. Cheap to copy; holds no store resources, so a key deleted by
// another process while open simply makes later calls answer NotFound.
class RegKey {
public:
    RegKey() = default;

    // Opens an existing key.
    static RegResult open(Hive hive, std::u16string_view path, RegAccess access, RegKey& out);
    // Opens a key for reading and writing, creating missing keys on the way
    // in one transaction.
    static RegResult create(Hive hive, std::u16string_view path, RegKey& out);

    RegResult queryValue(std::u16string_view name, RegValue& out) const;
    RegResult setValue(std::u16string_view name, RegType type, const void* data, std::size_t size) const;
    RegResult deleteValue(std::u16string_view name) const;
    // Deletes a direct or deeper subkey (path relative to this key) with its
    // values; refused with HasSubkeys while it has subkeys of its own.
    RegResult deleteSubkey(std::u16string_view path) const;

    // Subkey names in case-insensitive name order; values in creation order.
    RegResult subkeys(std::vector<std::u16string>& out) const;
    RegResult values(std::vector<RegNamedValue>& out) const;

    bool writable() const { return access_ == RegAccess::ReadWrite; }

private:
    RegKey(Hive hive, int64_t id, RegAccess access) : hive_(hive), id_(id), access_(access) {}
    Hive hive_ = Hive::LocalMachine;
    int64_t id_ = 0;
    RegAccess access_ = RegAccess::Read;
};

// Folder of the two hive databases.
std::string registryDir();

// Seam for tests and tools: makes the hive behave as one whose files this
// process may not write (a root process bypasses file modes). Takes effect
// on the next call.
void setHiveReadOnly(Hive hive, bool readOnly);

}  // namespace plat
