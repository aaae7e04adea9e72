#pragma once
// Register writes in a row, as the chips' sequences make them.
#include "core/status.h"

namespace chipwrites {

// Runs the writes in order and stops at the first that fails.
template <typename... Writes>
QVStatus InOrder(Writes&&... writes) {
    QVStatus status = QV_OK;
    ((status = status == QV_OK ? writes() : status), ...);
    return status;
}

}  // namespace chipwrites
