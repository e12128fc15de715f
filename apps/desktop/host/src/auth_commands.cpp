/*
 * Implements the sign-in commands over the session slot in AppState and the optional AuthService.
 * Each command that touches credentials or the network hands that work to run_blocking, then
 * writes the result into the slot through its poison-guarded write lock; a poisoned lock answers
 * an internal error. Status reads the slot first and falls back to the credential store. Restore
 * and sign-in replace the slot with what the service returned. Sign-out revokes, clears the store
 * and empties the slot before choosing its answer. Service failures are logged by category and
 * answered as the generic Auth error.
 */
#include "lumivane/desktop/auth_commands.h"

#include "lumivane/core/log.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::string_view kTarget = "lumivane_desktop_lib::auth";
constexpr std::string_view kNotConfigured = "Esta instalación no tiene configurado el inicio de sesión.";
constexpr std::string_view kRevocationPending =
    "Sesión cerrada en este equipo. La revocación remota quedó pendiente y se reintentará al abrir de nuevo.";
constexpr std::string_view kRevocationEnded =
    "Sesión cerrada en este equipo, pero no se pudo cerrar la sesión remota.";

core::IpcError lock_poisoned() {
  return core::command_error(IpcErrorCode::Internal, kSessionLockPoisoned);
}

// Replaces the session slot's content; the internal error when the lock is poisoned.
tl::expected<void, core::IpcError> store_session(AppState& state, std::optional<AuthSession> session) {
  auto guard = state.session->write();
  if (!guard) return tl::unexpected(lock_poisoned());
  **guard = std::move(session);
  return {};
}

}  // namespace

tl::expected<std::shared_ptr<const AuthService>, core::IpcError> auth_require_configured(
    const AppState& state) {
  // Returns a copy of the shared pointer, so a blocking job that captures it keeps the service
  // alive after the coroutine moves on.
  if (!state.auth) return tl::unexpected(core::command_error(IpcErrorCode::Auth, kNotConfigured));
  return state.auth;
}

core::IpcError auth_error_to_ipc(const auth::AuthError& error) {
  // Only the error category is logged; the page gets the default Auth message, so no service
  // detail reaches it.
  LV_LOG_WARN(kTarget, "authentication failed", {"category", auth::auth_error_code(error.kind)});
  return core::command_error_default(IpcErrorCode::Auth);
}

Task<void> auth_status_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The keyring read can wait for an unlock prompt, so it never runs on the main thread or a worker.
  auto work = [state]() -> CommandResult {
    // The read guard stays held through the store load below, so a command storing a session waits
    // until this read finishes.
    auto guard = state->session->read();
    if (!guard) return tl::unexpected(lock_poisoned());
    if (const auto& session = **guard)
      return auth::auth_status_to_json(auth::auth_status_from_session(*session, auth::unix_now()));
    if (!state->auth) return auth::auth_status_to_json(auth::signed_out_status());
    auto stored = state->auth->store().load();
    if (!stored) return tl::unexpected(auth_error_to_ipc(stored.error()));
    // Without a live session the answer is signed out, carrying only the user the store remembers
    // when it holds one.
    auth::AuthStatus status = auth::signed_out_status();
    if (*stored) status.user = (*stored)->user;
    return auth::auth_status_to_json(status);
  };
  answer(call.responder, co_await run_blocking(call.name, std::move(work)));
}

Task<void> auth_restore_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto service = auth_require_configured(*state);
  if (!service) {
    answer(call.responder, tl::unexpected(std::move(service.error())));
    co_return;
  }
  auto work = [service = *service]() -> tl::expected<std::optional<AuthSession>, core::IpcError> {
    auto outcome = service->refresh_session();
    if (!outcome) return tl::unexpected(auth_error_to_ipc(outcome.error()));
    return std::move(*outcome);
  };
  auto outcome = co_await run_blocking(call.name, std::move(work));
  if (!outcome) {
    answer(call.responder, tl::unexpected(std::move(outcome.error())));
    co_return;
  }
  // The status is built before the session is moved into the slot. An empty outcome is stored too,
  // clearing any earlier session.
  const auth::AuthStatus status =
      *outcome ? auth::auth_status_from_session(**outcome, auth::unix_now()) : auth::signed_out_status();
  if (auto stored = store_session(*state, std::move(*outcome)); !stored) {
    answer(call.responder, tl::unexpected(std::move(stored.error())));
    co_return;
  }
  answer(call.responder, auth::auth_status_to_json(status));
}

Task<void> auth_sign_in_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto service = auth_require_configured(*state);
  if (!service) {
    answer(call.responder, tl::unexpected(std::move(service.error())));
    co_return;
  }
  HostServices* host = state->host;
  auto work = [service = *service, host]() -> tl::expected<AuthSession, core::IpcError> {
    auto session = service->sign_in([host](const std::string& uri) -> tl::expected<void, std::string> {
      // Without host services, the opener reports a failure string to sign_in instead of opening a
      // browser.
      if (host == nullptr) return tl::unexpected(std::string("no browser opener in this process"));
      return host->open_in_browser(uri);
    });
    if (!session) return tl::unexpected(auth_error_to_ipc(session.error()));
    return std::move(*session);
  };
  auto session = co_await run_blocking(call.name, std::move(work));
  if (!session) {
    answer(call.responder, tl::unexpected(std::move(session.error())));
    co_return;
  }
  // Built from the session before it is moved into the slot below.
  const auth::AuthStatus status = auth::auth_status_from_session(*session, auth::unix_now());
  if (auto stored = store_session(*state, std::move(*session)); !stored) {
    answer(call.responder, tl::unexpected(std::move(stored.error())));
    co_return;
  }
  answer(call.responder, auth::auth_status_to_json(status));
}

Task<void> auth_sign_out_command(std::shared_ptr<AppState> state, CommandCall call) {
  std::optional<std::string> id_token;
  {
    auto guard = state->session->read();
    if (!guard) {
      answer(call.responder, tl::unexpected(lock_poisoned()));
      co_return;
    }
    if (const auto& session = **guard) id_token = session->id_token;
  }
  struct LocalOutcome {
    std::optional<auth::RemoteOutcome> remote;
    std::optional<auth::AuthError> clear_failure;
  };
  std::optional<LocalOutcome> outcome;
  if (state->auth) {
    auto work = [service = state->auth, id_token]() -> tl::expected<LocalOutcome, core::IpcError> {
      // Revocation runs first, with the token read above, or none when signed out. A failed store
      // clear is kept rather than returned, so the slot is still emptied.
      LocalOutcome local{service->revoke(id_token), std::nullopt};
      if (auto cleared = service->store().clear(); !cleared) {
        local.clear_failure = std::move(cleared.error());
      } else {
        LV_LOG_INFO(kTarget, "signed out; credential store cleared", {"category", "local_logout_complete"});
      }
      return local;
    };
    auto done = co_await run_blocking(call.name, std::move(work));
    if (!done) {
      answer(call.responder, tl::unexpected(std::move(done.error())));
      co_return;
    }
    outcome = std::move(*done);
  }
  // The slot is emptied before any error is chosen, so a failed clear or an unfinished revocation
  // still signs this process out.
  if (auto emptied = store_session(*state, std::nullopt); !emptied) {
    answer(call.responder, tl::unexpected(std::move(emptied.error())));
    co_return;
  }
  // A failed store clear takes precedence over the remote outcome. Without a configured service
  // the outcome stays empty, and the plain signed-out status is answered.
  if (outcome && outcome->clear_failure) {
    answer(call.responder, tl::unexpected(auth_error_to_ipc(*outcome->clear_failure)));
    co_return;
  }
  const auto remote = outcome ? outcome->remote : std::nullopt;
  if (remote == auth::RemoteOutcome::Pending) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::Auth, kRevocationPending)));
  } else if (remote == auth::RemoteOutcome::Ended) {
    answer(call.responder, tl::unexpected(core::command_error(IpcErrorCode::Auth, kRevocationEnded)));
  } else {
    answer(call.responder, auth::auth_status_to_json(auth::signed_out_status()));
  }
}

}  // namespace lumivane::desktop
