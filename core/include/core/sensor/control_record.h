#pragma once
// The chip's working record of one sensor: gain-control field descriptors,
// analog presets, image-pipeline and keyboard-hook settings, the AGC status
// bytes and the shadow image of registers 0-63. It lives at the end of the
// sensor parameters in the shared sensor block and is stored per sensor in
// the registry ("Control Record"), so it is byte-exact and little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the control record is used in place");

inline constexpr uint32_t kQVControlRecordVersion = 21;
inline constexpr uint32_t kQVFieldDescriptorCount = 15;
inline constexpr uint32_t kQVShadowRegisterCount = 64;

// Ids of the field descriptors. The others (0, 1, 2, 5, 7, 11) are
// chip-specific and carry only their register, mask and shift.
enum : uint8_t {
    QV_FIELD_Z = 3,
    QV_FIELD_FREQUENCY = 4,
    QV_FIELD_PHASE = 6,
    QV_FIELD_DRIVE = 8,
    QV_FIELD_GAIN1 = 9,
    QV_FIELD_GAIN2 = 10,
    QV_FIELD_OFFSET = 12,
    QV_FIELD_REF_HIGH = 13,
    QV_FIELD_REF_LOW = 14,
};

#pragma pack(push, 1)

struct QVFieldDescriptor {
    uint8_t flags;  // bit 0: the gain control applies the preset and runs the
                    // controller
    uint8_t unused1;
    int16_t loopGain;  // hundredths
    uint8_t deadBand;
    int8_t error;  // written by the gain control
    int8_t target;
    uint8_t unused7;
    uint8_t pinned;  // non-zero: the histogram controller leaves the setting alone
    uint8_t unused9;
    uint8_t registerNumber;
    uint8_t mask;
    uint8_t shift;
    uint8_t unused13[7];
    uint32_t measuringRoutine;  // 0 none
};
static_assert(sizeof(QVFieldDescriptor) == 24);
static_assert(offsetof(QVFieldDescriptor, loopGain) == 2);
static_assert(offsetof(QVFieldDescriptor, target) == 6);
static_assert(offsetof(QVFieldDescriptor, pinned) == 8);
static_assert(offsetof(QVFieldDescriptor, registerNumber) == 10);
static_assert(offsetof(QVFieldDescriptor, measuringRoutine) == 20);

inline constexpr uint8_t QV_FIELD_ENABLED = 0x01;

// Also the layout of an image item's register snapshot.
struct QVAnalogPresets {
    uint32_t valid;
    uint8_t bestStability;
    uint8_t frequency;
    uint8_t phase;
    uint8_t drive;
    uint8_t gain1;
    uint8_t gain2;
    uint8_t offset;
    uint8_t referenceHigh;
    uint8_t referenceLow;
    uint8_t reserved13[3];
    uint32_t zBit;
};
static_assert(sizeof(QVAnalogPresets) == 20);
static_assert(offsetof(QVAnalogPresets, frequency) == 5);
static_assert(offsetof(QVAnalogPresets, referenceLow) == 12);
static_assert(offsetof(QVAnalogPresets, zBit) == 16);

// Transports carry the record as `bytes`; the chip layer uses the fields.
struct QVControlRecord {
    union {
        uint8_t bytes[508];
        struct {
            uint32_t dwVersion;
            uint8_t bChipSetUp;  // set once a chip object has set up this sensor
            uint8_t padding5[3];
            QVFieldDescriptor fields[kQVFieldDescriptorCount];
            QVAnalogPresets presets;
            uint8_t pipelineNormalise;
            uint8_t pipelineAveraging;
            uint8_t padding390[2];
            uint32_t pipelineAveragingWeight;  // percent
            uint32_t pipelineSimilarityPercent;
            uint16_t pipelineSimilarityBits;
            uint8_t padding402[2];
            uint32_t combinedStabilityThreshold;
            uint16_t imageRateTarget;      // image and combined modes
            uint16_t histogramRateTarget;  // histogram and foil modes
            uint8_t hookReportSwitch;
            uint8_t hookHooked;
            uint8_t hookKeySequence;
            uint8_t hookSettingsChanged;
            uint8_t hookOption1;
            uint8_t hookOption2;
            uint8_t hookOption3;
            uint8_t reserved419;
            uint16_t hookKeyIndex;  // 0-11: F1-F12
            uint8_t agcDarkModeIndex;
            uint8_t agcBrightModeIndex;
            uint8_t agcDarkShare;
            uint8_t agcBrightShare;
            uint8_t earlyRelease;
            uint8_t pinFlags;           // bit 0 all, 1 gain, 2 phase, 3 references
            uint8_t parametersChanged;  // set by every register write; never cleared
                                        // by the device layer
            uint8_t reserved429[3];
            uint64_t calibrationStamp;  // UTC FILETIME
            uint8_t agcStability;
            uint8_t registerImageValid;
            uint8_t shadow[kQVShadowRegisterCount];  // register indexes 0-63
            uint8_t reserved506[2];
        };
    };

    // The two things a transport looks at in a stored record.
    uint32_t version() const { return dwVersion; }
    uint8_t chipSetUp() const { return bChipSetUp; }
};

#pragma pack(pop)

static_assert(sizeof(QVControlRecord) == 508);
static_assert(offsetof(QVControlRecord, bChipSetUp) == 4);
static_assert(offsetof(QVControlRecord, fields) == 8);
static_assert(offsetof(QVControlRecord, fields[9].loopGain) == 226);
static_assert(offsetof(QVControlRecord, fields[13].loopGain) == 322);
static_assert(offsetof(QVControlRecord, presets) == 368);
static_assert(offsetof(QVControlRecord, pipelineNormalise) == 388);
static_assert(offsetof(QVControlRecord, pipelineAveraging) == 389);
static_assert(offsetof(QVControlRecord, pipelineAveragingWeight) == 392);
static_assert(offsetof(QVControlRecord, pipelineSimilarityPercent) == 396);
static_assert(offsetof(QVControlRecord, pipelineSimilarityBits) == 400);
static_assert(offsetof(QVControlRecord, combinedStabilityThreshold) == 404);
static_assert(offsetof(QVControlRecord, imageRateTarget) == 408);
static_assert(offsetof(QVControlRecord, histogramRateTarget) == 410);
static_assert(offsetof(QVControlRecord, hookReportSwitch) == 412);
static_assert(offsetof(QVControlRecord, hookOption3) == 418);
static_assert(offsetof(QVControlRecord, hookKeyIndex) == 420);
static_assert(offsetof(QVControlRecord, agcDarkModeIndex) == 422);
static_assert(offsetof(QVControlRecord, agcBrightShare) == 425);
static_assert(offsetof(QVControlRecord, earlyRelease) == 426);
static_assert(offsetof(QVControlRecord, pinFlags) == 427);
static_assert(offsetof(QVControlRecord, parametersChanged) == 428);
static_assert(offsetof(QVControlRecord, calibrationStamp) == 432);
static_assert(offsetof(QVControlRecord, agcStability) == 440);
static_assert(offsetof(QVControlRecord, registerImageValid) == 441);
static_assert(offsetof(QVControlRecord, shadow) == 442);
static_assert(offsetof(QVControlRecord, reserved506) == 506);

// A record the sensor context may keep: version 21 and non-zero loop gains
// in descriptors 9 and 13.
bool QVIsControlRecordUsable(const QVControlRecord& record);
