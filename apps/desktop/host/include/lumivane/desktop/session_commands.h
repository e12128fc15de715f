#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/session.h"
#include "lumivane/core/session_status.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The session as the page receives it: the nine keys in column order, ids lower-case, absent values null.
nlohmann::ordered_json session_to_json(const core::Session& session);

// A `status` argument: one of the seven upper-case names, or a one-key object naming one with a null value.
std::optional<core::SessionStatus> session_status_argument(const nlohmann::ordered_json& value);

// What every command on one session reads before it takes any lock: its `sessionId` (parsed first) and the
// signed-in owner.
struct SessionCallStart {
  core::Identifier session_id;
  std::optional<std::string> owner;
};
tl::expected<SessionCallStart, core::IpcError> begin_session_call(const AppState& state,
                                                                  const nlohmann::ordered_json& args);

// Runs `body(connection, session)` on the pool for blocking work, under the catalog lock, once the session
// has been loaded for the owner. `body` answers a CommandResult.
template <typename Body>
Task<void> on_owned_session(std::shared_ptr<AppState> state, CommandCall call, Body body) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto work = [catalog = state->catalog, start = std::make_shared<const SessionCallStart>(std::move(*start)),
               body = std::move(body)]() -> CommandResult {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      auto session = catalog::load_owned_session(connection, start->session_id, start->owner);
      if (!session) return tl::unexpected(std::move(session.error()));
      return body(connection, *session);
    });
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

// The session commands. Each reads the owner first and does its catalogue work under the catalog lock on the
// pool for blocking work; every command but create and list answers a session the owner cannot see exactly
// like a missing one.
Task<void> session_create_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_list_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_get_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_rename_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_set_status_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_remove_assets_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> session_metrics_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
