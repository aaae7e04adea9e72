// A data-collection blob file as a user hands it to the extractor, deciphered
// with the fixed test key file. Whatever the file holds, the listing and the
// extraction agree on whether its headers hold together, nothing is written
// for a file they refuse, and every file written is an item of the listing
// inside one of the destination's three folders.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/krypto.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "fuzz_support.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(!testsupport::sandboxDir().empty());
    static const fs::path root = fs::path(testsupport::sandboxDir()) / "blob";
    static CQVKrypto krypto;
    static const bool keyed = [] {
        uint32_t keyId = kQVOpsManagerKeyId;
        return krypto.QVSetKey(&keyId) == QV_OK;
    }();
    FUZZ_CHECK(keyed);
    static CQVOSPDC pdc(&krypto);

    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path source = root / "in.qvb";
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    std::vector<QVBlobItemSummary> items;
    const bool listed = QVListBlobFile(source.c_str(), &items) == QV_OK;
    const QVStatus extracted = pdc.QVExtractBlobFile(source.c_str(), (root / "out").c_str());
    FUZZ_CHECK(listed || extracted != QV_OK);

    std::set<std::string> names;
    for (const QVBlobItemSummary& item : items) names.insert(item.name);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) continue;
        if (entry.path() == source) continue;
        FUZZ_CHECK(listed);
        const fs::path folder = entry.path().parent_path();
        FUZZ_CHECK(folder.parent_path() == root / "out");
        const std::string kind = folder.filename();
        FUZZ_CHECK(kind == "Logs" || kind == "Images" || kind == "Templates");
        FUZZ_CHECK(names.count(entry.path().filename()) == 1);
    }
    return 0;
}
