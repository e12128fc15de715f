/*
 * Hands out one process-wide progress record per long-running job. Each is a function-local
 * static, built on the first call and returned by reference to every later caller, so a job's
 * worker and anyone who reports its progress share the same object.
 */
#include "lumivane/desktop/progress.h"

namespace lumivane::desktop {

ZipExportProgress& zip_export_progress() {
  static ZipExportProgress progress;
  return progress;
}
CountProgress& analysis_progress() {
  static CountProgress progress;
  return progress;
}
CountProgress& best_progress() {
  static CountProgress progress;
  return progress;
}
SmartcutProgress& smartcut_progress() {
  static SmartcutProgress progress;
  return progress;
}
PercentProgress& render_progress() {
  static PercentProgress progress;
  return progress;
}
RescueProgress& rescue_progress() {
  static RescueProgress progress;
  return progress;
}
CountProgress& ai_batch_progress() {
  static CountProgress progress;
  return progress;
}
CaptionsProgress& captions_progress() {
  static CaptionsProgress progress;
  return progress;
}

}  // namespace lumivane::desktop
