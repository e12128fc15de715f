#include "lumivane/desktop/smartcut_command.h"

#include <filesystem>
#include <system_error>

#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/desktop/progress.h"
#include "lumivane/media/smartcut.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::IpcErrorCode;

constexpr std::string_view kCommand = "smartcut_analyse";
constexpr std::string_view kBusy = "Ya se está analizando un video. Espera a que termine.";
constexpr std::string_view kChooseVideo =
    "Elige un archivo de video (MP4, MOV, MKV, AVI, M4V, MTS, WebM o MXF).";

// Holds the running flag of the one analysis allowed at a time; gives it back on every way out.
class RunningClaim {
 public:
  explicit RunningClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  RunningClaim(const RunningClaim&) = delete;
  RunningClaim& operator=(const RunningClaim&) = delete;
  ~RunningClaim() { release(); }
  void release() {
    if (flag_ != nullptr) flag_->store(false);
    flag_ = nullptr;
  }

 private:
  std::atomic<bool>* flag_;
};

Task<CommandResult> analyse(std::shared_ptr<AppState> state, const CommandCall& call) {
  auto path = read_path_argument(call.args, "path", kCommand, kChooseVideo);
  if (!path) co_return tl::unexpected(std::move(path.error()));
  std::error_code error;
  fs::path resolved = fs::canonical(*path, error);
  if (error) resolved = *path;
  // Only a regular file: a FIFO or device named like a video would hold FFmpeg forever.
  if (!media::smartcut_accepts_extension(resolved) || !fs::is_regular_file(resolved, error)) {
    co_return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kChooseVideo));
  }
  const auto target_seconds = call.args.at("targetSeconds").get<std::uint32_t>();

  // The call's token was taken when the command arrived: a cancel given from then on stops this analysis,
  // one given earlier (to another job) does not.
  media::SmartcutRequest request{resolved, state->data_dir / "smartcut", target_seconds};
  auto work = [toolchain = state->toolchain, request = std::move(request), token = call.cancel] {
    return media::smartcut_scenes(*toolchain, request, token, smartcut_progress().permille);
  };
  auto report = co_await run_blocking(std::string(kCommand), std::move(work));
  if (!report) co_return tl::unexpected(std::move(report.error()));
  if (state->host == nullptr || !state->host->allow_media_file(resolved)) {
    co_return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
  }
  co_return media::smartcut_report_to_json(*report);
}

}  // namespace

Task<void> smartcut_analyse_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto& progress = smartcut_progress();
  if (progress.running.exchange(true)) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kBusy)));
    co_return;
  }
  RunningClaim claim(progress.running);
  auto result = co_await analyse(state, call);
  // The page reads `running` false as soon as it has the answer.
  claim.release();
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
