/*
 * Serves the edit read and edit save commands, which both go through `on_visible_asset`. That
 * helper parses the asset id and the signed-in owner on the calling side and answers at once if
 * either fails. Otherwise it moves the command's body onto the blocking pool. There, under the
 * catalog connection, it first confirms the asset is visible to that owner and only then runs the
 * body. Each command supplies only the body that reads or writes the stored edit, and every
 * outcome, error or value, reaches the caller through `answer` on the call's responder.
 */
#include "lumivane/desktop/edit_commands.h"

#include <optional>
#include <string>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/edit_repository.h"
#include "lumivane/core/log.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;

// Runs `body(connection)` on the pool for blocking work under the catalog lock, once the asset named by
// `assetId` is known to be visible to the owner. A lost task is logged as an edit task.
template <typename Body>
Task<void> on_visible_asset(std::shared_ptr<AppState> state, CommandCall call, Body body) {
  auto asset_id = parse_asset_id(call.args.at("assetId").get_ref<const std::string&>());
  // A malformed id is answered here, before any pool work is scheduled.
  if (!asset_id) {
    answer(call.responder, tl::unexpected(std::move(asset_id.error())));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  // Everything the pool task needs is captured by value, so the task does not depend on the
  // coroutine frame or `call` while it runs.
  auto work = [catalog = state->catalog, id = *asset_id, owner = std::move(*owner),
               body = std::move(body)]() -> CommandResult {
    try {
      return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
        auto record = visible_asset(connection, id, owner);
        if (!record) return tl::unexpected(std::move(record.error()));
        // The lookup succeeded but found nothing visible to this owner; a missing asset and
        // another owner's asset get the same InvalidInput reply.
        if (!*record) {
          return tl::unexpected(
              core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no está disponible."));
        }
        return body(connection, id);
      });
    } catch (...) {
      LV_LOG_ERROR("lumivane_desktop_lib::commands::edit", "edit background task did not complete");
      return tl::unexpected(core::command_error_default(IpcErrorCode::Internal));
    }
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace

Task<void> edit_get_command(std::shared_ptr<AppState> state, CommandCall call) {
  return on_visible_asset(
      std::move(state), std::move(call),
      [](catalog::CatalogConnection& connection, const core::Identifier& id) -> CommandResult {
        auto stored = catalog::stored_edit(connection, id);
        if (!stored) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(stored.error())));
        // A stored edit is sent as its JSON value; an asset with no stored edit yields JSON null
        // rather than an error.
        return *stored ? ordered_json(**stored) : ordered_json(nullptr);
      });
}

Task<void> edit_save_command(std::shared_ptr<AppState> state, CommandCall call) {
  std::optional<std::string> params;
  // A missing or explicitly null "params" both leave `params` empty, and that empty optional is
  // what `save_edit` receives.
  if (call.args.contains("params") && !call.args.at("params").is_null()) {
    params = call.args.at("params").get<std::string>();
  }
  return on_visible_asset(std::move(state), std::move(call),
                          [params = std::move(params)](catalog::CatalogConnection& connection,
                                                       const core::Identifier& id) -> CommandResult {
                            auto saved = catalog::save_edit(connection, id, params);
                            if (!saved)
                              return tl::unexpected(catalog::catalog_error_to_ipc(std::move(saved.error())));
                            // A successful save replies with JSON null; the caller learns of
                            // success only from the absence of an error.
                            return ordered_json(nullptr);
                          });
}

}  // namespace lumivane::desktop
