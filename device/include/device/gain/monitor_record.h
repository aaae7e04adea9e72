#pragma once
// The record both gain controllers post for an outside monitor viewer, one
// per frame, into the client context's monitor heap. It is read by other
// processes, so it is byte-exact and holds no address.
#include <cstddef>
#include <cstdint>

#include "device/gain/sgc.h"

inline constexpr uint32_t kQVMonitorRecordBytes = 16568;
inline constexpr std::size_t kQVMonitorPixelBytes = 16384;

#pragma pack(push, 1)

struct QVAGCMonitorRecord {
    uint32_t recordSize;  // kQVMonitorRecordBytes
    uint32_t chipRev;
    uint32_t frameNumber;
    uint16_t columns;
    uint16_t rows;
    uint16_t histogram[16];  // the AGC fills bins 0-7, the histogram controller all 16
    uint8_t registers[32];   // register indexes 0-31 from the control record's image
    uint8_t pixels[kQVMonitorPixelBytes];  // row by row, columns x rows of them
    SGCState sgcState;                     // histogram controller only
    uint8_t unused16500[40];
    int16_t stabilityCode;  // AGC only, from here on
    uint16_t dampnessPercent;
    double refHighLoopGain;  // the current loop gains / 100
    double refLowLoopGain;
    double bulkImpedance;
};

#pragma pack(pop)

static_assert(sizeof(QVAGCMonitorRecord) == kQVMonitorRecordBytes);
static_assert(offsetof(QVAGCMonitorRecord, chipRev) == 4);
static_assert(offsetof(QVAGCMonitorRecord, frameNumber) == 8);
static_assert(offsetof(QVAGCMonitorRecord, columns) == 12);
static_assert(offsetof(QVAGCMonitorRecord, rows) == 14);
static_assert(offsetof(QVAGCMonitorRecord, histogram) == 16);
static_assert(offsetof(QVAGCMonitorRecord, registers) == 48);
static_assert(offsetof(QVAGCMonitorRecord, pixels) == 80);
static_assert(offsetof(QVAGCMonitorRecord, sgcState) == 16464);
static_assert(offsetof(QVAGCMonitorRecord, stabilityCode) == 16540);
static_assert(offsetof(QVAGCMonitorRecord, dampnessPercent) == 16542);
static_assert(offsetof(QVAGCMonitorRecord, refHighLoopGain) == 16544);
static_assert(offsetof(QVAGCMonitorRecord, refLowLoopGain) == 16552);
static_assert(offsetof(QVAGCMonitorRecord, bulkImpedance) == 16560);
