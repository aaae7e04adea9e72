#pragma once
// The image item: an 18080-byte record, a 1696-byte header followed by up to
// 128 x 128 8-bit pixels row by row (255 white). Little-endian throughout; it
// is the form the device layer builds, the API hands out and blob files keep.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "image items are read in place as little-endian records");

inline constexpr uint32_t kQVImagePixelOffset = 1696;
inline constexpr std::size_t kQVImageItemSize = 18080;
inline constexpr std::size_t kQVImageMaxSide = 128;
inline constexpr std::size_t kQVImageMaxPixels = kQVImageMaxSide * kQVImageMaxSide;
// The pixel mark takes the low bits of the last 16 pixels and covers the
// pixels before them, so an item needs at least one pixel more than that.
inline constexpr std::size_t kQVImageMarkPixels = 16;
inline constexpr std::size_t kQVImageMinPixels = kQVImageMarkPixels + 1;

enum : int16_t {
    QV_ITEM_RAW = 0,
    QV_ITEM_EXPORTED_PLAIN = 1,
    QV_ITEM_EXPORTED_ENCIPHERED = 2,
};

struct QVImageItem {
    uint32_t pixelOffset;        // 1696
    uint16_t columns;            // width, row length in bytes
    uint16_t rows;               // height
    int16_t itemType;            // QV_ITEM_*
    uint16_t resolutionDpi;      // the chip's, 250 or 500
    uint8_t rowMeanOfMeans;      // equalise stage
    uint8_t reserved13[3];
    int32_t rowMeans[16];        // equalise stage
    uint8_t gainRegister12;      // chip register 12 when gain control ran
    uint8_t reserved81;
    int16_t stabilityCode;
    uint32_t frameNumber;        // 0 after the item was posted
    uint16_t agcPuntCount;
    uint8_t reserved90[2];
    uint32_t registerSnapshotPresent;
    uint8_t registerZero;
    uint8_t frequency;           // FRQ
    uint8_t phase;               // PHS
    uint8_t drive;               // DRV
    uint8_t gain1;               // GA1
    uint8_t gain2;               // GA2
    uint8_t offset;              // OFF
    uint8_t referenceHigh;       // RFH
    uint8_t referenceLow;        // RFL
    uint8_t reserved105[3];
    uint32_t zBit;
    int16_t segmentationZero;
    int16_t backgroundPercent;
    int16_t backgroundPercentCopy;
    uint8_t reserved118[4];
    uint16_t histogram[16];      // bin 0 the brightest
    uint16_t bandHistograms[256];
    uint8_t blockMapState;
    uint8_t blockMap[1024];      // one byte per 4 x 4 block, row by row
    uint8_t reserved1691;
    uint32_t crc;
    uint8_t pixels[kQVImageMaxPixels];
};

static_assert(sizeof(QVImageItem) == kQVImageItemSize);
static_assert(offsetof(QVImageItem, columns) == 4);
static_assert(offsetof(QVImageItem, rows) == 6);
static_assert(offsetof(QVImageItem, itemType) == 8);
static_assert(offsetof(QVImageItem, resolutionDpi) == 10);
static_assert(offsetof(QVImageItem, rowMeans) == 16);
static_assert(offsetof(QVImageItem, gainRegister12) == 80);
static_assert(offsetof(QVImageItem, stabilityCode) == 82);
static_assert(offsetof(QVImageItem, frameNumber) == 84);
static_assert(offsetof(QVImageItem, agcPuntCount) == 88);
static_assert(offsetof(QVImageItem, registerSnapshotPresent) == 92);
static_assert(offsetof(QVImageItem, frequency) == 97);
static_assert(offsetof(QVImageItem, referenceLow) == 104);
static_assert(offsetof(QVImageItem, zBit) == 108);
static_assert(offsetof(QVImageItem, segmentationZero) == 112);
static_assert(offsetof(QVImageItem, backgroundPercentCopy) == 116);
static_assert(offsetof(QVImageItem, histogram) == 122);
static_assert(offsetof(QVImageItem, bandHistograms) == 154);
static_assert(offsetof(QVImageItem, blockMapState) == 666);
static_assert(offsetof(QVImageItem, blockMap) == 667);
static_assert(offsetof(QVImageItem, crc) == 1692);
static_assert(offsetof(QVImageItem, pixels) == kQVImagePixelOffset);

// The check every import and every API use of an item makes before reading
// its pixels: pixel offset 1696, 1 <= rows, columns <= 128 and at least
// kQVImageMinPixels pixels. It reads only the first eight bytes. The exporter
// answers a bad item with QV_BAD_ITEM_TYPE, the API with QV_INVALID_PARAMETER.
bool QVIsImageItemSound(const void* item);

// Pixel count of an item that passed QVIsImageItemSound.
std::size_t QVImagePixelCount(const void* item);
