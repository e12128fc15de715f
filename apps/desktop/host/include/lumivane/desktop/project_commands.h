#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "lumivane/core/ipc_error.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// A stored project name: control characters dropped, at most 80 characters kept (leading blanks count),
// then trimmed; "Proyecto sin nombre" when nothing is left.
std::string clean_project_name(std::string_view text);

// A failed file, folder or process start of the project, bake, media and render commands: logged at ERROR as
// "project io failed" with `kind`, answered LOCAL_RESOURCE with its default message.
core::IpcError project_io_error(std::string_view kind);
core::IpcError project_io_error(const std::error_code& error);

// The four commands on stored projects. A project is reached only through a session the signed-in owner may
// see; the body is stored and answered exactly as the page sent it.
Task<void> project_get_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> project_list_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> project_save_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> project_delete_command(std::shared_ptr<AppState> state, CommandCall call);

// Builds and stores a video of a session's good photos with generated music.
Task<void> project_auto_create_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
