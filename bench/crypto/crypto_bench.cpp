// CRC-32 throughput, AES-256 of one exported image item, and the whole
// export and import of an item with enciphering and the mark on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"

namespace {

void UseTestKeys() { setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1); }

std::vector<uint8_t> Item() {
    std::vector<uint8_t> item(kQVImageItemSize);
    for (std::size_t i = 0; i < item.size(); ++i) item[i] = static_cast<uint8_t>(i * 31);
    const uint32_t offset = kQVImagePixelOffset;
    const uint16_t side = 128;
    std::memcpy(item.data(), &offset, 4);
    std::memcpy(item.data() + 4, &side, 2);
    std::memcpy(item.data() + 6, &side, 2);
    std::memset(item.data() + 8, 0, 2);
    std::memset(item.data() + 1692, 0, 4);
    return item;
}

void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    CQVCrc32 crc;
    for (auto _ : state) {
        crc.Reset();
        benchmark::DoNotOptimize(crc.Update(data.data(), static_cast<int32_t>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(kQVImageItemSize)->Arg(1 << 20);

void BM_AesEncipherExportedItem(benchmark::State& state) {
    UseTestKeys();
    CQVKrypto krypto;
    uint32_t id = kQVImageExporterKeyId;
    if (krypto.QVSetKey(&id) != QV_OK) {
        state.SkipWithError("no key");
        return;
    }
    std::vector<uint8_t> exported(kQVImageExportSize, 0x33);
    const int32_t length = static_cast<int32_t>(kQVImageExportSize - kQVImageExportClearBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(krypto.QVEncipher(exported.data() + kQVImageExportClearBytes, length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_AesEncipherExportedItem);

void BM_ExportImportEncipheredMarked(benchmark::State& state) {
    UseTestKeys();
    uint8_t key[32] = {7};
    QVSetOverrideKey(key);
    CQVImportExportImageItem exporter(nullptr);
    std::vector<uint8_t> item = Item(), exported(kQVImageExportSize), back(kQVImageItemSize);
    for (auto _ : state) {
        if (exporter.QVExportImageItem(exported.data(), item.data(), true, 0, nullptr) != QV_OK ||
            exporter.QVImportImageItem(back.data(), exported.data(), true) != QV_OK) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    QVClearOverrideKey();
}
BENCHMARK(BM_ExportImportEncipheredMarked);

}  // namespace
