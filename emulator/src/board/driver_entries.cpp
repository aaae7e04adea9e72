#include "emu/driver_entries.h"

#include <array>
#include <cstdio>
#include <unistd.h>

#include "plat/devio.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace emu {
namespace {

constexpr std::array<std::string_view, 9> kServices = {
    "QLUSBDRV", "QLTLXUSB", "QLPROUSB", "JRWIMAGE", "USBIMAGEDRV", "QLWVDRV", "QVPCCDRV", "QVBNXQLM", "QVBNXREX",
};
constexpr std::u16string_view kServicesKey = u"System\\CurrentControlSet\\Services\\";
constexpr std::u16string_view kEnumKey = u"System\\CurrentControlSet\\Enum\\";

// REG_SZ holds UTF-16LE code units with the terminating NUL.
plat::RegResult SetString(const plat::RegKey& key, std::u16string_view name, const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t ch : text) {
        bytes.push_back(uint8_t(ch));
        bytes.push_back(uint8_t(ch >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return key.setValue(name, plat::RegType::Sz, bytes.data(), bytes.size());
}

std::u16string ReadString(const plat::RegKey& key, std::u16string_view name) {
    plat::RegValue v;
    if (key.queryValue(name, v) != plat::RegResult::Ok || v.type != plat::RegType::Sz) return {};
    std::u16string s;
    for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) {
        char16_t ch = char16_t(v.data[i] | v.data[i + 1] << 8);
        if (ch == 0) break;
        s.push_back(ch);
    }
    return s;
}

constexpr int kMaxBoards = 1000;

std::u16string SymbolicNameOf(const std::u16string& instance) {
    plat::RegKey params;
    if (plat::RegKey::open(plat::Hive::LocalMachine, std::u16string(kEnumKey) + instance + u"\\Device Parameters",
                           plat::RegAccess::Read, params) != plat::RegResult::Ok)
        return {};
    return ReadString(params, u"SymbolicName");
}

std::u16string IndexName(int n) { return plat::toWide(std::to_string(n)); }

// The device name of a symbolic name ("\\??\\NAME" gives "\\\\.\\NAME"); empty
// for another form.
std::u16string DeviceOf(const std::u16string& symbolicName) {
    constexpr std::u16string_view prefix = u"\\??\\";
    if (symbolicName.size() <= prefix.size() || symbolicName.compare(0, prefix.size(), prefix) != 0) return {};
    return u"\\\\.\\" + symbolicName.substr(prefix.size());
}

}  // namespace

bool IsDriverService(std::string_view service) {
    for (auto s : kServices)
        if (s == service) return true;
    return false;
}

DriverEntries::DriverEntries(std::string service, std::string device, uint16_t vendorId, uint16_t productId)
    : service_(plat::toWide(service)), device_(plat::toWide(device)) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", vendorId, productId);
    instance_ = u"USB\\" + plat::toWide(ids) + u"\\" + device_;
}

DriverEntries::~DriverEntries() { Remove(); }

bool DriverEntries::Publish(std::string* why) {
    if (published()) return true;
    plat::RegKey enumKey, params;
    if (plat::RegKey::create(plat::Hive::LocalMachine, EnumPath(), enumKey) != plat::RegResult::Ok ||
        plat::RegKey::create(plat::Hive::LocalMachine, std::u16string(kEnumKey) + instance_ + u"\\Device Parameters",
                             params) != plat::RegResult::Ok) {
        if (why) *why = "cannot create the driver's registry keys";
        return false;
    }
    if (SetString(params, u"SymbolicName", u"\\??\\" + device_) != plat::RegResult::Ok) {
        if (why) *why = "cannot write SymbolicName";
        return false;
    }
    PruneDeadBoards(enumKey);
    // The driver numbers its boards 0, 1, ... without gaps: a new board
    // takes the first free number, or one that a server that died left
    // under this device name (its endpoint is ours now).
    for (int n = 0; n < kMaxBoards; ++n) {
        const std::u16string held = ReadString(enumKey, IndexName(n));
        if (!held.empty() && held != instance_ && SymbolicNameOf(held) != u"\\??\\" + device_) continue;
        if (SetString(enumKey, IndexName(n), instance_) != plat::RegResult::Ok) break;
        published_ = true;
        return true;
    }
    if (why) *why = "cannot write the driver's Enum value";
    return false;
}

int DriverEntries::index() const {
    plat::RegKey enumKey;
    if (!published_ ||
        plat::RegKey::open(plat::Hive::LocalMachine, EnumPath(), plat::RegAccess::Read, enumKey) != plat::RegResult::Ok)
        return -1;
    return Find(enumKey);
}

int DriverEntries::Find(const plat::RegKey& enumKey) const {
    for (int n = 0; n < kMaxBoards; ++n) {
        const std::u16string held = ReadString(enumKey, IndexName(n));
        if (held.empty()) break;
        if (held == instance_) return n;
    }
    return -1;
}

void DriverEntries::Remove() {
    if (!published_) return;
    published_ = false;
    plat::RegKey enumKey;
    if (plat::RegKey::open(plat::Hive::LocalMachine, EnumPath(), plat::RegAccess::ReadWrite, enumKey) ==
        plat::RegResult::Ok)
        RemoveAt(enumKey, Find(enumKey));
    RemoveInstance(instance_);
}

// As the driver does when a board leaves, the boards numbered above it move
// down one, so the numbering stays without gaps.
void DriverEntries::RemoveAt(const plat::RegKey& enumKey, int index) {
    for (int n = index; n >= 0 && n < kMaxBoards; ++n) {
        const std::u16string next = ReadString(enumKey, IndexName(n + 1));
        if (next.empty()) {
            enumKey.deleteValue(IndexName(n));
            break;
        }
        SetString(enumKey, IndexName(n), next);
    }
}

void DriverEntries::RemoveInstance(const std::u16string& instance) {
    plat::RegKey enumRoot;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kEnumKey, plat::RegAccess::ReadWrite, enumRoot) ==
        plat::RegResult::Ok) {
        enumRoot.deleteSubkey(instance + u"\\Device Parameters");
        enumRoot.deleteSubkey(instance);
    }
}

// A board whose server was killed stays listed, and its endpoint stays in
// the device folder, until someone looks: a real board leaves the listing
// when it goes, so the next board published takes them away.
void DriverEntries::PruneDeadBoards(const plat::RegKey& enumKey) {
    for (int n = 0; n < kMaxBoards;) {
        const std::u16string held = ReadString(enumKey, IndexName(n));
        if (held.empty()) return;
        const std::u16string device = DeviceOf(SymbolicNameOf(held));
        if (held == instance_ || device.empty() || !plat::IsUnservedEndpoint(device)) {
            ++n;
            continue;
        }
        RemoveAt(enumKey, n);
        RemoveInstance(held);
        ::unlink((plat::DeviceDirectory() + "/" + plat::DeviceEndpointName(device)).c_str());
    }
}

std::u16string DriverEntries::EnumPath() const { return std::u16string(kServicesKey) + service_ + u"\\Enum"; }

}  // namespace emu
