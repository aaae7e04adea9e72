#include "device/image/image_pipeline.h"

#include <algorithm>
#include <cstring>

namespace {

bool Sound(const QVImageItem& item) {
    return item.columns <= kQVImageMaxSide && item.rows <= kQVImageMaxSide;
}

}  // namespace

CQVImagePipeline::CQVImagePipeline(QVImageGeometry geometry)
    : m_geometry(geometry), m_buffers(std::make_unique<std::array<QVImageItem, kBufferCount>>()) {
    ResetBuffers();
}

void CQVImagePipeline::SetupItem(QVImageItem& item, const QVImageGeometry& geometry, uint8_t fill) {
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = std::min<uint16_t>(geometry.columns, kQVImageMaxSide);
    item.rows = std::min<uint16_t>(geometry.rows, kQVImageMaxSide);
    item.itemType = QV_ITEM_RAW;
    item.resolutionDpi = geometry.resolutionDpi;
    item.stabilityCode = 0;
    item.crc = 0;
    std::memset(item.pixels, fill, std::size_t(item.columns) * item.rows);
}

void CQVImagePipeline::ResetBuffers() {
    for (QVImageItem& item : *m_buffers) SetupItem(item, m_geometry, kQVBufferFill);
}

void CQVImagePipeline::Rotate(QVImageItem& item, int degrees) {
    if (!Sound(item)) return;
    const std::size_t w = item.columns;
    const std::size_t h = item.rows;
    uint8_t* p = item.pixels;
    if (degrees == 180) {
        std::reverse(p, p + w * h);
        return;
    }
    if ((degrees != 90 && degrees != 270) || w != h) return;
    // Square: each ring of four pixels moves in place.
    const std::size_t n = w;
    for (std::size_t r = 0; r < n / 2; ++r) {
        for (std::size_t c = r; c < n - 1 - r; ++c) {
            uint8_t& top = p[r * n + c];
            uint8_t& right = p[c * n + (n - 1 - r)];
            uint8_t& bottom = p[(n - 1 - r) * n + (n - 1 - c)];
            uint8_t& left = p[(n - 1 - c) * n + r];
            const uint8_t t = top;
            if (degrees == 90) {
                top = left;
                left = bottom;
                bottom = right;
                right = t;
            } else {
                top = right;
                right = bottom;
                bottom = left;
                left = t;
            }
        }
    }
}

void CQVImagePipeline::CentralHistogram(QVImageItem& item) {
    std::fill(std::begin(item.histogram), std::end(item.histogram), uint16_t{0});
    if (!Sound(item)) return;
    // Rows and columns from half the size less 32 to half the size plus 31,
    // kept inside images smaller than 64.
    const auto span = [](std::size_t side, std::size_t& first, std::size_t& last) {
        first = side / 2 >= 32 ? side / 2 - 32 : 0;
        last = std::min(side, side / 2 + 32);
    };
    std::size_t r0, r1, c0, c1;
    span(item.rows, r0, r1);
    span(item.columns, c0, c1);
    for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) ++item.histogram[7 - (item.pixels[r * item.columns + c] >> 5)];
}

void CQVImagePipeline::ProcessImage(int rotationDegrees) {
    QVImageItem& output = buffer(QV_BUFFER_OUTPUT);
    std::memcpy(&output, &buffer(QV_BUFFER_RAW), sizeof(QVImageItem));
    Rotate(output, rotationDegrees);
}
