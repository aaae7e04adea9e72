#pragma once
// What this stack's sensor thread runs on until the gain controllers and the
// auto-calibration exist: a gain controller that keeps the chip's reset
// settings and reports every frame as settled, and a calibration that puts
// the detect threshold between a sensor's idle level and a finger's.
#include <cstdint>
#include <memory>

#include "core/servicesmgr_factory.h"
#include "device/manager/sensor_manager.h"

// Stability the stand-in reports: a histogram that needs no more gain steps,
// and an image good enough to post.
inline constexpr int16_t kQVStandInHistogramStability = 17;
inline constexpr int16_t kQVStandInImageStability = 20;
// Between the free-running detect level of an idle Plessor (about 90) and
// the level of a finger on it (about 120).
inline constexpr uint8_t kQVStandInDetectThreshold = 100;

QVSensorManagerParts QVStandInSensorManagerParts();

// A sensor manager of this stack, with its thread running.
std::unique_ptr<IQVManager> QVCreateStackSensorManager(const QVManagerQueues& queues);
