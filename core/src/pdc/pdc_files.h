#pragma once
// File helpers of the data-collection object, by 8-bit stack paths.
#include <cstdint>
#include <cstdio>
#include <string>

namespace pdcfiles {

std::FILE* open(const std::string& path, const char* mode);
bool exists(const std::string& path);
bool remove(const std::string& path);
// Replaces `to` in one step.
bool rename(const std::string& from, const std::string& to);
// The size of an existing file; false when it cannot be had.
bool size(const std::string& path, uint64_t& bytes);
// `directory` with a trailing separator (a backslash unless it uses "/").
std::string withSeparator(std::string directory);
// Creates every missing directory of the path.
bool makeDirectories(const std::string& path);

}  // namespace pdcfiles

// Traces one failure of the data collection at error level.
void QVPDCTraceError(const char* text);
