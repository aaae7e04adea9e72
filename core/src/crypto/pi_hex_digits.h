#pragma once
// The fractional part of pi in hexadecimal, 32 bits per word, most
// significant first: word 0 is 0x243F6A88.
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint32_t> QVPiFractionWords(std::size_t count);
