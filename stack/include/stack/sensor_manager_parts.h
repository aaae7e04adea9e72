#pragma once
// What this stack's sensor thread runs on: the gain controller each chip
// takes (the AGC, or the histogram controller for the 16-bin chips), and,
// until the auto-calibration exists, a calibration that puts the detect
// threshold between a sensor's idle level and a finger's.
#include <cstdint>
#include <memory>

#include "core/servicesmgr_factory.h"
#include "device/manager/sensor_manager.h"

// An image's stability from which the matcher may run on it.
inline constexpr int16_t kQVStandInImageStability = 20;
// Between the free-running detect level of an idle Plessor (about 90) and
// the level of a finger on it (about 120).
inline constexpr uint8_t kQVStandInDetectThreshold = 100;

QVSensorManagerParts QVStandInSensorManagerParts();

// A sensor manager of this stack, with its thread running.
std::unique_ptr<IQVManager> QVCreateStackSensorManager(const QVManagerQueues& queues);
