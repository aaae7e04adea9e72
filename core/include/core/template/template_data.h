#pragma once
// The template descriptor that the operations manager, the matcher adapters
// and the database hand each other. It points at data it does not own: the
// buffer belongs to whoever filled the pointer.
//
// In memory the descriptor keeps the native pointer (24 bytes on a 64-bit
// build); its stored form in front of a template in a data-collection file is
// 20 bytes with the pointer field written as 0, and is always made and read
// field by field, never by copying the struct.
#include <cstddef>
#include <cstdint>

enum QVTemplateType : uint32_t {
    QV_TEMPLATE_VASK_MATCH = 0,
    QV_TEMPLATE_M2_MATCH = 20,
    QV_TEMPLATE_COMBO_MATCH = 50,
    QV_TEMPLATE_VASK_SMALL_REFERENCE = 256,  // 348 bytes
    QV_TEMPLATE_VASK_FULL_REFERENCE = 257,   // 2352 bytes
    QV_TEMPLATE_M2_REFERENCE = 267,          // at most 11000 bytes
    QV_TEMPLATE_COMBO_REFERENCE = 300,
};

inline constexpr uint32_t kQVVaskSmallTemplateBytes = 348;
inline constexpr uint32_t kQVVaskFullTemplateBytes = 2352;
inline constexpr uint32_t kQVM2MaxTemplateBytes = 11000;

struct QVTemplateData {
    uint32_t type;
    uint32_t length;       // bytes at data
    uint32_t goodTemplate;  // 1 when the template is complete enough to store
    uint32_t quality;       // 0 to 100, as the adapter computes it
    uint8_t* data;
};

inline constexpr std::size_t kQVTemplateDataStoredSize = 20;

// Writes the 20-byte stored form.
void QVStoreTemplateData(const QVTemplateData& descriptor, uint8_t out[kQVTemplateDataStoredSize]);
// Reads a stored form; the data pointer of the result is null.
QVTemplateData QVLoadTemplateData(const uint8_t in[kQVTemplateDataStoredSize]);
