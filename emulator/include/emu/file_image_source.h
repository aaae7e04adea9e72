#pragma once
// Fingerprint images from files on the board: each touch shows the next
// file of a list, and the list starts again after its last file (or, once
// only, leaves the sensor without a finger then).
//
// The files are 8-bit grey at the board's resolution, ridges dark: one of
// the sensor's size is shown as it is, a larger one centre-cropped to it. A
// file holds what the stack is to see, so each grey level is shown as the
// finger contact that gives the stack that level (its nearest pixel code)
// at the family's working settings (emu::WorkingSettings), where gain
// control starts every acquisition; other settings then move it through the
// analog chain as they move any finger, and gain control works on it as on
// a real one.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emu/analog_response.h"
#include "emu/board_family.h"
#include "emu/image_source.h"

namespace emu {

// What one touch showed: the source's own touch number (1 for the first)
// and the file as it was named.
struct FileTouch {
    uint32_t touch;
    std::string file;
};

class FileImageSource final : public ImageSource {
public:
    // Loads every file now, so that a touch never waits for a file and a
    // file changed later changes nothing. `paths` are files and folders (a
    // folder gives its .pgm and .bmp files in name order). Null with the
    // reason, naming the file, when any of them is refused.
    static std::shared_ptr<FileImageSource> Load(const std::vector<std::string>& paths, const BoardFamily& family,
                                                 bool once, std::string* why);

    bool BeginTouch(uint32_t impression) override;
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override;

    std::size_t files() const { return images_.size(); }
    bool once() const { return once_; }
    // The latest touches, oldest first (at most kManifestTouches).
    std::vector<FileTouch> manifest() const;
    static constexpr std::size_t kManifestTouches = 256;

private:
    struct Image {
        std::string file;
        std::vector<uint8_t> signal;  // rows x columns of the family's window
    };
    FileImageSource(std::vector<Image> images, bool once) : images_(std::move(images)), once_(once) {}
    std::size_t ImageOf(uint32_t impression) const;

    const std::vector<Image> images_;
    const bool once_;
    mutable std::mutex lock_;
    uint32_t touches_ = 0;
    bool touched_ = false;
    uint32_t lastImpression_ = 0;
    std::deque<FileTouch> manifest_;
};

// Where files are calibrated: the working settings, with the strength and
// references at which the gain control holds a finger where the family
// names them.
AnalogSettings FilesCalibration(const BoardFamily& family);

// The signal grey that shows file grey `grey` on `family` at its files
// calibration, for every grey.
std::array<uint8_t, 256> FileGreySignals(const BoardFamily& family);

}  // namespace emu
