#pragma once
// Named kernel objects shared by the processes of the stack, with the
// lifetime they have on Windows: an object exists while any process holds a
// handle or view of it, and is gone (its name free, its contents discarded)
// once the last one closes or dies.
//
// Names are case-sensitive and at most kMaxObjectName bytes long. The
// "Global\" prefix is accepted and ignored, so "Global\X" and "X" name the
// same object. Every object lives under the namespace prefix taken from
// NORVIK_OBJECT_NAMESPACE (default "norvik"), so that separate test runs
// never meet. Mutexes, mappings and events have separate name spaces.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::size_t kMaxObjectName = 259;

enum class ObjectKind : char { Mutex = 'm', Mapping = 's', Event = 'e' };

// Who may open an object that this process creates.
enum class Security {
    Default,    // the creating account only (mode 0600)
    StackWide,  // every account in the creating process's group (mode 0660)
};

// The file that backs an object, for diagnostics and tests; empty when the
// name is refused.
std::string namedObjectPath(ObjectKind kind, std::string_view name);

// Gives the existing mutex and/or mapping of this name stack-wide access.
// False (reported through the log, module 7, level fatal) when no such
// object exists or its access cannot be changed.
bool setStackWideAccess(std::string_view name);

// Removes the mutex and the mapping of this name when no process holds them:
// what a process that was killed while it held them left behind. True when
// nothing of the name is left; false when some process still holds it.
bool removeUnheldObjects(std::string_view name);
// The same for every mutex and mapping whose name starts with `prefix`.
void removeUnheldObjectsStartingWith(std::string_view prefix);

}  // namespace plat
