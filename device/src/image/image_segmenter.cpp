#include "device/image/image_segmenter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ofmatch/coreangles.h"
#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "vask/arrays.h"
#include "vask/corepoint.h"

namespace {

constexpr uint16_t kBlockSide = 4;
constexpr uint16_t kMinSide = 16;
constexpr std::size_t kMaxBlocks = (kQVImageMaxSide / kBlockSide) * (kQVImageMaxSide / kBlockSide);
// Rows of blocks this narrow or narrower (right - left) hold no finger.
constexpr int32_t kNarrowRow = 3;
// Whitening blends a row's bounds with its neighbours' only where both are wider than this.
constexpr int32_t kBlendRow = 4;
constexpr int32_t kIsolatedPasses = 3;

bool Analysable(const QVImageItem& item) {
    const auto side = [](uint16_t v) { return v >= kMinSide && v <= kQVImageMaxSide && v % kBlockSide == 0; };
    return item.pixelOffset == kQVImagePixelOffset && side(item.columns) && side(item.rows);
}

// The 128 x 128 images at 500 dpi show the middle of the finger only: the
// core is taken at the centre without a search.
bool CoreAtCentre(const QVImageItem& item) {
    return item.columns == 128 && item.rows == 128 && item.resolutionDpi == 500;
}

}  // namespace

CQVImageSegmenter::CQVImageSegmenter(QVImageItem& item) {
    if (!Analysable(item)) return;
    if (!BuildForegroundMap(item)) {
        m_pForegroundMap = static_cast<uint8_t*>(FreeArray(m_pForegroundMap));
        m_pLeftExtent = static_cast<uint16_t*>(FreeArray(m_pLeftExtent));
        m_pRightExtent = static_cast<uint16_t*>(FreeArray(m_pRightExtent));
        m_blocksAcross = m_blocksDown = 0;
        m_coreX = m_coreY = 0;
        m_coreResult = 0;
        return;
    }
    GetContactPercent(item);
}

CQVImageSegmenter::~CQVImageSegmenter() {
    FreeArray(m_pForegroundMap);
    FreeArray(m_pLeftExtent);
    FreeArray(m_pRightExtent);
}

uint16_t CQVImageSegmenter::LeftExtent(uint32_t blockRow) const {
    return blockRow < m_blocksDown ? m_pLeftExtent[blockRow] : 0;
}

uint16_t CQVImageSegmenter::RightExtent(uint32_t blockRow) const {
    return blockRow < m_blocksDown ? m_pRightExtent[blockRow] : 0;
}

bool CQVImageSegmenter::BuildForegroundMap(const QVImageItem& item) {
    m_columns = item.columns;
    m_rows = item.rows;
    const int16_t n = static_cast<int16_t>(item.columns / kBlockSide);
    const int16_t m = static_cast<int16_t>(item.rows / kBlockSide);
    const std::size_t blocks = std::size_t(n) * m;
    m_blocksAcross = static_cast<uint8_t>(n);
    m_blocksDown = static_cast<uint8_t>(m);
    m_pLeftExtent = static_cast<uint16_t*>(AllocArray(nullptr, m, kArrayInt16));
    m_pRightExtent = static_cast<uint16_t*>(AllocArray(nullptr, m, kArrayInt16));
    m_pForegroundMap = static_cast<uint8_t*>(AllocArray(nullptr, static_cast<int32_t>(blocks), kArrayUInt8));
    if (!m_pLeftExtent || !m_pRightExtent || !m_pForegroundMap) return false;

    std::array<int16_t, kMaxBlocks> coherence{};
    std::array<int16_t, kMaxBlocks> angle{};
    std::array<uint16_t, kMaxBlocks> energy{};
    const int16_t width = static_cast<int16_t>(item.columns);
    const int16_t height = static_cast<int16_t>(item.rows);
    if (ComputeBlockOrientation(item.pixels, width, height, 0, coherence.data(), angle.data(), energy.data()) != kOfmOk)
        return false;
    if (SmoothBlockOrientationDefault(coherence.data(), angle.data(), n, m, 0) != kOfmOk) return false;

    if (CoreAtCentre(item)) {
        m_coreX = 64;
        m_coreY = 63;
        m_coreResult = 1;
    } else {
        // The conversion leaves the outer ring alone; as background it stays out of the search.
        std::array<int16_t, kMaxBlocks> coreAngles;
        std::fill_n(coreAngles.begin(), blocks, kCoreAngleBackground);
        OrientationToCoreAngles(coherence.data(), angle.data(), coreAngles.data(), n, m);
        auto** field = reinterpret_cast<int16_t**>(Alloc2DArray(nullptr, n, m, kArrayInt16));
        if (!field) return false;
        std::memcpy(field[0], coreAngles.data(), blocks * sizeof(int16_t));
        int32_t maxSum = 0;
        int32_t maxContrast = 0;
        int32_t x = 0;
        int32_t y = 0;
        m_coreResult = FindCorePoint(field, &maxSum, &maxContrast, n, m, &x, &y);
        Free2DArray(reinterpret_cast<void**>(field));
        if (m_coreResult != 0 && x > 0 && y > 0 && x < width && y < height) {
            m_coreX = static_cast<int16_t>(x);
            m_coreY = static_cast<int16_t>(y);
        } else {
            m_coreResult = 0;
        }
    }

    // Segmentation overwrites the consistencies with its marks; the map keeps them.
    std::array<int16_t, kMaxBlocks> consistency;
    std::copy_n(coherence.begin(), blocks, consistency.begin());
    if (SegmentOrientationBlocks(coherence.data(), energy.data(), width, height, 0, kBlockSide) != kOfmOk) return false;
    for (int32_t pass = 0; pass < kIsolatedPasses; ++pass) {
        int16_t removed = 0;
        if (RemoveIsolatedBlocks(coherence.data(), angle.data(), n, m, 0, &removed) != kOfmOk) return false;
        if (removed == 0) break;
    }
    for (std::size_t i = 0; i < blocks; ++i)
        m_pForegroundMap[i] = coherence[i] > 0 ? static_cast<uint8_t>(std::clamp<int32_t>(consistency[i], 1, 255)) : 0;
    return true;
}

void CQVImageSegmenter::GetContactPercent(QVImageItem& item) {
    item.segmentationZero = 0;
    item.backgroundPercent = 0;
    item.backgroundPercentCopy = 0;
    const int32_t n = m_blocksAcross;
    const int32_t m = m_blocksDown;
    int32_t covered = 0;
    int32_t holes = 0;
    for (int32_t j = 0; j < m; ++j) {
        const uint8_t* map = m_pForegroundMap + j * n;
        // The item's own block map has the same row length.
        const uint8_t* chipMap = item.blockMap + j * n;
        int32_t left = n - 1;
        int32_t right = n - 1;
        for (int32_t k = 0; k < n; ++k)
            if (map[k] != 0 || chipMap[k] != 0) {
                right = k;
                left = std::min(left, k);
            }
        if (right - left > kNarrowRow) {
            covered += right - left + 1;
            holes += static_cast<int32_t>(std::count(map + left, map + right + 1, uint8_t{0}));
        } else {
            left = n / 2;
            right = n / 2 - 1;
        }
        m_pLeftExtent[j] = static_cast<uint16_t>(left);
        m_pRightExtent[j] = static_cast<uint16_t>(right);
    }
    const int16_t background = covered == 0 ? 0 : static_cast<int16_t>((covered / 2 + holes * 100) / covered);
    m_backgroundPercent = m_backgroundPercentCopy = background;
    m_coveragePercent = static_cast<int16_t>((n * m / 2 + covered * 100) / (n * m));
    item.backgroundPercent = background;
    item.backgroundPercentCopy = background;
}

void CQVImageSegmenter::WhitenOutsideFinger(QVImageItem& item) const {
    if (!m_pForegroundMap || item.columns != m_columns || item.rows != m_rows) return;
    const int32_t m = m_blocksDown;
    // A row that reaches less far out than the rows on both sides of it is
    // a notch of the outline, not of the finger: it is widened, so that no
    // strip of finger is whitened.
    std::array<int32_t, kQVImageMaxSide / kBlockSide> left{};
    std::array<int32_t, kQVImageMaxSide / kBlockSide> right{};
    std::copy_n(m_pLeftExtent, m, left.begin());
    std::copy_n(m_pRightExtent, m, right.begin());
    for (int32_t i = 1; i + 1 < m; ++i) {
        if (left[i] > left[i - 1]) {
            const int32_t later = *std::min_element(left.begin() + i + 1, left.begin() + m);
            left[i] = std::max(left[i - 1], std::min(left[i], later));
        }
        if (right[i] < right[i - 1]) {
            const int32_t later = *std::max_element(right.begin() + i + 1, right.begin() + m);
            right[i] = std::min(right[i - 1], std::max(right[i], later));
        }
    }

    const int32_t columns = item.columns;
    for (int32_t y = 0; y < item.rows; ++y) {
        const int32_t b = y / kBlockSide;
        int32_t from = 0;
        int32_t to = 0;
        if (y > 3 && b < m - 1 && right[b - 1] - left[b - 1] > kBlendRow && right[b + 1] - left[b + 1] > kBlendRow) {
            from = left[b - 1] + 2 * left[b] + left[b + 1];
            to = right[b - 1] + 2 * right[b] + right[b + 1] + kBlockSide;
        } else {
            from = kBlockSide * left[b];
            to = kBlockSide * right[b] + kBlockSide;
        }
        // Rows are `columns` long: the stride of the item, square or not.
        uint8_t* row = item.pixels + std::size_t(y) * columns;
        from = std::clamp(from, 0, columns);
        to = std::clamp(to, from, columns);
        std::fill(row, row + from, uint8_t{255});
        std::fill(row + to, row + columns, uint8_t{255});
    }
}
