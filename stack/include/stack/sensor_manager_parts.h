#pragma once
// What this stack's sensor thread runs on: the gain controller each chip
// takes (the AGC, or the histogram controller for the 16-bin chips), and the
// input stream's auto-calibration of the detect.
#include <cstdint>
#include <memory>

#include "core/servicesmgr_factory.h"
#include "device/manager/sensor_manager.h"

// An image's stability from which the matcher may run on it.
inline constexpr int16_t kQVMatcherImageStability = 20;

QVSensorManagerParts QVStackSensorManagerParts();

// A sensor manager of this stack, with its thread running.
std::unique_ptr<IQVManager> QVCreateStackSensorManager(const QVManagerQueues& queues);
