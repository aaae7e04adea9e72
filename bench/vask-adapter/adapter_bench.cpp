// The Vask adapter's user search, per call, over a memory-only database of
// 1, 10 or 100 enrolled users (one full template each, made through the
// adapter): one user is verified one to one, ten and a hundred go through
// the library's one-to-many search. The probe is a later touch of user 0
// (mated, within the search's 12 degrees of the enrolled one) or a finger
// nobody enrolled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/matcher/vask_matcher.h"
#include "emu/fingergen.h"
#include "testsupport/impression_item.h"
#include "vask_corpus.h"

namespace {

using testsupport::ImageItemOf;

constexpr uint32_t kMaxUsers = 100;
constexpr uint32_t kOutsider = 500;

std::u16string UserOf(uint32_t finger) {
    const std::string id = "user" + std::to_string(finger);
    return std::u16string(id.begin(), id.end());
}

emu::FingerGenerator& Generator() {
    static emu::FingerGenerator generator(11);
    return generator;
}

// The templates of the first kMaxUsers fingers on one sensor, made once.
const std::vector<std::vector<uint8_t>>& Templates(uint16_t side) {
    static std::map<uint16_t, std::vector<std::vector<uint8_t>>> all;
    auto& out = all[side];
    if (out.empty()) {
        CQVVaskMatcher matcher;
        for (uint32_t f = 0; f < kMaxUsers; ++f) {
            std::vector<uint8_t> buffer(kQVVaskFullTemplateBytes);
            QVTemplateTarget target{{0, 0, 0, 0, buffer.data()}, kQVVaskFullTemplateBytes};
            QVImageQuality quality{};
            matcher.CreateReferenceTemplate(ImageItemOf(Generator().impression(f, 0, {side, side, 250})).get(), nullptr,
                                            &quality, &target);
            out.push_back(buffer);
        }
    }
    return out;
}

void BM_FindUser(benchmark::State& state) {
    const auto side = static_cast<uint16_t>(state.range(0));
    const auto users = static_cast<uint32_t>(state.range(1));
    const bool mated = state.range(2) != 0;
    CQVDatabase db;
    if (db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 400000, nullptr, 0) != QV_OK) {
        state.SkipWithError("no database");
        return;
    }
    const auto& templates = Templates(side);
    for (uint32_t f = 0; f < users; ++f)
        db.QVStoreTemplate(UserOf(f).c_str(), 1, QV_TEMPLATE_VASK_FULL_REFERENCE, templates[f].data(),
                           kQVVaskFullTemplateBytes, false);
    const emu::SensorGeometry geometry{side, side, 250};
    emu::Impression probe = Generator().impression(kOutsider, 1, geometry);
    if (mated) {
        const emu::Impression enrolled = Generator().impression(0, 0, geometry);
        for (uint32_t k = 1; k < 12; ++k) {
            probe = Generator().impression(0, k, geometry);
            if (vasktest::withinReach(enrolled.truth, probe.truth, 12.0)) break;
        }
    }
    const auto item = ImageItemOf(probe);
    CQVVaskMatcher matcher;
    const QVMatchParams params{12, 100, 0, 1};
    QVFindUserResult result{};
    QVStatus status = QV_NO_MATCH;
    for (auto _ : state) {
        result = QVFindUserResult{};
        status = matcher.FindUserFromImage(item.get(), nullptr, &db, QV_SEARCH_IDENTIFY, params, &result, nullptr,
                                           nullptr, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.counters["score"] = result.score;
    state.counters["matched"] = status == QV_MATCH;
    if (mated) state.counters["found"] = std::u16string(result.userId) == UserOf(0);
}
BENCHMARK(BM_FindUser)
    ->ArgsProduct({{96, 128}, {1, 10, 100}, {1, 0}})
    ->ArgNames({"side", "users", "mated"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
