#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/catalog/database.h"
#include "lumivane/catalog/execution_record.h"
#include "lumivane/core/cancel.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/poison_lock.h"
#include "lumivane/desktop/auth_service.h"
#include "lumivane/desktop/config.h"
#include "lumivane/desktop/env_lookup.h"
#include "lumivane/desktop/host_services.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::desktop {

// The catalogue connection behind the catalog lock.
using CatalogHandle = std::shared_ptr<core::PoisonMutex<catalog::CatalogConnection>>;

// The signed-in session behind the session lock; nothing while signed out.
using SessionLock = core::PoisonSharedMutex<std::optional<AuthSession>>;

// The one state object every command reaches shared resources through. Built once by setup_app; its fields
// are never reassigned.
struct AppState : std::enable_shared_from_this<AppState> {
  std::filesystem::path data_dir;
  RuntimeConfig config;
  CatalogHandle catalog;
  std::shared_ptr<const media::Toolchain> toolchain;
  std::shared_ptr<const std::filesystem::path> previews;
  std::shared_ptr<catalog::ExecutionRecorder> recorder;
  std::shared_ptr<core::CancelSource> cancel;
  std::shared_ptr<const AuthService> auth;
  std::shared_ptr<SessionLock> session;
  // What only the window host can do; outlives the state.
  HostServices* host = nullptr;
};

// The start-up step: chooses the data folder, reads the configuration, opens and migrates the catalogue,
// locates the media tools, prepares the execution recorder and (when configured) the sign-in service, then
// sizes and centres window "main". Only a catalogue that cannot be opened or migrated fails it.
tl::expected<std::shared_ptr<AppState>, core::IpcError> setup_app(
    HostServices& host, const EnvLookup& env = process_env_lookup());

// Default per-user data folder: $XDG_DATA_HOME/com.rumaxel.lumivane, else
// ~/.local/share/com.rumaxel.lumivane, else ".".
std::filesystem::path default_data_dir(const EnvLookup& env);

}  // namespace lumivane::desktop
