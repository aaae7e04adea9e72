// Writes the benchmark's database with the database itself, apart from the
// library's calls: the stack's records and the library's header name the
// same records.
#include "library_bench_db.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/template/template_data.h"
#include "plat/path.h"

bool WriteBenchDatabase(const char16_t* path, uint32_t users, uint16_t fingers) {
    setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1);
    std::filesystem::create_directories(plat::driveRoot() + "/c/Bench");
    CQVDatabase db;
    const uint32_t room = CQVDatabase::QVComputeDatabaseSize(users, 0, 2 * fingers, 0) +
                          users * fingers * (kQVVaskFullTemplateBytes + kQVVaskSmallTemplateBytes);
    if (db.QVOpen(path, QV_DB_ACCESS_SHARED, room, nullptr, 0) != QV_OK) return false;
    std::vector<uint8_t> small(kQVVaskSmallTemplateBytes, 3), full(kQVVaskFullTemplateBytes, 7);
    for (uint32_t u = 0; u < users; ++u) {
        const std::string narrow = BenchUserId(u);
        const std::u16string id(narrow.begin(), narrow.end());
        for (uint16_t f = 1; f <= fingers; ++f) {
            if (db.QVStoreTemplate(id.c_str(), f, QV_TEMPLATE_VASK_SMALL_REFERENCE, small.data(),
                                   uint32_t(small.size()), false) != QV_OK ||
                db.QVStoreTemplate(id.c_str(), f, QV_TEMPLATE_VASK_FULL_REFERENCE, full.data(),
                                   uint32_t(full.size()), false) != QV_OK)
                return false;
        }
    }
    return db.QVSaveFile() == QV_OK && db.QVClose() == QV_OK;
}

std::string BenchUserId(uint32_t i) { return "user" + std::to_string(i); }
