#pragma once
// A named section of shared memory (see named_object.h for names and
// lifetime), as a Windows file mapping backed by the paging file:
// - a new section is zero-filled;
// - an existing section keeps its size: the opener learns it from size()
//   and must check it against what it expected;
// - every view is mapped at an address of the system's choosing, so two
//   processes (or two views in one process) see the section at different
//   addresses; shared records therefore hold offsets, never pointers;
// - a view keeps the section alive after its handle is closed, until unmap().
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "plat/named_object.h"

namespace plat {

class NamedMapping {
public:
    // Creates a section of `size` bytes (`existed` false) or opens the
    // existing one (`existed` true). nullptr on failure (size 0, a refused
    // name, no memory), with lastError() set.
    static std::unique_ptr<NamedMapping> createOrOpen(std::string_view name, std::size_t size,
                                                      Security security, bool& existed);

    ~NamedMapping();
    NamedMapping(const NamedMapping&) = delete;
    NamedMapping& operator=(const NamedMapping&) = delete;

    // The section's real size.
    std::size_t size() const;

    // A read-write view of the whole section; nullptr on failure.
    void* map();
    // Unmaps a view returned by map() of any mapping; false for anything else.
    static bool unmap(void* view);

    bool setStackWide();

    struct Section;

private:
    explicit NamedMapping(std::shared_ptr<Section> section);
    std::shared_ptr<Section> section_;
};

}  // namespace plat
