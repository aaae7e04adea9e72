#include <cstring>

#include "template/template.h"
#include "vask/vask.h"

namespace {

void putWord(uint8_t* p, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores `value` when it passes, else `fallback`; -1 for the fallback.
int32_t putChecked(uint8_t* p, uint32_t value, bool ok, uint8_t fallback) {
    *p = ok ? static_cast<uint8_t>(value) : fallback;
    return ok ? 0 : -1;
}

}  // namespace

extern "C" {

int32_t vask_set_header_word0(uint8_t* tpl, uint32_t value) {
    putWord(tpl + vaskt::kWord0, value);
    return 0;
}
int32_t vask_set_header_word4(uint8_t* tpl, uint32_t value) {
    putWord(tpl + vaskt::kWord1, value);
    return 0;
}
int32_t vask_set_header_word8(uint8_t* tpl, uint32_t value) {
    putWord(tpl + vaskt::kWord2, value);
    return 0;
}

int32_t vask_set_template_name(uint8_t* tpl, const char* text) {
    std::memset(tpl + vaskt::kName, 0, sizeof(VaskTemplateHeader::name));
    for (int32_t i = 0; text && i < 15 && text[i]; ++i) tpl[vaskt::kName + i] = static_cast<uint8_t>(text[i]);
    return 0;
}

// The setting bytes compare as unsigned 8-bit values.
int32_t vask_set_header_byte30(uint8_t* tpl, uint32_t value) {
    return putChecked(tpl + vaskt::kSetting30, value, static_cast<uint8_t>(value) <= 10, 10);
}
int32_t vask_set_header_byte31(uint8_t* tpl, uint32_t value) {
    return putChecked(tpl + vaskt::kSetting31, value, static_cast<uint8_t>(value) < 5, 0);
}
int32_t vask_set_header_byte32(uint8_t* tpl, uint32_t value) {
    tpl[vaskt::kSetting32] = static_cast<uint8_t>(value);
    return 0;
}
int32_t vask_set_header_byte33(uint8_t* tpl, uint32_t value) {
    return putChecked(tpl + vaskt::kSetting33, value, static_cast<uint8_t>(value) < 6, 3);
}

}  // extern "C"
