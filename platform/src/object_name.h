#pragma once
// How object names become POSIX shared-memory names.
#include <optional>
#include <string>
#include <string_view>

#include "plat/named_object.h"

namespace plat::detail {

// The namespace prefix in force (NORVIK_OBJECT_NAMESPACE, default "norvik").
std::string objectNamespace();

// "/<namespace>.<kind>.<name>" with "Global\" dropped and every byte outside
// [A-Za-z0-9._-] escaped as %XX; a result too long for a file name keeps its
// start and ends in '#' and a hash of the whole. nullopt for an empty name or
// one over kMaxObjectName bytes.
std::optional<std::string> shmName(ObjectKind kind, std::string_view name);

// The shared-memory name of the namespace's creation guard.
std::string guardShmName();

}  // namespace plat::detail
