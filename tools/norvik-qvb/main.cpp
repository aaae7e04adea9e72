// norvik-qvb: shows what the data collection gathered. It lists the items of a
// blob file ("*.qvb", also the combined "QVPDC.qvb") and extracts them into
// bitmaps, template files and plain text logs, deciphered with the
// installation's key file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/krypto.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"

namespace {

const char kUsage[] =
    "usage: norvik-qvb list FILE\n"
    "       norvik-qvb extract FILE DESTINATION\n"
    "Lists the items of a data-collection blob file (name, stored and original\n"
    "bytes), or extracts them into DESTINATION/Images (bitmaps),\n"
    "DESTINATION/Templates and DESTINATION/Logs (plain text).\n"
    "  -h, --help   this text\n"
    "exit status: 0 done, 2 usage error, 3 the file is damaged or could not be\n"
    "read or written (a damaged item is reported and the others extracted)\n";

int usageError(const char* text) {
    std::fprintf(stderr, "norvik-qvb: %s\n%s", text, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) return usageError("a command is needed");
    if (args[0] == "list") {
        if (args.size() != 2) return usageError("list takes one file");
        std::vector<QVBlobItemSummary> items;
        if (QVListBlobFile(args[1].c_str(), &items) != QV_OK) {
            std::fprintf(stderr, "norvik-qvb: %s is missing, invalid or damaged\n", args[1].c_str());
            return 3;
        }
        for (const QVBlobItemSummary& item : items)
            std::printf("%s %u %u%s\n", QVPrintableBlobName(item.name).c_str(), item.storedLength,
                        item.originalLength,
                        QVIsSafeBlobItemName(item.name.c_str(), kQVBlobNameBytes) ? "" : " (unsafe name: not extracted)");
        return 0;
    }
    if (args[0] == "extract") {
        if (args.size() != 3) return usageError("extract takes a file and a destination");
        CQVKrypto krypto;
        uint32_t keyId = kQVOpsManagerKeyId;
        if (krypto.QVSetKey(&keyId) != QV_OK) {
            std::fputs("norvik-qvb: the installation's key file cannot be read\n", stderr);
            return 3;
        }
        CQVOSPDC pdc(&krypto);
        std::vector<std::string> problems;
        if (pdc.QVExtractBlobFile(args[1].c_str(), args[2].c_str(), &problems) != QV_OK) {
            std::fprintf(stderr, "norvik-qvb: %s could not be extracted in full%s\n", args[1].c_str(),
                         problems.empty() ? ": it is missing or damaged, or the destination cannot be made" : ":");
            for (const std::string& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
            return 3;
        }
        return 0;
    }
    return usageError(("unknown command '" + args[0] + "'").c_str());
}
