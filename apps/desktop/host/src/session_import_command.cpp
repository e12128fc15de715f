#include "lumivane/desktop/session_import_command.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/catalog/session_import.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/index_folder_command.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/desktop/session_commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::size_t kMaxPaths = 5000;

}  // namespace

Task<void> session_import_command(std::shared_ptr<AppState> state, CommandCall call) {
  const ordered_json& paths = call.args.at("paths");
  if (paths.empty() || paths.size() > kMaxPaths) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::InvalidInput,
                                                              "Elige entre 1 y 5000 archivos o carpetas.")));
    co_return;
  }
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto request = std::make_shared<catalog::SessionImportRequest>();
  request->session_id = start->session_id;
  request->owner = std::move(start->owner);
  // A path the reader refuses (a relative one would be read against the working folder) counts as missing;
  // the others go on exactly as typed, so a folder's trailing "/" still reaches the restore of removed
  // photos.
  for (const auto& path : paths) {
    const std::string& text = path.get_ref<const std::string&>();
    if (read_page_path(text)) {
      request->paths.push_back(text);
    } else {
      ++request->refused;
    }
  }
  request->probe_media = call.args.at("probeMetadata").get<bool>();
  // A cancel sent while it runs stops it between two files.
  request->cancel = call.cancel;
  auto work = [state, request = std::shared_ptr<const catalog::SessionImportRequest>(std::move(request))] {
    return with_catalog(state->catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      auto report = catalog::import_into_session(connection, *request, *ingest_media_prober(*state),
                                                 *state->recorder, ingest_still_reader());
      if (!report) return tl::unexpected(std::move(report.error()));
      return catalog::write_ingest_report(*report);
    });
  };
  auto result = co_await run_blocking("session_import", std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
