#pragma once

#include <cstdint>

#include "lumivane/core/measurement.h"

namespace lumivane::core {

// One photo as the analysis measured it: its signals with their detail, and its own measuring time (previews,
// decoding and every measure; no database time).
struct PhotoMeasurement {
  ImageSignals signals;
  std::uint64_t duration_ms = 0;
};

}  // namespace lumivane::core
