#pragma once
// A recording stand-in for the composite-template library: it logs every
// call in order and keeps a template as a short blob the tests can read:
// {0xF2, view slots, used slots, id, coverage (2 bytes), segments, views'
// first name letters (6)}.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/matcher/m2_matcher.h"

struct QVM2Composite {
    int16_t slots = 0;
    int16_t used = 0;
    uint8_t id = 0;
    QVM2Region region{0, 0};
    char names[6] = {};
};

namespace m2test {

inline constexpr uint32_t kFakeBlobBytes = 13;

inline std::vector<uint8_t> FakeBlob(uint8_t id, int16_t slots, int16_t used) {
    return {0xF2, uint8_t(slots), uint8_t(used), id, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

class FakeM2Library final : public IQVM2Library {
public:
    void Configure(const QVM2Image& image) override {
        calls.push_back("configure " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                        (image.is500dpi ? " 500" : " 250"));
    }
    QVM2Composite* Create(int16_t slots) override {
        calls.push_back("create " + std::to_string(slots));
        auto* t = new QVM2Composite;
        t->slots = slots;
        return t;
    }
    QVM2Composite* Read(const uint8_t* blob, std::size_t length) override {
        calls.push_back("read " + std::to_string(length));
        if (length < kFakeBlobBytes || blob[0] != 0xF2) return nullptr;
        auto* t = new QVM2Composite;
        t->slots = blob[1];
        t->used = blob[2];
        t->id = blob[3];
        t->region = {blob[6], blob[4] << 8 | blob[5]};
        std::memcpy(t->names, blob + 7, sizeof t->names);
        return t;
    }
    void Free(QVM2Composite* t) override {
        if (t) calls.push_back("free");
        delete t;
    }
    int32_t Write(const QVM2Composite* t, uint8_t* buffer, std::size_t capacity) override {
        calls.push_back("write " + std::to_string(capacity));
        if (writeResult != 0 || capacity < kFakeBlobBytes) return -1;
        const uint8_t bytes[7] = {0xF2,
                                  uint8_t(t->slots),
                                  uint8_t(t->used),
                                  t->id,
                                  uint8_t(t->region.coverage >> 8),
                                  uint8_t(t->region.coverage),
                                  uint8_t(t->region.segments)};
        std::memcpy(buffer, bytes, sizeof bytes);
        std::memcpy(buffer + 7, t->names, sizeof t->names);
        return 0;
    }
    uint32_t StoredSize(const uint8_t* blob, std::size_t length) override {
        return length >= kFakeBlobBytes && blob[0] == 0xF2 ? kFakeBlobBytes : 0;
    }
    int16_t Slots(const QVM2Composite* t) override { return t->slots; }
    int16_t UsedSlots(const QVM2Composite* t) override { return t->used; }
    int16_t SlotNamed(const QVM2Composite* t, const char* name) override {
        for (int16_t i = 0; i < t->used && i < 6; ++i)
            if (name[0] != '\0' && t->names[i] == name[0]) return i;
        return -1;
    }
    QVM2Region BestRegion(QVM2Composite* t) override {
        calls.push_back("best region");
        return t->region;
    }
    // Takes the next of enrollRegions; a full template replaces its last view.
    int32_t Enroll(const QVM2Image&, const char* name, QVM2Composite* t, QVM2Region* region) override {
        calls.push_back(std::string("enroll ") + name);
        if (enrollResult != 0) return enrollResult;
        if (t->used < t->slots) ++t->used;
        t->names[t->used - 1] = name[0];
        if (!enrollRegions.empty()) {
            t->region = enrollRegions.front();
            enrollRegions.pop_front();
        }
        *region = t->region;
        return 0;
    }
    // Scores by the template's id; ids in `grows` take the probe with update.
    int32_t Match(const QVM2Image&, const char* name, bool update, QVM2Composite* t, int32_t* score,
                  QVM2Region* region, bool* added) override {
        calls.push_back("match " + std::to_string(t->id) + (update ? " update" : ""));
        *score = scores.count(t->id) ? scores[t->id] : -4000;
        *added = update && grows.count(t->id) && t->used < t->slots;
        if (*added) {
            t->names[t->used++] = name[0];
            t->region = {t->used, t->region.coverage + 512};
        }
        *region = t->region;
        return 0;
    }
    int32_t ProbeBlobSize() override { return 100; }
    int32_t WriteProbeBlob(const QVM2Image&, uint8_t* buffer, std::size_t length) override {
        calls.push_back("probe " + std::to_string(length));
        std::memset(buffer, 0, length);
        return 0;
    }
    int32_t Prescore(const uint8_t*, std::size_t, const QVM2Composite* t, int32_t* prescore) override {
        calls.push_back("prescore " + std::to_string(t->id));
        *prescore = prescores.count(t->id) ? prescores[t->id] : 0;
        return 0;
    }

    std::vector<std::string> calls;
    std::deque<QVM2Region> enrollRegions;
    std::map<uint8_t, int32_t> scores, prescores;
    std::set<uint8_t> grows;
    int32_t enrollResult = 0;
    int32_t writeResult = 0;
};

}  // namespace m2test
