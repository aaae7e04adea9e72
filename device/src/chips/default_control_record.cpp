#include <cstring>

#include "device/chips/base_chip.h"

namespace {

struct FieldDefault {
    uint8_t id;
    int16_t loopGain;
    uint8_t deadBand;
    int8_t target;
};

// The fields the gain control runs from the start.
constexpr FieldDefault kEnabledFields[] = {
    {QV_FIELD_FREQUENCY, 0, 0, 0},    {QV_FIELD_PHASE, 10, 2, 10},    {QV_FIELD_DRIVE, 0, 0, 0},
    {QV_FIELD_GAIN1, 30, 0, 7},       {QV_FIELD_GAIN2, 0, 0, 0},      {QV_FIELD_OFFSET, 20, 0, 0},
    {QV_FIELD_REF_HIGH, -200, 1, 30}, {QV_FIELD_REF_LOW, 300, 1, 30},
};

}  // namespace

void CQVBaseFingerprintChip::QVSetDefaultControlRecord(QVControlRecord* record) const {
    if (!record) return;
    record->dwVersion = kQVControlRecordVersion;

    std::memset(record->fields, 0, sizeof record->fields);
    for (uint8_t id = 0; id < kQVFieldDescriptorCount; ++id) GetFieldDescriptor(id, record->fields[id]);
    for (const FieldDefault& d : kEnabledFields) {
        QVFieldDescriptor& field = record->fields[d.id];
        field.flags = QV_FIELD_ENABLED;
        field.loopGain = d.loopGain;
        field.deadBand = d.deadBand;
        field.target = d.target;
    }

    record->pipelineNormalise = 1;
    record->pipelineAveraging = 1;
    record->pipelineAveragingWeight = 25;
    record->pipelineSimilarityPercent = 80;
    record->pipelineSimilarityBits = 2;
    record->combinedStabilityThreshold = 17;
    record->imageRateTarget = 29;
    record->histogramRateTarget = QVDefaultHistogramRateTarget();
    record->hookReportSwitch = 0;
    record->hookHooked = 0;
    record->hookKeySequence = 0;
    record->hookSettingsChanged = 0;
    record->hookOption1 = 0;
    record->hookOption2 = 1;
    record->hookOption3 = 0;
    record->hookKeyIndex = 10;
    record->earlyRelease = 1;
    record->pinFlags = 0;
}
