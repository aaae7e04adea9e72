#include <algorithm>
#include <new>
#include <vector>

#include "core/matcher/combo_matcher.h"
#include "matcher/ofmatch_image.h"
#include "ofmatch/ofmatch.h"

struct QVComboField {
    OrientationField field{};
};

namespace {

constexpr int32_t kComboMode = 1;

class CQVComboLibrary final : public IQVComboLibrary {
public:
    void Configure(const QVM2Image& image) override {
        SetMatcherConfig(kComboMode, image.width, image.height, 0, image.is500dpi ? 1 : 0);
    }
    int32_t WriteView(const QVM2Image& image, uint8_t* buffer, std::size_t length) override {
        const MatcherImage m = QVMatcherImageOf(image);
        return WriteViewFeatureBlob(&m, buffer, length);
    }
    // The map is taken as the stored views' maps are, then read back.
    QVComboField* ProbeField(const QVM2Image& image) override {
        const MatcherImage m = QVMatcherImageOf(image);
        std::vector<uint8_t> blob(static_cast<std::size_t>(std::max(OrientationMapBlobSize(), 0)));
        OrientationMap map{};
        if (blob.empty() || WriteOrientationMapBlob(&m, blob.data(), blob.size()) != 0 ||
            ReadOrientationMapView(blob.data(), blob.size(), &map) != 0)
            return nullptr;
        auto* made = new (std::nothrow) QVComboField;
        if (!made) return nullptr;
        if (BuildOrientationField(&map, m.is500dpi, &made->field) != 0) {
            delete made;
            return nullptr;
        }
        return made;
    }
    void Free(QVComboField* field) override {
        if (!field) return;
        FreeOrientationField(&field->field);
        delete field;
    }
    int32_t Prescore(QVComboField* probe, const uint8_t* view, std::size_t length, int32_t* prescore) override {
        OrientationMap map{};
        if (ReadOrientationMapView(view, length, &map) != 0) return -1;
        OrientationField stored{};
        if (const int32_t status = BuildOrientationField(&map, GetMatcherConfig().is500dpi, &stored); status != 0)
            return status;
        int32_t areaDifference = 0;
        const int32_t status = CompareOrientationHistograms(&probe->field, &stored, prescore, &areaDifference);
        FreeOrientationField(&stored);
        return status;
    }
    int32_t Match(const QVM2Image& image, const uint8_t* view, std::size_t length, int32_t* score) override {
        ViewFeatures features{};
        ClearViewFeatures(&features);
        int32_t status = ReadViewFeatureBlob(view, length, &features);
        FeatureMatchResult result{};
        if (status == 0) status = InitMatchResult(&result);
        if (status == 0) {
            const MatcherImage m = QVMatcherImageOf(image);
            status = MatchImageToView(&m, &features, &result);
            *score = result.totalScore;
            FreeMatchResult(&result);
        }
        FreeViewFeatures(&features);
        return status;
    }
};

}  // namespace

IQVComboLibrary& QVComboLibrary() {
    static CQVComboLibrary library;
    return library;
}
