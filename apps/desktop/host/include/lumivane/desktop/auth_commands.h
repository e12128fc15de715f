#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "lumivane/auth/auth_model.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The sign-in service, or AUTH "Esta instalación no tiene configurado el inicio de sesión.".
tl::expected<std::shared_ptr<const AuthService>, core::IpcError> auth_require_configured(
    const AppState& state);

// Logs the error's code (never its text) and answers AUTH with the default sign-in message.
core::IpcError auth_error_to_ipc(const auth::AuthError& error);

// The four sign-in commands. Keyring and network work runs on the pool for blocking work; the session lock is
// never held across it, except by auth_status, which reads the keyring under the read lock.
Task<void> auth_status_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> auth_restore_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> auth_sign_in_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> auth_sign_out_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
