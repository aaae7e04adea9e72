// Helper process of the registry process tests.
//   registry_writer names KEY PREFIX COUNT   sets PREFIX0..PREFIX<COUNT-1> = i, each a write of its own
//   registry_writer flip KEY COUNT           rewrites "Block" COUNT times, alternately all 0xAA and all 0x55
//   registry_writer owner DIR                as the hive's owner, sets HKLM\Software\Perm "RemoteSensor" = 1
//   registry_writer other-user DIR           as user nobody: reads that value, and must be refused every write
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plat/registry.h"
#include "plat/text.h"

namespace {

constexpr std::size_t kBlockBytes = 4096;

int names(const std::u16string& key, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        // Every write opens the key afresh, as the accessor does.
        plat::RegKey k;
        if (plat::RegKey::create(plat::Hive::LocalMachine, key, k) != plat::RegResult::Ok) return 2;
        uint32_t v = static_cast<uint32_t>(i);
        if (k.setValue(plat::toWide(prefix + std::to_string(i)), plat::RegType::Dword, &v, 4) !=
            plat::RegResult::Ok) {
            return 3;
        }
    }
    return 0;
}

int flip(const std::u16string& key, int count) {
    plat::RegKey k;
    if (plat::RegKey::create(plat::Hive::LocalMachine, key, k) != plat::RegResult::Ok) return 2;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> block(kBlockBytes, i % 2 ? 0x55 : 0xAA);
        if (k.setValue(u"Block", plat::RegType::Binary, block.data(), block.size()) != plat::RegResult::Ok) return 3;
    }
    return 0;
}

int owner() {
    plat::RegKey k;
    if (plat::RegKey::create(plat::Hive::LocalMachine, u"Software\\Perm", k) != plat::RegResult::Ok) return 2;
    uint32_t one = 1;
    if (k.setValue(u"RemoteSensor", plat::RegType::Dword, &one, 4) != plat::RegResult::Ok) return 3;
    // Closes the connection cleanly, as a process that ends normally would.
    plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
    return 0;
}

int otherUser() {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 2;
    plat::RegKey k;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Perm", plat::RegAccess::Read, k) !=
        plat::RegResult::Ok) {
        return 3;
    }
    plat::RegValue v;
    if (k.queryValue(u"RemoteSensor", v) != plat::RegResult::Ok || v.data != std::vector<uint8_t>{1, 0, 0, 0}) return 4;
    plat::RegKey w;
    if (plat::RegKey::create(plat::Hive::LocalMachine, u"Software\\Perm", w) != plat::RegResult::AccessDenied) return 5;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Perm", plat::RegAccess::ReadWrite, w) !=
        plat::RegResult::AccessDenied) {
        return 6;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "names") return names(plat::toWide(a[1]), a[2], std::atoi(a[3].c_str()));
    if (a.size() == 3 && a[0] == "flip") return flip(plat::toWide(a[1]), std::atoi(a[2].c_str()));
    if (a.size() == 2 && (a[0] == "owner" || a[0] == "other-user")) {
        setenv("NORVIK_REGISTRY_DIR", a[1].c_str(), 1);
        return a[0] == "owner" ? owner() : otherUser();
    }
    return 64;
}
