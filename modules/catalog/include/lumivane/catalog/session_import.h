#pragma once

#include "lumivane/core/cancel.h"

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/catalog/database.h"
#include "lumivane/catalog/execution_record.h"
#include "lumivane/catalog/ingest.h"
#include "lumivane/catalog/ingest_report.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_prober.h"

namespace lumivane::catalog {

struct SessionImportRequest {
  core::Identifier session_id;
  std::optional<std::string> owner;
  std::vector<std::string> paths;  // as the user gave them, each already accepted by the page's path reader
  std::uint64_t refused = 0;       // paths the reader turned away (relative, not UTF-8, holding U+0000)
  bool probe_media = false;
  core::CancelToken cancel;  // checked before each file of each part
};

// Brings the chosen folders and files into the project's own catalogue (made on its first import) on the
// connection the caller holds locked, and answers the summed report. Folders go through the recorded folder
// ingest, loose files through one file batch; a refused path, or one that does not exist or is neither a
// folder nor a regular file, counts as failed. Photos the user had removed from the project under the given
// paths come back. The project is INGESTING meanwhile and REVIEWING afterwards (also after a cancel, and when
// no path could be used, which is the InvalidInput error "No encontré esos archivos en este equipo.").
tl::expected<IngestReport, core::IpcError> import_into_session(
    CatalogConnection& connection, const SessionImportRequest& request, const core::MediaProber& prober,
    const ExecutionRecorder& recorder,
    const StillMetadataReader& read_still = unavailable_still_metadata_reader());

}  // namespace lumivane::catalog
