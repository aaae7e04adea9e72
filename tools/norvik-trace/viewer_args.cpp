#include "viewer_args.h"

#include <charconv>
#include <cstring>

#include "core/etrace.h"

namespace norviktrace {
namespace {

bool sameName(std::string_view a, const char* name) {
    if (a.size() != std::strlen(name)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(name[i])) return false;
    }
    return true;
}

std::optional<uint32_t> parseNumber(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<uint32_t> parseLevel(std::string_view name) {
    for (uint32_t i = 0; i < kQVETraceLevelCount; ++i)
        if (sameName(name, kQVETraceLevelNames[i])) return 0x80000000u >> i;
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> parseModule(std::string_view text) {
    if (auto number = parseNumber(text)) {
        if (*number < kQVETraceModuleCount) return number;
        return std::nullopt;
    }
    for (uint32_t i = 0; i < kQVETraceModuleCount; ++i)
        if (sameName(text, kQVETraceModuleNames[i])) return i;
    return std::nullopt;
}

std::optional<uint32_t> parseMask(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (auto number = parseNumber(text)) return number;
    if (sameName(text, "none")) return 0u;
    uint32_t mask = 0;
    while (!text.empty()) {
        const std::size_t cut = text.find_first_of("+,");
        const auto level = parseLevel(text.substr(0, cut));
        if (!level) return std::nullopt;
        mask |= *level;
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return mask;
}

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace norviktrace
