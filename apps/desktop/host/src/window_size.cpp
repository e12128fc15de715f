/*
 * Picks the starting size of the main window from the monitor's pixel size and scale, within fixed
 * bounds.
 */
#include <algorithm>
#include <cmath>

#include "lumivane/desktop/host_services.h"

namespace lumivane::desktop {
namespace {

std::uint32_t clamp_to_u32(double value) {
  if (!(value > 0)) return 0;  // also NaN
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::trunc(value));
}

}  // namespace

WindowSize main_window_size(const MonitorInfo& monitor) {
  const double w = monitor.width;
  const double h = monitor.height;
  const double s = monitor.scale;
  // Example at scale 1: a 1920-wide monitor gives min(1920, max(900, 1766.4)) = 1766. An 800-wide
  // monitor gives 800, because the monitor width caps the 900 minimum.
  const double width = std::min(w, std::max(900.0 * s, std::min(0.92 * w, 2200.0 * s)));
  const double height = std::min(0.94 * h, std::max(600.0 * s, std::min(0.88 * h, 1400.0 * s)));
  return WindowSize{clamp_to_u32(width), clamp_to_u32(height)};
}

}  // namespace lumivane::desktop
