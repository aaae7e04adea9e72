// The Vask matcher library: one 8-bit fingerprint image of a 96x96 (sensor
// type 24) or 128x128 (sensor type 101) 250-dpi sensor becomes
// frequency-domain features and a VaskTemplate.
//
// Contract:
// - Plain functions over process-wide state (settings, geometry, tables,
//   planes, the loaded template). Not reentrant, not thread-safe: the caller
//   serialises everything from vask_init to vask_cleanup under one lock. A
//   call made while another thread is inside the library fails with -1 and
//   leaves the call in progress alone.
// - A failed allocation fails the call (-1) and keeps nothing of it.
// - Every use is bracketed by vask_init / vask_cleanup. Settings, geometry,
//   the current kind and the loaded template's header values survive cleanup.
// - Status: 0 success, -1 failure, unless a function says otherwise.
// - Raw images are row after row, width x height bytes of the sensor type.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The sensor types in use (the library accepts 0 to 33 and 100 to 111).
enum VaskSensorType {
    VASK_SENSOR_96 = 24,    // 96x96 image
    VASK_SENSOR_128 = 101,  // 128x128 image
};

enum {
    VASK_HEADER_SIZE = 64,
    VASK_PART2_SIZE = 284,
    VASK_PART3_SIZE = 2004,
    VASK_SMALL_TEMPLATE_SIZE = 348,  // kind 2, reference template type 256
    VASK_FULL_TEMPLATE_SIZE = 2352,  // kind 3, reference template type 257
};

int32_t vask_init(void);
int32_t vask_cleanup(void);

int32_t vask_set_template_kind(int32_t kind);
int32_t vask_set_max_rotation(int32_t degrees);
int32_t vask_set_debug(int32_t dump, int32_t regression);
int32_t vask_set_early_accept(int32_t flag);
int32_t vask_set_search_limits(int32_t n1, int32_t n2, int32_t gated);
int32_t vask_set_sensor_type(int32_t sensor_type, int32_t template_side);

// Writes a template of the current kind (2 or 3) into `tpl`, which must hold
// 348 (kind 2) or 2352 (kind 3) bytes. On an unknown sensor type both outputs
// are 0 and the result is -1.
int32_t vask_create_template(const uint8_t* raw, uint8_t* tpl, float* quality, float* strength, int32_t sensor_type);
// As vask_create_template, but refuses (-1, nothing written) when the
// template of the current kind does not fit into `capacity` bytes.
int32_t vask_create_template_sized(const uint8_t* raw, uint8_t* tpl, size_t capacity, float* quality, float* strength,
                                   int32_t sensor_type);

int32_t vask_image_quality(const uint8_t* raw, float* quality, float* strength, float* frequency, float* reserved,
                           int32_t sensor_type);

void* vask_malloc(size_t size);
void vask_free(void* p);

// Header editors on a template buffer of at least 64 bytes.
int32_t vask_set_header_word0(uint8_t* tpl, uint32_t value);
int32_t vask_set_header_word4(uint8_t* tpl, uint32_t value);
int32_t vask_set_header_word8(uint8_t* tpl, uint32_t value);
int32_t vask_set_template_name(uint8_t* tpl, const char* text);
int32_t vask_set_header_byte30(uint8_t* tpl, uint32_t value);
int32_t vask_set_header_byte31(uint8_t* tpl, uint32_t value);
int32_t vask_set_header_byte32(uint8_t* tpl, uint32_t value);
int32_t vask_set_header_byte33(uint8_t* tpl, uint32_t value);

// Compares the probe image with one template into *score (0 to 1.5). The
// template is as long as one of the kind set last (vask_set_template_kind,
// 2 or 3; -1 for a record whose header names the other kind);
// vask_verify_sized takes its length instead. A template that fails
// vask_check_template scores 0. A probe of quality 0.5 or less scores 0
// without the template being read.
int32_t vask_verify(const uint8_t* raw, const uint8_t* tpl, float* quality, float* strength, float* score,
                    int32_t sensor_type);
int32_t vask_verify_sized(const uint8_t* raw, const uint8_t* tpl, size_t length, float* quality, float* strength,
                          float* score, int32_t sensor_type);

// Compares the probe image with `count` full templates. A template takes
// part when its slot in `scores` is below -0.5; on return a slot holds the
// full-match score, -2 (passed the prescreen, not matched), -3 (chosen for
// the last stage, not reached), 0 (a template that fails its checks) or its
// value on entry. The probe is extracted with kind 3 in force (the kind
// stays 3 or becomes the list's). The first taking-part template that
// passes vask_check_template decides the list's kind. vask_search reads each
// template as one of the kind set last (2 or 3, else -1); vask_search_sized
// takes one length each.
int32_t vask_search(const uint8_t* raw, const uint8_t* const* tpls, int32_t count, float* quality, float* strength,
                    float* scores, int32_t sensor_type);
int32_t vask_search_sized(const uint8_t* raw, const uint8_t* const* tpls, const size_t* lengths, int32_t count,
                          float* quality, float* strength, float* scores, int32_t sensor_type);

// Checks a template read from outside (database, import) against its length
// before anything is decoded: the length must be that of its kind (2 or 3),
// the sensor type must be 24 or 101, the part-2 origin that of the type and,
// for kind 3, every part-3 figure a finite number.
// Returns 0 when it may be loaded, -1 otherwise. Reads at most `length` bytes.
int32_t vask_check_template(const uint8_t* tpl, size_t length);

#ifdef __cplusplus
}
#endif
