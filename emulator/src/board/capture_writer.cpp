#include "emu/capture_writer.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "device/link/frame_layout.h"
#include "plat/file.h"
#include "plat/text.h"

namespace emu {

namespace {

constexpr std::size_t kHistogramBins = 8;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CaptureWriter::CaptureWriter(const BoardFamily& family, std::u16string directory)
    : family_(family), directory_(std::move(directory)) {}

std::size_t CaptureWriter::histogramBytes() const { return 1 + 2 * kHistogramBins; }

std::size_t CaptureWriter::imageBytes() const { return family_.layout.packetsEnd(); }

bool CaptureWriter::WriteHistogram(uint32_t number, std::span<const uint8_t> block) const {
    if (block.size() < histogramBytes() || block[0] != qvlink::kHistogramMarker) return false;
    return WriteFile(u"QVSimHistogram", number, block.first(histogramBytes()));
}

bool CaptureWriter::WriteImage(uint32_t number, std::span<const uint8_t> block) const {
    const auto& l = family_.layout;
    if (block.size() < imageBytes()) return false;
    for (std::size_t p = 0; p < l.packetCount(); ++p)
        if (block[p * l.packetBytes()] != qvlink::kPacketMarkerBase + p) return false;
    return WriteFile(u"QVSimImage", number, block.first(imageBytes()));
}

bool CaptureWriter::WriteFile(const char16_t* stem, uint32_t number, std::span<const uint8_t> bytes) const {
    const std::u16string path = directory_ + u"\\" + stem + plat::toWide(std::to_string(number));
    std::unique_ptr<std::FILE, FileCloser> file(plat::openFile(path, "wb"));
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace emu
