#include <cstring>

#include "blobs/bytes.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

constexpr int32_t kUsedSizeOffset = 0;
constexpr int32_t kPatchSizeOffset = 4;
constexpr int32_t kCountOffset = 6;
constexpr int32_t kCapacityOffset = 8;

void WriteRecord(const LandmarkRecord& record, uint8_t* out) {
    out[0] = record.x;
    out[1] = record.y;
    out[2] = record.cover;
    out[3] = record.quality;
    std::memcpy(out + 4, record.patch, kPackedPatchSize);
}

void ReadRecord(const uint8_t* in, LandmarkRecord* record) {
    record->x = in[0];
    record->y = in[1];
    record->cover = in[2];
    record->quality = in[3];
    std::memcpy(record->patch, in + 4, kPackedPatchSize);
}

}  // namespace

void WriteLandmarkBlock(const LandmarkBlock* block, uint8_t out[kLandmarkBlockSize]) {
    std::memset(out, 0, kLandmarkBlockSize);
    ofm::PutI32(out + kUsedSizeOffset, block->usedSize);
    ofm::PutI16(out + kPatchSizeOffset, block->patchSize);
    ofm::PutU16(out + kCountOffset, block->count);
    ofm::PutI16(out + kCapacityOffset, block->capacity);
    const int32_t n = block->count <= kLandmarkCountLimit ? block->count : kLandmarkCountLimit;
    for (int32_t i = 0; i < n; ++i)
        WriteRecord(block->records[i], out + kLandmarkHeaderSize + i * kLandmarkRecordSize);
}

// Every field is checked: a count above five would send the verification
// past the block, and a packed byte above 242 past the digit table.
int32_t ReadLandmarkBlock(const uint8_t* bytes, size_t length, LandmarkBlock* block) {
    ClearLandmarkBlock(block);
    if (bytes == nullptr || length < static_cast<size_t>(kLandmarkBlockSize)) return kOfmFailed;
    const int32_t used = ofm::GetI32(bytes + kUsedSizeOffset);
    const int16_t patchSize = ofm::GetI16(bytes + kPatchSizeOffset);
    const uint16_t count = ofm::GetU16(bytes + kCountOffset);
    const int16_t capacity = ofm::GetI16(bytes + kCapacityOffset);
    if (count > kLandmarkCountLimit || used != count * kLandmarkRecordSize + kLandmarkHeaderSize ||
        patchSize != kPatchSide || capacity != kLandmarkCountLimit)
        return kOfmFailed;
    LandmarkBlock read;
    ClearLandmarkBlock(&read);
    for (int32_t i = 0; i < count; ++i) {
        ReadRecord(bytes + kLandmarkHeaderSize + i * kLandmarkRecordSize, &read.records[i]);
        if (!PackedPatchValid(read.records[i].patch)) return kOfmFailed;
    }
    read.usedSize = used;
    read.count = count;
    *block = read;
    return kOfmOk;
}
