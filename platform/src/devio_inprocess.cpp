#include <map>
#include <mutex>
#include <shared_mutex>

#include "devio_wire.h"

namespace plat {

// One plugging of a device. Calls hold the shared lock while they run, so
// an unplug (exclusive) waits for them and no call starts afterwards.
struct InProcessDevice::Endpoint {
    std::shared_ptr<DeviceHandler> handler;
    std::shared_mutex lock;
    bool plugged = true;
};

namespace {

std::mutex gRegistryLock;
std::map<std::string, std::weak_ptr<InProcessDevice::Endpoint>>& Registry() {
    static std::map<std::string, std::weak_ptr<InProcessDevice::Endpoint>> registry;
    return registry;
}

class InProcessChannel final : public DeviceChannel {
public:
    explicit InProcessChannel(std::shared_ptr<InProcessDevice::Endpoint> e) : endpoint_(std::move(e)) {}
    uint32_t Transact(std::span<const uint8_t> request, std::vector<uint8_t>& reply) override {
        std::shared_lock guard(endpoint_->lock);
        if (!endpoint_->plugged) return deverr::kDeviceNotConnected;
        // The same frame code as a socket server runs, without the socket.
        if (!devio::ServeRequest(*endpoint_->handler, request, reply)) return deverr::kDeviceNotConnected;
        return deverr::kSuccess;
    }

private:
    std::shared_ptr<InProcessDevice::Endpoint> endpoint_;
};

}  // namespace

namespace devio {

std::unique_ptr<DeviceChannel> OpenInProcessChannel(const std::string& name, bool* found) {
    std::lock_guard guard(gRegistryLock);
    auto it = Registry().find(name);
    std::shared_ptr<InProcessDevice::Endpoint> e = it == Registry().end() ? nullptr : it->second.lock();
    *found = e != nullptr;
    if (!e) return nullptr;
    return std::make_unique<InProcessChannel>(std::move(e));
}

}  // namespace devio

InProcessDevice::InProcessDevice(std::u16string_view deviceName, std::shared_ptr<DeviceHandler> handler)
    : name_(DeviceEndpointName(deviceName)), handler_(std::move(handler)) {
    Plug();
}

InProcessDevice::~InProcessDevice() { Unplug(); }

bool InProcessDevice::Plug() {
    if (name_.empty() || !handler_) return false;
    if (endpoint_) return true;
    std::lock_guard guard(gRegistryLock);
    auto& slot = Registry()[name_];
    if (!slot.expired()) return false;
    auto e = std::make_shared<Endpoint>();
    e->handler = handler_;
    slot = e;
    endpoint_ = std::move(e);
    return true;
}

void InProcessDevice::Unplug() {
    if (!endpoint_) return;
    {
        std::lock_guard guard(gRegistryLock);
        auto it = Registry().find(name_);
        if (it != Registry().end() && it->second.lock() == endpoint_) Registry().erase(it);
    }
    std::unique_lock guard(endpoint_->lock);
    endpoint_->plugged = false;
    guard.unlock();
    endpoint_.reset();
}

bool InProcessDevice::plugged() const { return endpoint_ != nullptr; }

}  // namespace plat
