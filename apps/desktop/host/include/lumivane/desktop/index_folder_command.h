#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_prober.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The prober every ingest of the program hands to the catalogue.
const core::MediaProber& ingest_media_prober(const AppState& state);

// The catalogue a project's ingest writes into: the one the session names, else the project's own catalogue rooted
// at "lumivane-proyecto://<session id>" (found or created, named after the session). The session row is not
// changed. A session that is missing or hidden from the owner is InvalidInput "Ese proyecto no está disponible.".
tl::expected<core::Identifier, core::IpcError> project_ingest_catalog(catalog::CatalogConnection& connection,
                                                                      const core::Identifier& session_id,
                                                                      const std::optional<std::string>& owner);

// `catalog_index_folder`: indexes one folder of this computer into its own catalogue, or into a project's, and
// answers the ingest report. The whole ingest runs on the pool for blocking work under the catalog lock.
Task<void> catalog_index_folder_command(std::shared_ptr<AppState> state, CommandCall call);

}  // namespace lumivane::desktop
