#include "registry_fold.h"

#include "plat/text.h"

namespace plat::registry {
namespace {

char16_t upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1, not the division sign
    if (c == 0xFF) return 0x178;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek, final sigma stays
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;                 // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

}  // namespace

std::string foldName(std::u16string_view name) {
    std::u16string up(name);
    for (auto& c : up) c = upper(c);
    return toNarrow(up);
}

}  // namespace plat::registry
