#include "device/foil/foil_check.h"

#include <cstdio>

#include "device/chips/base_chip.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

constexpr std::size_t kMaxDirectoryChars = 259;

// A directory set by a client must not lead the rotation's delete and
// rename elsewhere: a ".." part refuses it.
bool IsSafeDirectory(std::string_view directory) {
    if (directory.empty() || directory.size() > kMaxDirectoryChars) return false;
    for (std::size_t at = 0; (at = directory.find("..", at)) != std::string_view::npos; at += 2) {
        const bool startsPart = at == 0 || directory[at - 1] == '\\' || directory[at - 1] == '/';
        const bool endsPart = at + 2 == directory.size() || directory[at + 2] == '\\' || directory[at + 2] == '/';
        if (startsPart && endsPart) return false;
    }
    return true;
}

std::string InDirectory(std::string_view directory, const char* name) {
    std::string path(directory);
    if (path.back() != '\\' && path.back() != '/') path += path.find('/') != std::string::npos ? '/' : '\\';
    return path + name;
}


}  // namespace

QVFoilDecision QVDecideFoil(uint32_t whiteCount1, uint32_t whiteCount2) {
    const uint32_t ratio = whiteCount2 == 0 ? 100 : whiteCount1 * 100 / whiteCount2;
    return {ratio, ratio >= kQVFoilRatioThreshold};
}

std::string QVFoilDataLine(const CQVBaseFingerprintChip& chip, const uint16_t (&bins)[16]) {
    char line[160];
    std::snprintf(line, sizeof line, "SPFData: %d,%d,%d,%d,%d,%d,%d,%d, Hist: %d,%d,%d,%d,%d,%d,%d,%d ",
                  chip.GetFrequency(false), chip.GetPhase(false), chip.GetDrive(false), chip.GetGain1(false),
                  chip.GetGain2(false), chip.GetOffset(false), chip.GetRefHigh(false), chip.GetRefLow(false),
                  bins[0], bins[1], bins[2], bins[3], bins[4], bins[5], bins[6], bins[7]);
    return line;
}

bool QVAppendFoilInfoLog(std::string_view directory, std::string_view line) {
    if (!IsSafeDirectory(directory)) return false;
    const std::u16string path = plat::toWide(InDirectory(directory, kQVFoilInfoLogName));
    // A log that only grows would fill the disk of a sensor left collecting
    // data: a full one replaces the one moved aside before.
    if (uint64_t bytes = 0; plat::fileSize(path, bytes) && bytes > kQVFoilInfoLogRotateBytes) {
        const std::u16string rotated = plat::toWide(InDirectory(directory, kQVFoilInfoLogRotated));
        plat::deleteFile(rotated);
        if (!plat::moveFile(path, rotated, true)) return false;
    }
    std::FILE* file = plat::openFile(path, "ab", 0600);
    if (!file) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fputc('\n', file) != EOF;
    return std::fclose(file) == 0 && written;
}
