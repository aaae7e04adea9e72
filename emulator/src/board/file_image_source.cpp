#include "emu/file_image_source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "device/link/grey_codes.h"
#include "emu/analog_response.h"
#include "emu/grey_image_file.h"

namespace emu {
namespace {

namespace fs = std::filesystem;

bool IsImageName(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".pgm" || ext == ".bmp";
}

// Files as given, each folder's images in name order (its other files and
// its subfolders are not taken).
bool ExpandPaths(const std::vector<std::string>& paths, std::vector<std::string>& files, std::string* why) {
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> found;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code dangling;
            if (IsImageName(it->path()) && it->is_regular_file(dangling)) found.push_back(it->path());
        }
        if (ec) {
            if (why) *why = path + ": the folder cannot be read: " + ec.message();
            return false;
        }
        if (found.empty()) {
            if (why) *why = path + ": the folder holds no .pgm or .bmp file";
            return false;
        }
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        for (const fs::path& p : found) files.push_back(p.string());
    }
    return true;
}

std::string SizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

AnalogSettings FilesCalibration(const BoardFamily& family) {
    AnalogSettings s = WorkingSettings(family);
    const AnalogHold& hold = family.filesHold;
    if (hold.drive != 0) {
        s.drive = hold.drive;
        s.gain1 = hold.gain1;
        s.gain2 = hold.gain2;
        s.refHigh = hold.refHigh;
        s.refLow = hold.refLow;
    }
    return s;
}

std::array<uint8_t, 256> FileGreySignals(const BoardFamily& family) {
    const uint8_t bits = family.layout.pixelBits;
    // Calibrated where the stack measures: the power-on frequency and phase
    // may couple quite otherwise (on a Plessor less than half as much), and a
    // file calibrated there reaches gain control with its mid-greys beyond
    // reference high.
    const AnalogResponse working(family.analog, FilesCalibration(family), bits);
    // The signal greys of each code at the working settings, and the file
    // greys the stack's grey table rounds to that code; both runs are
    // contiguous, as the chain and the grey table are monotonic.
    constexpr int kNone = -1;
    std::array<int, 16> signalLow, signalHigh, greyLow, greyHigh;
    for (auto* run : {&signalLow, &signalHigh, &greyLow, &greyHigh}) run->fill(kNone);
    for (int g = 0; g < 256; ++g) {
        const int s = working.Code(uint8_t(g)), q = qvlink::CodeFromGrey(bits, uint8_t(g));
        if (signalLow[s] == kNone) signalLow[s] = g;
        signalHigh[s] = g;
        if (greyLow[q] == kNone) greyLow[q] = g;
        greyHigh[q] = g;
    }
    std::array<uint8_t, 256> signal{};
    for (int g = 0; g < 256; ++g) {
        int code = qvlink::CodeFromGrey(bits, uint8_t(g));
        // A code the working settings cannot give is shown by the nearest one they can.
        for (int step = 1; signalLow[code] == kNone && step < 16; ++step) {
            if (code - step >= 0 && signalLow[code - step] != kNone) code -= step;
            else if (code + step < 16 && signalLow[code + step] != kNone) code += step;
        }
        const int q = qvlink::CodeFromGrey(bits, uint8_t(g));
        const int span = greyHigh[q] - greyLow[q];
        const int within = span ? (g - greyLow[q]) * (signalHigh[code] - signalLow[code]) * 2 / span : 0;
        signal[std::size_t(g)] = uint8_t(signalLow[code] + (within + 1) / 2);
    }
    return signal;
}

std::shared_ptr<FileImageSource> FileImageSource::Load(const std::vector<std::string>& paths,
                                                       const BoardFamily& family, bool once, std::string* why) {
    std::vector<std::string> files;
    if (paths.empty()) {
        if (why) *why = "no file named";
        return nullptr;
    }
    if (!ExpandPaths(paths, files, why)) return nullptr;
    const uint32_t rows = family.layout.rows, columns = family.layout.columns;
    const auto signals = FileGreySignals(family);
    std::vector<Image> images;
    images.reserve(files.size());
    for (const std::string& file : files) {
        std::string reason;
        auto image = ReadGreyImageFile(file, &reason);
        if (image && (image->width < columns || image->height < rows))
            reason = "the image is " + SizeText(image->width, image->height) + ", smaller than the sensor's " +
                     SizeText(columns, rows);
        if (!image || !reason.empty()) {
            if (why) *why = file + ": " + reason;
            return nullptr;
        }
        // A larger image shows its middle.
        const uint32_t top = (image->height - rows) / 2, left = (image->width - columns) / 2;
        Image shown{file, std::vector<uint8_t>(std::size_t(rows) * columns)};
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c)
                shown.signal[std::size_t(r) * columns + c] =
                    signals[image->pixels[std::size_t(top + r) * image->width + left + c]];
        images.push_back(std::move(shown));
    }
    return std::shared_ptr<FileImageSource>(new FileImageSource(std::move(images), once));
}

bool FileImageSource::BeginTouch(uint32_t impression) {
    std::lock_guard guard(lock_);
    if (touched_ && impression == lastImpression_) return true;
    if (once_ && touches_ >= images_.size()) return false;
    ++touches_;
    touched_ = true;
    lastImpression_ = impression;
    manifest_.push_back({touches_, images_[(touches_ - 1) % images_.size()].file});
    if (manifest_.size() > kManifestTouches) manifest_.pop_front();
    return true;
}

// The touch under way shows its file; any other impression (rendered ahead
// of a touch) the file the next touch will show.
std::size_t FileImageSource::ImageOf(uint32_t impression) const {
    const uint32_t touch = touched_ && impression == lastImpression_ ? touches_ - 1 : touches_;
    return std::min<std::size_t>(touch % images_.size(), images_.size() - 1);
}

void FileImageSource::Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) {
    std::lock_guard guard(lock_);
    const std::vector<uint8_t>& signal = images_[ImageOf(impression)].signal;
    const std::size_t n = std::min({grey.size(), signal.size(), std::size_t(rows) * columns});
    std::copy_n(signal.begin(), n, grey.begin());
    std::fill(grey.begin() + std::ptrdiff_t(n), grey.end(), uint8_t(255));
}

std::vector<FileTouch> FileImageSource::manifest() const {
    std::lock_guard guard(lock_);
    return {manifest_.begin(), manifest_.end()};
}

}  // namespace emu
