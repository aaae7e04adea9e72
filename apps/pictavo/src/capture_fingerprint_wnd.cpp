#include "capture_fingerprint_wnd.h"

#include <QDir>
#include <QPainter>
#include <cstdio>
#include <cstring>

#include "apps/common/prompts.h"
#include "norvik51.h"
#include "plat/path.h"

namespace {

const QColor kNoImage(0x80, 0x80, 0x00);
constexpr int kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kPaletteBytes = 1024;
constexpr int kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;  // 1078

void Put16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

std::string Native(const QString& path) {
    plat::MappedPath mapped;
    if (!plat::mapPath(path.toStdU16String(), mapped)) return {};
    return mapped.native;
}

}  // namespace

std::vector<uint8_t> GreyBmpFile(const uint8_t* pixels, int width, int height) {
    const uint32_t imageBytes = uint32_t(width) * uint32_t(height);
    std::vector<uint8_t> out(kPixelOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, kPixelOffset + imageBytes);
    Put32(out, 10, kPixelOffset);
    Put32(out, 14, kInfoHeaderBytes);
    Put32(out, 18, uint32_t(width));
    Put32(out, 22, uint32_t(height));
    Put16(out, 26, 1);
    Put16(out, 28, 8);
    Put32(out, 34, imageBytes);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = &out[kFileHeaderBytes + kInfoHeaderBytes + 4 * i];
        entry[0] = entry[1] = entry[2] = uint8_t(i);
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(&out[kPixelOffset + std::size_t(height - 1 - row) * width], pixels + std::size_t(row) * width,
                    std::size_t(width));
    return out;
}

bool CreateDirectoryPath(const QString& path) {
    const std::string native = Native(path);
    return !native.empty() && QDir().mkpath(QString::fromStdString(native));
}

CCaptureFingerprintWnd::CCaptureFingerprintWnd(int zoom, QWidget* parent)
    : QWidget(parent), m_zoom(zoom), m_display(kShownCapacity), m_scratch(kShownCapacity) {
    setObjectName("Fingerprint Window");
    resize(128, 128);
}

int CCaptureFingerprintWnd::Scaled(int side) const {
    switch (m_zoom) {
        case 1: return side * 3 / 2;
        case 2: return side * 2;
        case 3: return side * 4;
        default: return side;
    }
}

void CCaptureFingerprintWnd::SetZoom(int zoom) {
    m_zoom = zoom;
    update();
}

bool CCaptureFingerprintWnd::SetImage(const void* imageItem) {
    const bool had = m_hasImage;
    if (!imageItem) {
        m_hasImage = false;
        if (had) update();
        return true;
    }
    int16_t height = 0, width = 0;
    if (QVGetImageXYSizes(imageItem, &height, &width) != QV_LIB_OK || width < 1 || height < 1 ||
        int(width) * height * 16 > kShownCapacity)
        return false;
    // The pixels come from the item itself into a buffer of their own, and
    // each scaling reads one buffer and writes the other.
    const auto* item = static_cast<const uint8_t*>(imageItem);
    m_item.assign(item, item + QVGetImageItemSize());
    if (QVCopyImagePixels(m_scratch.data(), m_item.data()) != QV_LIB_OK) return false;
    m_width = width;
    m_height = height;
    switch (m_zoom) {
        case 1: QVScaleImageBy1_5(m_scratch.data(), height, width, m_display.data()); break;
        case 2: QVScaleImageBy2(m_scratch.data(), height, width, m_display.data()); break;
        case 3:
            QVScaleImageBy2(m_scratch.data(), height, width, m_display.data());
            std::memcpy(m_scratch.data(), m_display.data(), std::size_t(width) * height * 4);
            QVScaleImageBy2(m_scratch.data(), int16_t(2 * height), int16_t(2 * width), m_display.data());
            break;
        default: std::memcpy(m_display.data(), m_scratch.data(), std::size_t(width) * height); break;
    }
    m_shownWidth = Scaled(width);
    m_shownHeight = Scaled(height);
    m_hasImage = true;
    update();
    return true;
}

QImage CCaptureFingerprintWnd::Shown() const {
    if (!m_hasImage) return {};
    return QImage(m_display.data(), m_shownWidth, m_shownHeight, m_shownWidth, QImage::Format_Grayscale8).copy();
}

bool CCaptureFingerprintWnd::SaveBmp() {
    if (!m_hasImage) return false;
    const std::vector<uint8_t> file = GreyBmpFile(m_display.data(), m_shownWidth, m_shownHeight);
    const int slash = std::max(m_savePath.lastIndexOf('\\'), m_savePath.lastIndexOf('/'));
    if (slash > 0) CreateDirectoryPath(m_savePath.left(slash));
    const std::string native = Native(m_savePath);
    std::FILE* out = native.empty() ? nullptr : std::fopen(native.c_str(), "wb");
    bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!out) {
        apps::prompts().message(this, "Failed to open the file:\n" + m_savePath, "Pictavo", apps::Buttons::Ok,
                                apps::Icon::Warning);
    } else if (!written) {
        apps::prompts().message(this, "Failed to write the file:\n" + m_savePath, "Pictavo", apps::Buttons::Ok,
                                apps::Icon::Warning);
    }
    return written;
}

void CCaptureFingerprintWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_hasImage) {
        painter.fillRect(rect(), kNoImage);
        return;
    }
    painter.drawImage(0, 0, QImage(m_display.data(), m_shownWidth, m_shownHeight, m_shownWidth,
                                   QImage::Format_Grayscale8));
}
