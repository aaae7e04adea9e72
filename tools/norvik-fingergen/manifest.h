#pragma once
// The ground-truth manifest: one CSV line per image file.

#include <string>

#include "emu/fingergen.h"

namespace fingergen_tool {

std::string manifestHeader();
std::string manifestLine(const std::string& file, const emu::ImpressionTruth& truth);

}  // namespace fingergen_tool
