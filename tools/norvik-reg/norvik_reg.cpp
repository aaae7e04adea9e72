// norvik-reg: the registry editor of this platform.
//
//   norvik-reg list KEY [-r]
//   norvik-reg get KEY NAME
//   norvik-reg set KEY NAME dword|sz|binary VALUE
//   norvik-reg delete-value KEY NAME
//   norvik-reg delete-key KEY
//   norvik-reg --help
//
// KEY starts with its root, "HKLM\" ("HKEY_LOCAL_MACHINE\") or "HKCU\"
// ("HKEY_CURRENT_USER\"), and separates its keys with "\" only; "/" is in no
// key name. A dword is decimal digits or 0x and hex digits, nothing else; a
// binary value is hex digits ("0a1b2c", separators ",:- " allowed). Exit
// status: 0 done, 1 key or value not found, 2 usage, 3 refused or failed,
// 4 the hive is damaged (left as it is).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plat/registry.h"
#include "plat/text.h"

namespace {

using plat::RegKey;
using plat::RegResult;
using plat::RegType;

enum Exit { kOk = 0, kNotFound = 1, kUsage = 2, kFailed = 3, kDamaged = 4 };

const char* kUsageText =
    "usage: norvik-reg list KEY [-r]\n"
    "       norvik-reg get KEY NAME\n"
    "       norvik-reg set KEY NAME dword|sz|binary VALUE\n"
    "       norvik-reg delete-value KEY NAME\n"
    "       norvik-reg delete-key KEY\n"
    "       norvik-reg --help\n"
    "KEY begins with HKLM\\ or HKCU\\ (or HKEY_LOCAL_MACHINE\\, HKEY_CURRENT_USER\\);\n"
    "its keys are separated by \\ (a key name holds no /).\n"
    "A dword is decimal or 0x-hex; binary is hex bytes (0a,1b,2c).\n"
    "Exit status: 0 done, 1 not found, 2 usage error, 3 refused or failed, 4 hive damaged.\n";

struct KeyName {
    plat::Hive hive;
    std::string rootName;  // as printed
    std::string path;      // below the root
};

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

std::optional<KeyName> parseKey(const std::string& s) {
    struct Root { const char* name; plat::Hive hive; const char* shown; };
    const Root roots[] = {{"HKEY_LOCAL_MACHINE", plat::Hive::LocalMachine, "HKLM"},
                          {"HKEY_CURRENT_USER", plat::Hive::CurrentUser, "HKCU"},
                          {"HKLM", plat::Hive::LocalMachine, "HKLM"},
                          {"HKCU", plat::Hive::CurrentUser, "HKCU"}};
    for (const auto& r : roots) {
        std::string n = r.name;
        if (!startsWithNoCase(s, n)) continue;
        if (s.size() == n.size()) return KeyName{r.hive, r.shown, ""};
        if (s[n.size()] == '\\') return KeyName{r.hive, r.shown, s.substr(n.size() + 1)};
    }
    return std::nullopt;
}

std::string hex(const std::vector<uint8_t>& d, const char* sep) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i) out += sep;
        std::snprintf(b, sizeof b, "%02x", d[i]);
        out += b;
    }
    return out;
}

std::u16string decodeText(const std::vector<uint8_t>& d) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        char16_t c = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
        if (!c) break;
        s += c;
    }
    return s;
}

uint32_t decodeDword(const std::vector<uint8_t>& d) {
    return d[0] | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16) | (uint32_t(d[3]) << 24);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A value as a line of a listing: "Name"=dword:0000000a, sz:"text", hex:0a,0b.
std::string listed(const plat::RegNamedValue& v) {
    std::string line = quoted(plat::toNarrow(v.name)) + "=";
    const auto& d = v.value.data;
    switch (v.value.type) {
        case RegType::Dword:
            if (d.size() == 4) {
                char b[16];
                std::snprintf(b, sizeof b, "dword:%08x", decodeDword(d));
                return line + b;
            }
            break;
        case RegType::Sz: return line + "sz:" + quoted(plat::toNarrow(decodeText(d)));
        case RegType::Binary: return line + "hex:" + hex(d, ",");
    }
    return line + "hex(" + std::to_string(static_cast<uint32_t>(v.value.type)) + "):" + hex(d, ",");
}

int failure(RegResult r, const std::string& what) {
    switch (r) {
        case RegResult::Ok: return kOk;
        case RegResult::NotFound: std::cerr << "norvik-reg: not found: " << what << "\n"; return kNotFound;
        case RegResult::AccessDenied: std::cerr << "norvik-reg: access denied: " << what << "\n"; return kFailed;
        case RegResult::HasSubkeys: std::cerr << "norvik-reg: key has subkeys: " << what << "\n"; return kFailed;
        case RegResult::InvalidArgument: std::cerr << "norvik-reg: invalid name: " << what << "\n"; return kFailed;
        case RegResult::Damaged:
            std::cerr << "norvik-reg: the registry hive is damaged or not a hive (" << plat::registryDir()
                      << "); it is left as it is: " << what << "\n";
            return kDamaged;
        case RegResult::Failed: break;
    }
    std::cerr << "norvik-reg: registry store failed: " << what << "\n";
    return kFailed;
}

int list(const KeyName& k, const RegKey& key, bool recursive) {
    std::vector<plat::RegNamedValue> values;
    std::vector<std::u16string> subkeys;
    std::string shown = k.rootName + (k.path.empty() ? "" : "\\" + k.path);
    if (RegResult r = key.values(values); r != RegResult::Ok) return failure(r, shown);
    if (RegResult r = key.subkeys(subkeys); r != RegResult::Ok) return failure(r, shown);
    std::cout << "[" << shown << "]\n";
    for (const auto& v : values) std::cout << listed(v) << "\n";
    if (!recursive) {
        for (const auto& s : subkeys) std::cout << plat::toNarrow(s) << "\\\n";
        return kOk;
    }
    int rc = kOk;
    for (const auto& s : subkeys) {
        KeyName child{k.hive, k.rootName, (k.path.empty() ? "" : k.path + "\\") + plat::toNarrow(s)};
        RegKey sub;
        RegResult r = RegKey::open(child.hive, plat::toWide(child.path), plat::RegAccess::Read, sub);
        // A subkey deleted by another process meanwhile is simply gone.
        if (r == RegResult::NotFound) continue;
        if (r != RegResult::Ok) return failure(r, child.path);
        std::cout << "\n";
        if (int c = list(child, sub, true); c != kOk) rc = c;
    }
    return rc;
}

int get(const RegKey& key, const std::string& name) {
    plat::RegValue v;
    if (RegResult r = key.queryValue(plat::toWide(name), v); r != RegResult::Ok) return failure(r, name);
    switch (v.type) {
        case RegType::Dword:
            if (v.data.size() == 4) {
                std::cout << decodeDword(v.data) << "\n";
                return kOk;
            }
            break;
        case RegType::Sz: std::cout << plat::toNarrow(decodeText(v.data)) << "\n"; return kOk;
        case RegType::Binary: break;
    }
    std::cout << hex(v.data, "") << "\n";
    return kOk;
}

std::optional<std::vector<uint8_t>> parseHex(const std::string& s) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : s) {
        if (c == ',' || c == ':' || c == '-' || c == ' ') continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

// Decimal digits, or 0x and hex digits: no sign, no space, no octal.
std::optional<uint32_t> parseDword(const std::string& s) {
    const bool hexForm = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hexForm ? s.substr(2) : s;
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        if (hexForm ? !std::isxdigit(u) : !std::isdigit(u)) return std::nullopt;
        const unsigned digit = std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10;
        v = v * (hexForm ? 16 : 10) + digit;
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

int set(const KeyName& k, const std::string& name, const std::string& type, const std::string& value) {
    RegType t;
    std::vector<uint8_t> data;
    if (type == "dword") {
        auto v = parseDword(value);
        if (!v) return std::cerr << "norvik-reg: not a 32-bit number: " << value << "\n", kUsage;
        data = {static_cast<uint8_t>(*v), static_cast<uint8_t>(*v >> 8), static_cast<uint8_t>(*v >> 16),
                static_cast<uint8_t>(*v >> 24)};
        t = RegType::Dword;
    } else if (type == "sz") {
        for (char16_t c : plat::toWide(value)) {
            data.push_back(static_cast<uint8_t>(c));
            data.push_back(static_cast<uint8_t>(c >> 8));
        }
        data.push_back(0);
        data.push_back(0);
        t = RegType::Sz;
    } else if (type == "binary") {
        auto v = parseHex(value);
        if (!v) return std::cerr << "norvik-reg: not hex bytes: " << value << "\n", kUsage;
        data = std::move(*v);
        t = RegType::Binary;
    } else {
        std::cerr << kUsageText;
        return kUsage;
    }
    RegKey key;
    if (RegResult r = RegKey::create(k.hive, plat::toWide(k.path), key); r != RegResult::Ok) {
        return failure(r, k.path);
    }
    return failure(key.setValue(plat::toWide(name), t, data.data(), data.size()), name);
}

int run(const std::vector<std::string>& a) {
    if (a.size() == 1 && (a[0] == "--help" || a[0] == "-h")) return std::cout << kUsageText, kOk;
    const std::string& cmd = a.empty() ? std::string() : a[0];
    static const std::string kCommands[] = {"list", "get", "set", "delete-value", "delete-key"};
    if (!cmd.empty() && std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands))
        return std::cerr << "norvik-reg: unknown command '" << cmd << "'\n" << kUsageText, kUsage;
    if (a.size() < 2)
        return std::cerr << (cmd.empty() ? "norvik-reg: a command is needed\n" : "norvik-reg: " + cmd + " needs a KEY\n")
                         << kUsageText,
               kUsage;
    auto k = parseKey(a[1]);
    if (!k) return std::cerr << "norvik-reg: KEY must begin with HKLM\\ or HKCU\\\n", kUsage;
    if (k->path.find('/') != std::string::npos)
        return std::cerr << "norvik-reg: \"/\" is in no key name; separate keys with \\\n", kUsage;
    auto access = cmd == "list" || cmd == "get" ? plat::RegAccess::Read : plat::RegAccess::ReadWrite;
    auto openKey = [&](RegKey& key) { return RegKey::open(k->hive, plat::toWide(k->path), access, key); };
    RegKey key;

    if (cmd == "list" && (a.size() == 2 || (a.size() == 3 && a[2] == "-r"))) {
        if (RegResult r = openKey(key); r != RegResult::Ok) return failure(r, a[1]);
        return list(*k, key, a.size() == 3);
    }
    if (cmd == "get" && a.size() == 3) {
        if (RegResult r = openKey(key); r != RegResult::Ok) return failure(r, a[1]);
        return get(key, a[2]);
    }
    if (cmd == "set" && a.size() == 5) return set(*k, a[2], a[3], a[4]);
    if (cmd == "delete-value" && a.size() == 3) {
        if (RegResult r = openKey(key); r != RegResult::Ok) return failure(r, a[1]);
        return failure(key.deleteValue(plat::toWide(a[2])), a[2]);
    }
    if (cmd == "delete-key" && a.size() == 2) {
        // Deleted through its parent, as the registry deletes keys.
        auto cut = k->path.find_last_of('\\');
        std::string parent = cut == std::string::npos ? "" : k->path.substr(0, cut);
        std::string leaf = cut == std::string::npos ? k->path : k->path.substr(cut + 1);
        if (leaf.empty()) return std::cerr << "norvik-reg: a root key cannot be deleted\n", kUsage;
        if (RegResult r = RegKey::open(k->hive, plat::toWide(parent), access, key); r != RegResult::Ok) {
            return failure(r, a[1]);
        }
        return failure(key.deleteSubkey(plat::toWide(leaf)), a[1]);
    }
    std::cerr << "norvik-reg: wrong arguments for " << cmd << "\n" << kUsageText;
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
