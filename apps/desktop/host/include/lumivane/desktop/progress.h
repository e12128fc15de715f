#pragma once

#include <atomic>
#include <cstdint>

namespace lumivane::desktop {

// Process-wide progress of the long jobs. The jobs write them; the synchronous progress commands read them
// without a lock while the page polls, so a snapshot may pair values of different moments.

struct ZipExportProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
};

struct CountProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
};

struct PercentProgress {
  std::atomic<bool> running{false};
  std::atomic<double> percent{0.0};
};

struct CaptionsProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
};

// The smart cut: its running flag and the progress of the current (or last) analysis in thousandths.
struct SmartcutProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint32_t> permille{0};
};

struct RescueProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> scanned_bytes{0};
  std::atomic<std::uint64_t> total_bytes{0};
};

ZipExportProgress& zip_export_progress();
CountProgress& analysis_progress();
CountProgress& best_progress();
SmartcutProgress& smartcut_progress();
PercentProgress& render_progress();
RescueProgress& rescue_progress();
CountProgress& ai_batch_progress();
CaptionsProgress& captions_progress();

}  // namespace lumivane::desktop
