#include <cstring>
#include <new>

#include "core/matcher/m2_matcher.h"
#include "matcher/ofmatch_image.h"
#include "ofmatch/ofmatch.h"

struct QVM2Composite {
    CompositeTemplate t{};
};

namespace {

constexpr int32_t kM2Mode = 1;

class CQVM2Library final : public IQVM2Library {
public:
    void Configure(const QVM2Image& image) override {
        SetMatcherConfig(kM2Mode, image.width, image.height, 0, image.is500dpi ? 1 : 0);
    }
    QVM2Composite* Create(int16_t slots) override {
        auto* made = new (std::nothrow) QVM2Composite;
        if (!made) return nullptr;
        const MatcherGeometry g = GetMatcherGeometry();
        if (CreateCompositeTemplateWithGeometry(slots, kM2Mode, g.width, g.height, g.border, &made->t) != 0) {
            delete made;
            return nullptr;
        }
        return made;
    }
    QVM2Composite* Read(const uint8_t* blob, std::size_t length) override {
        auto* made = new (std::nothrow) QVM2Composite;
        if (!made) return nullptr;
        if (ReadCompositeTemplate(blob, length, &made->t) != 0) {
            delete made;
            return nullptr;
        }
        return made;
    }
    void Free(QVM2Composite* t) override {
        if (!t) return;
        FreeCompositeTemplate(&t->t);
        delete t;
    }
    int32_t Write(const QVM2Composite* t, uint8_t* buffer, std::size_t capacity) override {
        return WriteCompositeTemplate(&t->t, buffer, capacity);
    }
    uint32_t StoredSize(const uint8_t* blob, std::size_t length) override { return CompositeTemplateSize(blob, length); }
    int16_t Slots(const QVM2Composite* t) override { return CompositeNodeSlots(&t->t); }
    int16_t UsedSlots(const QVM2Composite* t) override { return UsedNodeCount(&t->t); }
    int16_t SlotNamed(const QVM2Composite* t, const char* name) override {
        const SlotArray<CompositeNode>& views = t->t.views;
        for (int16_t i = 0; i < views.count; ++i)
            if (views.slots[i] &&
                std::strncmp(views.slots[i]->transactionId, name, kTransactionIdSize - 1) == 0)
                return i;
        return -1;
    }
    QVM2Region BestRegion(QVM2Composite* t) override {
        int32_t region[2] = {0, 0};
        FindBestRegion(&t->t, 0, region);
        return {region[0], region[1]};
    }
    int32_t Enroll(const QVM2Image& image, const char* name, QVM2Composite* t, QVM2Region* region) override {
        const MatcherImage m = QVMatcherImageOf(image);
        int32_t r[2] = {0, 0};
        const int32_t status = UpdateCompositeEnroll(&m, name, &t->t, r);
        *region = {r[0], r[1]};
        return status;
    }
    int32_t Match(const QVM2Image& image, const char* name, bool update, QVM2Composite* t, int32_t* score,
                  QVM2Region* region, bool* added) override {
        const MatcherImage m = QVMatcherImageOf(image);
        CompositeMatchResult result{};
        if (InitCompositeMatchResult(CompositeNodeSlots(&t->t), &result) != 0) return -127;
        int32_t r[2] = {0, 0};
        int32_t changed = 0;
        const int32_t status = MatchImageToComposite(&m, name, update ? 1 : 0, &t->t, &result, r, &changed);
        *score = status == 0 ? result.best.score : kNoMatchScore;
        *region = {r[0], r[1]};
        *added = status == 0 && changed != 0;
        FreeCompositeMatchResult(&result);
        return status;
    }
    int32_t ProbeBlobSize() override { return ViewImageBlobSize(); }
    int32_t WriteProbeBlob(const QVM2Image& image, uint8_t* buffer, std::size_t length) override {
        const MatcherImage m = QVMatcherImageOf(image);
        return WriteViewImageBlob(&m, buffer, length);
    }
    int32_t Prescore(const uint8_t* probe, std::size_t length, const QVM2Composite* t, int32_t* prescore) override {
        int32_t difference = 0;
        return PrescoreImageToComposite(probe, length, &t->t, prescore, &difference, GetMatcherConfig().is500dpi);
    }
};

}  // namespace

IQVM2Library& QVM2Library() {
    static CQVM2Library library;
    return library;
}
