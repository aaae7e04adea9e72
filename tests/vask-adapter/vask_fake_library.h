#pragma once
// A recording stand-in for the Vask library: it logs every call with its
// arguments in order, keeps the probe pixels it was handed, and answers
// from figures the test sets.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/matcher/vask_matcher.h"

namespace vaskadapter {

class FakeVaskLibrary final : public IQVVaskLibrary {
public:
    int32_t Init() override { return note("init", initResult); }
    int32_t Cleanup() override { return note("cleanup", 0); }
    int32_t SetTemplateKind(int32_t kind) override { return note("kind " + std::to_string(kind), 0); }
    int32_t SetMaxRotation(int32_t degrees) override { return note("rotation " + std::to_string(degrees), 0); }
    int32_t SetDebug(int32_t dump, int32_t regression) override {
        return note("debug " + std::to_string(dump) + " " + std::to_string(regression), 0);
    }
    int32_t SetEarlyAccept(int32_t flag) override { return note("early accept " + std::to_string(flag), 0); }
    int32_t SetSearchLimits(int32_t n1, int32_t n2, int32_t gated) override {
        return note("limits " + std::to_string(n1) + " " + std::to_string(n2) + " " + std::to_string(gated), 0);
    }
    int32_t CreateTemplate(const uint8_t* raw, uint8_t* tpl, std::size_t capacity, float* quality, float* strength,
                           int32_t sensorType) override {
        keep(raw, sensorType);
        *quality = this->quality;
        *strength = this->strength;
        if (createResult == 0) std::memset(tpl, templateByte, capacity);
        return note("create " + std::to_string(sensorType) + " " + std::to_string(capacity), createResult);
    }
    int32_t ImageQuality(const uint8_t* raw, float* quality, float* strength, int32_t sensorType) override {
        keep(raw, sensorType);
        *quality = this->quality;
        *strength = this->strength;
        return note("quality " + std::to_string(sensorType), qualityResult);
    }
    // Scores come from verifyScores by the template's first byte.
    int32_t Verify(const uint8_t* raw, const uint8_t* tpl, std::size_t length, float* quality, float* strength,
                   float* score, int32_t sensorType) override {
        keep(raw, sensorType);
        *quality = this->quality;
        *strength = this->strength;
        *score = tpl[0] < verifyScores.size() ? verifyScores[tpl[0]] : 0.0f;
        return note("verify " + std::to_string(tpl[0]) + " " + std::to_string(length), 0);
    }
    // Slots get searchScores in order; the entry values are kept.
    int32_t Search(const uint8_t* raw, const uint8_t* const* tpls, const std::size_t* lengths, int32_t count,
                   float* quality, float* strength, float* scores, int32_t sensorType) override {
        keep(raw, sensorType);
        *quality = this->quality;
        *strength = this->strength;
        std::string call = "search " + std::to_string(count);
        for (int32_t i = 0; i < count; ++i) {
            searchEntry.push_back(scores[i]);
            call += " " + std::to_string(tpls[i][0]) + ":" + std::to_string(lengths[i]);
            if (std::size_t(i) < searchScores.size()) scores[i] = searchScores[std::size_t(i)];
        }
        return note(call, 0);
    }

    std::vector<std::string> calls;
    std::vector<uint8_t> lastProbe;  // the pixels of the last extracting call
    std::vector<float> searchEntry;  // the slots as vask_search got them
    int32_t initResult = 0;
    int32_t createResult = 0;
    int32_t qualityResult = 0;
    float quality = 70.0f;
    float strength = 0.6f;
    uint8_t templateByte = 0x5A;
    std::vector<float> verifyScores;
    std::vector<float> searchScores;

private:
    int32_t note(std::string call, int32_t result) {
        calls.push_back(std::move(call));
        return result;
    }
    void keep(const uint8_t* raw, int32_t sensorType) {
        const std::size_t side = sensorType == 101 ? 128 : 96;
        lastProbe.assign(raw, raw + side * side);
    }
};

}  // namespace vaskadapter
