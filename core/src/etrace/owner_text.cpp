#include "etrace/owner_text.h"

#include <charconv>
#include <cstring>

namespace etrace {

void makeOwnerText(char (&owner)[kQVETraceOwnerSize], std::string_view commandLine, uint32_t pid, bool decimal) {
    char suffix[16] = "-";
    std::size_t suffixLength = 1;
    if (!decimal) {
        std::memcpy(suffix + 1, "0x", 2);
        suffixLength += 2;
    }
    suffixLength = static_cast<std::size_t>(
        std::to_chars(suffix + suffixLength, suffix + sizeof suffix, pid, decimal ? 10 : 16).ptr - suffix);

    std::size_t keep = commandLine.size();
    const std::size_t room = kQVETraceOwnerSize - 1 - suffixLength;
    if (keep > room) {
        keep = room;
        // Cut between whole UTF-8 characters.
        while (keep > 0 && (static_cast<unsigned char>(commandLine[keep]) & 0xC0) == 0x80) --keep;
    }
    std::memset(owner, 0, kQVETraceOwnerSize);
    std::memcpy(owner, commandLine.data(), keep);
    std::memcpy(owner + keep, suffix, suffixLength);
}

std::optional<uint32_t> ownerProcessId(std::string_view owner) {
    const std::size_t dash = owner.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view digits = owner.substr(dash + 1);
    int base = 10;
    if (digits.starts_with("0x")) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint32_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid == 0)
        return std::nullopt;
    return pid;
}

}  // namespace etrace
