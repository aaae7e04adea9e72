// A stored composite template as the database hands it over. A blob that
// reads leaves a template that keeps the graph invariants and writes again;
// what it writes reads back and writes to the same bytes. A refused blob
// leaves nothing allocated.
#include <cstring>
#include <string>
#include <vector>

#include "compositetest/testkit.h"
#include "fuzz_support.h"
#include "ofmatch/composite_blob.h"

namespace {

// Reads `blob` and writes it again into `out` (resized to the written
// length); false when the blob is refused.
bool Rewrite(const uint8_t* blob, size_t length, std::vector<uint8_t>& out) {
    CompositeTemplate t;
    std::memset(&t, 0xA5, sizeof t);
    if (ReadCompositeTemplate(blob, length, &t) != 0) {
        FUZZ_CHECK(t.vertices.slots == nullptr && t.edges.slots == nullptr && t.views.slots == nullptr &&
                   t.pairs.slots == nullptr);
        return false;
    }
    const std::string faults = compositetest::GraphFaults(t);
    if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
    FUZZ_CHECK(faults.empty());
    out.assign(size_t(CompositeTemplateMaxSize(&t)), 0);
    FUZZ_CHECK(WriteCompositeTemplate(&t, out.data(), out.size()) == 0);
    out.resize(CompositeTemplateSize(out.data(), out.size()));
    FreeCompositeTemplate(&t);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> first, second;
    if (!Rewrite(data, size, first)) return 0;
    FUZZ_CHECK(first.size() >= size_t(kCompositeHeaderSize));
    FUZZ_CHECK(Rewrite(first.data(), first.size(), second));
    FUZZ_CHECK(first == second);
    return 0;
}
