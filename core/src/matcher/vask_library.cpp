#include "core/matcher/vask_matcher.h"

#include "vask/vask.h"

namespace {

class CQVVaskLibraryCalls final : public IQVVaskLibrary {
public:
    int32_t Init() override { return vask_init(); }
    int32_t Cleanup() override { return vask_cleanup(); }
    int32_t SetTemplateKind(int32_t kind) override { return vask_set_template_kind(kind); }
    int32_t SetMaxRotation(int32_t degrees) override { return vask_set_max_rotation(degrees); }
    int32_t SetDebug(int32_t dump, int32_t regression) override { return vask_set_debug(dump, regression); }
    int32_t SetEarlyAccept(int32_t flag) override { return vask_set_early_accept(flag); }
    int32_t SetSearchLimits(int32_t n1, int32_t n2, int32_t gated) override {
        return vask_set_search_limits(n1, n2, gated);
    }
    int32_t CreateTemplate(const uint8_t* raw, uint8_t* tpl, std::size_t capacity, float* quality, float* strength,
                           int32_t sensorType) override {
        return vask_create_template_sized(raw, tpl, capacity, quality, strength, sensorType);
    }
    int32_t ImageQuality(const uint8_t* raw, float* quality, float* strength, int32_t sensorType) override {
        float frequency = 0, reserved = 0;
        return vask_image_quality(raw, quality, strength, &frequency, &reserved, sensorType);
    }
    int32_t Verify(const uint8_t* raw, const uint8_t* tpl, std::size_t length, float* quality, float* strength,
                   float* score, int32_t sensorType) override {
        return vask_verify_sized(raw, tpl, length, quality, strength, score, sensorType);
    }
    int32_t Search(const uint8_t* raw, const uint8_t* const* tpls, const std::size_t* lengths, int32_t count,
                   float* quality, float* strength, float* scores, int32_t sensorType) override {
        return vask_search_sized(raw, tpls, lengths, count, quality, strength, scores, sensorType);
    }
};

}  // namespace

IQVVaskLibrary& QVVaskLibrary() {
    static CQVVaskLibraryCalls library;
    return library;
}
