// The database file and the enumerator at the size of a large installation:
// 1000 users with 2 fingers each, every finger with a small and a full Vask
// reference template (348 and 2352 bytes). Saving writes the whole file,
// flushed to the disk with its folder; loading reads, deciphers and checks
// it into a new heap; enumerating lists every template for a search.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "core/template/template_data.h"
#include "plat/path.h"

namespace {

constexpr char16_t kPath[] = u"C:\\Bench\\Fingers.qvd";
constexpr uint32_t kUsers = 1000, kFingers = 2;

std::u16string UserId(uint32_t i) {
    const std::string narrow = "user" + std::to_string(i);
    return std::u16string(narrow.begin(), narrow.end());
}

// The populated database, open for the whole run, and saved once; null
// when it cannot be made.
CQVDatabase* Populated() {
    static std::unique_ptr<CQVDatabase> db = [] {
        setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1);
        std::filesystem::create_directories(plat::driveRoot() + "/c/Bench");
        auto made = std::make_unique<CQVDatabase>();
        const uint32_t room = CQVDatabase::QVComputeDatabaseSize(kUsers, 0, 2 * kFingers, 0) +
                              kUsers * kFingers * (kQVVaskFullTemplateBytes + kQVVaskSmallTemplateBytes);
        if (made->QVOpen(kPath, QV_DB_ACCESS_SHARED, room, nullptr, 0) != QV_OK) return std::unique_ptr<CQVDatabase>();
        std::vector<uint8_t> small(kQVVaskSmallTemplateBytes), full(kQVVaskFullTemplateBytes);
        for (uint32_t u = 0; u < kUsers; ++u) {
            const std::u16string id = UserId(u);
            for (uint16_t f = 0; f < kFingers; ++f) {
                for (std::size_t i = 0; i < full.size(); ++i) full[i] = uint8_t(i * 7 + u + f);
                for (std::size_t i = 0; i < small.size(); ++i) small[i] = uint8_t(i * 3 + u + f);
                if (made->QVStoreTemplate(id.c_str(), f, QV_TEMPLATE_VASK_SMALL_REFERENCE, small.data(),
                                          uint32_t(small.size()), false) != QV_OK ||
                    made->QVStoreTemplate(id.c_str(), f, QV_TEMPLATE_VASK_FULL_REFERENCE, full.data(),
                                          uint32_t(full.size()), false) != QV_OK)
                    return std::unique_ptr<CQVDatabase>();
            }
        }
        if (made->QVSaveFile() != QV_OK) return std::unique_ptr<CQVDatabase>();
        return made;
    }();
    return db.get();
}

void BM_DatabaseSave(benchmark::State& state) {
    CQVDatabase* populated = Populated();
    if (populated == nullptr) return state.SkipWithError("no database");
    CQVDatabase& db = *populated;
    for (auto _ : state) {
        if (db.QVSaveFile() != QV_OK) return state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * db.QVHeader()->usedLength);
}
BENCHMARK(BM_DatabaseSave)->Unit(benchmark::kMillisecond);

// The first opener of a database reads its file: nobody else may hold it.
void BM_DatabaseLoad(benchmark::State& state) {
    CQVDatabase* populated = Populated();
    if (populated == nullptr) return state.SkipWithError("no database");
    const int64_t bytes = populated->QVHeader()->usedLength;
    populated->QVClose();
    for (auto _ : state) {
        CQVDatabase db;
        if (db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.QVHeader()->usedLength);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    if (populated->QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) state.SkipWithError("reopen failed");
}
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond);

// A listing for a search over every user: mask 1 (small templates) or 3 (both).
void BM_EnumerateAll(benchmark::State& state) {
    CQVDatabase* populated = Populated();
    if (populated == nullptr) return state.SkipWithError("no database");
    CQVDatabase& db = *populated;
    const auto mask = uint32_t(state.range(0));
    for (auto _ : state) {
        CQVDBEnumerator e(&db);
        benchmark::DoNotOptimize(e.QVEnumerateAll(mask));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kUsers * kFingers * (mask == 3 ? 2 : 1));
}
BENCHMARK(BM_EnumerateAll)->Arg(QV_DB_KIND_VASK_SMALL)->Arg(QV_DB_KIND_VASK_SMALL | QV_DB_KIND_VASK_FULL)
    ->Unit(benchmark::kMicrosecond);

// A listing for a verification of one user, the last one added.
void BM_EnumerateUser(benchmark::State& state) {
    CQVDatabase* populated = Populated();
    if (populated == nullptr) return state.SkipWithError("no database");
    CQVDatabase& db = *populated;
    const std::u16string last = UserId(kUsers - 1);
    for (auto _ : state) {
        CQVDBEnumerator e(&db);
        benchmark::DoNotOptimize(e.QVEnumerateUser(last.c_str(), QV_DB_KIND_VASK_FULL));
    }
}
BENCHMARK(BM_EnumerateUser)->Unit(benchmark::kMicrosecond);

}  // namespace
