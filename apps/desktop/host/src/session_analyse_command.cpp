/*
 * Runs photo analysis for one owned session on the blocking pool. The command checks the session
 * id and owner, then analyse loads the session inside with_catalog. It measures each photo against
 * the preview folder, using a worker count based on this thread's CPU affinity. Counts are
 * published through the shared analysis progress record, and the answer is a report with the
 * elapsed milliseconds. A session without a catalog answers an empty report.
 */
#include "lumivane/desktop/session_analyse_command.h"

#include <sched.h>

#include <chrono>
#include <utility>

#include "lumivane/catalog/analysis_run.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/progress.h"
#include "lumivane/desktop/session_commands.h"
#include "lumivane/media/photo_detail.h"

namespace lumivane::desktop {
namespace {

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // Truncates to whole milliseconds, e.g. 2,499,999 ns gives 2. A zero or negative span gives 0.
  return ns.count() <= 0 ? 0 : static_cast<std::uint64_t>(ns.count()) / 1'000'000;
}

CommandResult analyse(const AppState& state, const SessionCallStart& start, const core::CancelToken& cancel) {
  // Taken before with_catalog is entered, so the elapsed time covers everything from here on.
  const auto clock = std::chrono::steady_clock::now();
  return with_catalog(state.catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    auto session = catalog::load_owned_session(connection, start.session_id, start.owner);
    if (!session) return tl::unexpected(std::move(session.error()));
    // Nothing imported yet: an empty report is written instead of an error.
    if (!session->catalog_id) return catalog::write_analysis_report(catalog::AnalysisRunReport{});

    const std::filesystem::path previews = *state.previews;
    // The previews path is captured by value, so each measurement works from its own copy.
    const catalog::PhotoMeasurer measure = [previews](const catalog::AssetRecord& asset) {
      media::PhotoSource source;
      source.content_hash = asset.content_hash;
      source.path = asset.source_path;
      source.kind = asset.kind;
      if (asset.still) source.orientation = asset.still->orientation;
      return media::measure_photo(previews, source);
    };
    catalog::AnalysisRunOptions options;
    options.workers = catalog::analysis_worker_count(usable_processors());
    options.cancel = cancel;
    CountProgress& progress = analysis_progress();
    auto report = catalog::analyse_session_photos(connection, *session, measure, options,
                                                  catalog::AnalysisProgress{progress.done, progress.total});
    if (!report) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(report.error())));
    // Elapsed time is filled in after the run, overriding whatever the report held.
    report->elapsedMs = whole_ms_since(clock);
    return catalog::write_analysis_report(*report);
  });
}

}  // namespace

// Counts the CPUs the calling thread may run on, according to its affinity mask. Answers 0 when
// sched_getaffinity fails.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

Task<void> session_analyse_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  // A cancel sent while it runs stops it before its next chunk.
  auto work = [state, start = std::make_shared<const SessionCallStart>(std::move(*start)),
               cancel = call.cancel] { return analyse(*state, *start, cancel); };
  auto result = co_await run_blocking("session_analyse", std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
