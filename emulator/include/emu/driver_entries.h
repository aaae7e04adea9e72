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

namespace emu {

// The driver services whose entries the stack looks at, main services first.
bool IsDriverService(std::string_view service);

class DriverEntries {
public:
    DriverEntries(std::string service, std::string device, uint16_t vendorId, uint16_t productId);
    ~DriverEntries();
    DriverEntries(const DriverEntries&) = delete;
    DriverEntries& operator=(const DriverEntries&) = delete;

    // Writes the entries at the lowest free index of the service.
    bool Publish(std::string* why);
    // Removes what Publish wrote (an entry since taken over by another
    // board is left alone).
    void Remove();

    bool published() const { return index_ >= 0; }
    int index() const { return index_; }
    const std::u16string& instancePath() const { return instance_; }

private:
    std::u16string service_;
    std::u16string device_;
    std::u16string instance_;
    int index_ = -1;
};

}  // namespace emu
