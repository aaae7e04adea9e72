// A second process for the named-object tests.
//   count <mutex> <section> <n>  adds 1 to the section's first word n times under the mutex
//   hold <mutex> <section>       takes the mutex, sets the section's byte 8, then waits to be killed
//   leave <mutex> <section>      creates both, fills the section with 0xFF and ends without closing;
//                                exit status 13 when the mutex was created, 0 when it existed
//   view <section>               writes its view's address at offset 16 and 7 at offset 24,
//                                then waits until offset 32 holds 9
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "plat/named_mapping.h"
#include "plat/named_mutex.h"

using plat::NamedMapping;
using plat::NamedMutex;

namespace {

unsigned char* openSection(const char* name, NamedMapping*& keep) {
    bool existed = false;
    static std::unique_ptr<NamedMapping> mapping;
    mapping = NamedMapping::createOrOpen(name, 4096, plat::Security::Default, existed);
    if (!mapping) std::_Exit(2);
    keep = mapping.get();
    return static_cast<unsigned char*>(mapping->map());
}

std::unique_ptr<NamedMutex> openMutex(const char* name, bool& created) {
    auto m = NamedMutex::createOrOpen(name, plat::Security::Default, created);
    if (!m) std::_Exit(3);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const std::string command = argv[1];
    NamedMapping* mapping = nullptr;

    if (command == "count" && argc == 5) {
        bool created = false;
        auto m = openMutex(argv[2], created);
        if (created) m->release();
        auto* base = openSection(argv[3], mapping);
        auto* counter = reinterpret_cast<volatile uint64_t*>(base);
        for (long i = 0, n = std::atol(argv[4]); i < n; ++i) {
            m->wait();
            const uint64_t seen = *counter;
            std::this_thread::yield();  // invites the other process in, were it not excluded
            *counter = seen + 1;
            m->release();
        }
        return 0;
    }
    if (command == "hold" && argc == 4) {
        bool created = false;
        auto m = openMutex(argv[2], created);
        if (!created) m->wait();
        auto* base = openSection(argv[3], mapping);
        reinterpret_cast<std::atomic<uint8_t>*>(base + 8)->store(1);
        for (;;) pause();
    }
    if (command == "leave" && argc == 4) {
        bool created = false;
        auto m = openMutex(argv[2], created);
        auto* base = openSection(argv[3], mapping);
        std::memset(base, 0xFF, mapping->size());
        std::_Exit(created ? 13 : 0);  // as a crash: nothing closed
    }
    if (command == "view" && argc == 3) {
        auto* base = openSection(argv[2], mapping);
        auto* words = reinterpret_cast<std::atomic<uint64_t>*>(base);
        words[2].store(reinterpret_cast<uintptr_t>(base));
        words[3].store(7);
        while (words[4].load() != 9) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    return 1;
}
