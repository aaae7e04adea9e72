#pragma once
// The registry entries a USB driver service keeps for each board it
// publishes, which the stack reads to list the boards: under HKLM
// "System\CurrentControlSet\Services\<service>\Enum" a string value named
// by the board's decimal index holding its device instance path, and under
// "System\CurrentControlSet\Enum\<instance>\Device Parameters" the string
// "SymbolicName", the device name with "\??\" in front.
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/registry.h"

namespace emu {

// The driver services whose entries the stack looks at, main services first.
bool IsDriverService(std::string_view service);

class DriverEntries {
public:
    DriverEntries(std::string service, std::string device, uint16_t vendorId, uint16_t productId);
    ~DriverEntries();
    DriverEntries(const DriverEntries&) = delete;
    DriverEntries& operator=(const DriverEntries&) = delete;

    // Writes the entries at the lowest free index of the service, after
    // taking away the entries and endpoints of boards whose server died.
    bool Publish(std::string* why);
    // Removes what Publish wrote; the boards above it move down one.
    void Remove();

    bool published() const { return published_; }
    // Where the board stands now (boards of other processes may have left
    // below it); -1 when not listed.
    int index() const;
    const std::u16string& instancePath() const { return instance_; }

private:
    std::u16string service_;
    std::u16string device_;
    std::u16string instance_;
    bool published_ = false;

    std::u16string EnumPath() const;
    int Find(const plat::RegKey& enumKey) const;
    void PruneDeadBoards(const plat::RegKey& enumKey);
    static void RemoveAt(const plat::RegKey& enumKey, int index);
    static void RemoveInstance(const std::u16string& instance);
};

}  // namespace emu
