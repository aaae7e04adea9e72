#pragma once
#include <cstdint>
#include <string>

// A database of `users` users with `fingers` fingers each (a small and a
// full Vask reference template a finger) at `path`; false when it cannot
// be written.
bool WriteBenchDatabase(const char16_t* path, uint32_t users, uint16_t fingers);

// The id of the i-th user.
std::string BenchUserId(uint32_t i);
