#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/config.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/media/environment.h"

namespace lumivane::desktop {

// The cloud service's readiness ("readyz" beside the API base URL) with an 8-second limit; `ca_file` replaces
// the system's trusted certificates when given.
media::CloudCheck check_cloud_service(const std::optional<ParsedUrl>& api_base_url,
                                      const std::optional<std::string>& ca_file);

// What this computer offers: FFmpeg, the face detector, the cloud service and the account.
Task<void> environment_check_command(std::shared_ptr<AppState> state, CommandCall call);

// Installs FFmpeg through PackageKit, then answers true when both tools are found now.
Task<void> environment_install_command(std::shared_ptr<AppState> state, CommandCall call);

// Asks the window host to end its loop and start the program afresh; answers nothing when that works.
CommandResult environment_restart(AppState& state);

}  // namespace lumivane::desktop
