// Another program beside Tessivo, for its tests:
//   tessivo_peer import DATABASE USER FINGER RECORD   stores an exported record
//   tessivo_peer hold DATABASE                         holds it exclusive until stdin ends
//   tessivo_peer pixels ITEM OUT                       hands over the person's template
//                                                      key as Tessivo does, then copies
//                                                      the image item's pixels to OUT
// Exit status 0 when it did so; 3 when the library refused, 4 when the key
// was not taken, 2 for wrong arguments.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_settings.h"
#include "norvik51.h"
#include "template_key.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (QVInit() != QV_LIB_OK) return 3;
    int status = 2;
    if (what == "import" && argc == 6) {
        const std::vector<uint8_t> record = ReadFile(argv[5]);
        status = QVOpenDatabase(argv[2], QV_LIB_ACCESS_SHARED, 0, nullptr, 0) == QV_LIB_OK && !record.empty() &&
                         QVImportTemplate(argv[3], uint16_t(std::stoi(argv[4])), record.data(), 1) == QV_LIB_OK
                     ? 0
                     : 3;
        QVCloseDatabase();
    } else if (what == "hold" && argc == 3) {
        status = QVOpenDatabase(argv[2], QV_LIB_ACCESS_EXCLUSIVE, 0, nullptr, 0) == QV_LIB_OK ? 0 : 3;
        std::cout << (status == 0 ? "held" : "refused") << std::endl;
        std::string line;
        std::getline(std::cin, line);
        QVCloseDatabase();
    } else if (what == "pixels" && argc == 4) {
        const std::optional<std::string> key = TemplateKeyText();
        const int taken = tessivo::SetExternalTemplateKey(key ? key->c_str() : nullptr, 1);
        const std::vector<uint8_t> item = ReadFile(argv[2]);
        int16_t height = 0, width = 0;
        std::vector<uint8_t> pixels;
        if (taken != 1) {
            status = 4;
        } else if (item.size() != QVGetImageItemSize() ||
                   QVGetImageXYSizes(item.data(), &height, &width) != QV_LIB_OK ||
                   (pixels.resize(std::size_t(height) * std::size_t(width)),
                    QVCopyImagePixels(pixels.data(), item.data()) != QV_LIB_OK)) {
            status = 3;
        } else {
            std::ofstream(argv[3], std::ios::binary)
                .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
            status = 0;
        }
    }
    QVClose();
    return status;
}
