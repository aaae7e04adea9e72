#include "emu/driver_entries.h"

#include <array>
#include <cstdio>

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
    const std::u16string enumPath = std::u16string(kServicesKey) + service_ + u"\\Enum";
    if (plat::RegKey::create(plat::Hive::LocalMachine, enumPath, enumKey) != plat::RegResult::Ok ||
        plat::RegKey::create(plat::Hive::LocalMachine, std::u16string(kEnumKey) + instance_ + u"\\Device Parameters",
                             params) != plat::RegResult::Ok) {
        if (why) *why = "cannot create the driver's registry keys";
        return false;
    }
    if (SetString(params, u"SymbolicName", u"\\??\\" + device_) != plat::RegResult::Ok) {
        if (why) *why = "cannot write SymbolicName";
        return false;
    }
    for (int n = 0; n < 1000; ++n) {
        const std::u16string name = plat::toWide(std::to_string(n));
        const std::u16string held = ReadString(enumKey, name);
        if (!held.empty() && held != instance_) continue;
        if (SetString(enumKey, name, instance_) != plat::RegResult::Ok) break;
        index_ = n;
        return true;
    }
    if (why) *why = "cannot write the driver's Enum value";
    return false;
}

void DriverEntries::Remove() {
    if (!published()) return;
    plat::RegKey enumKey;
    const std::u16string enumPath = std::u16string(kServicesKey) + service_ + u"\\Enum";
    const std::u16string name = plat::toWide(std::to_string(index_));
    if (plat::RegKey::open(plat::Hive::LocalMachine, enumPath, plat::RegAccess::ReadWrite, enumKey) ==
            plat::RegResult::Ok &&
        ReadString(enumKey, name) == instance_)
        enumKey.deleteValue(name);
    plat::RegKey enumRoot;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kEnumKey, plat::RegAccess::ReadWrite, enumRoot) ==
        plat::RegResult::Ok) {
        enumRoot.deleteSubkey(instance_ + u"\\Device Parameters");
        enumRoot.deleteSubkey(instance_);
    }
    index_ = -1;
}

}  // namespace emu
