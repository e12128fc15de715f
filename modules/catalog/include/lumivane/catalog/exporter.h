#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/session.h"

namespace lumivane::catalog {

// The outcome of one folder export run, stored as upper-case text.
enum class ExportStatus { Complete, Partial, Failed, Cancelled };

std::string_view export_status_text(ExportStatus status);
// "COMPLETE", "FAILED" and "CANCELLED" exactly; any other stored text reads as PARTIAL.
ExportStatus read_export_status(std::string_view text);
// COMPLETE without failures, FAILED when nothing was copied or already there, else PARTIAL.
ExportStatus export_status_of(std::uint64_t copied, std::uint64_t skipped, std::uint64_t failed);

// One run: the `exports` row and the command's answer alike.
struct ExportRecord {
  core::Identifier id;
  core::Identifier session_id;
  std::string destination;
  ExportStatus status = ExportStatus::Failed;
  std::uint64_t requested = 0;
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes_written = 0;
  std::string started_at;
  std::string finished_at;
  std::uint64_t duration_ms = 0;

  friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

nlohmann::ordered_json export_record_to_json(const ExportRecord& record);

// A photo is delivered when it was accepted, or when it carries no verdict either way and its score is
// recommended. Rejected photos never are.
bool kept_for_export(const SessionAssetRow& row);

// "{stem} ({k}).{extension}", or "{stem} ({k})" for a name without extension.
std::string numbered_name(std::string_view wanted, unsigned k);

// True when `inner` is `folder` or lies inside it, compared component by component.
bool same_or_inside(const std::filesystem::path& inner, const std::filesystem::path& folder);

enum class PhotoNote { None, AlreadyThere, NameTaken, SourceMissing, CopyFailed };

struct PhotoOutcome {
  std::string file_name;
  std::optional<std::string> written_name;
  std::uint64_t bytes = 0;
  PhotoNote note = PhotoNote::None;
};

// The manifest "lumivane-manifest.txt" of a run: UTF-8, LF line ends, one line per photo in copy order.
std::string manifest_text(const ExportRecord& record, std::span<const PhotoOutcome> photos);

// Copies one photo into `destination` without ever replacing a file there: an identical regular file under
// the wanted or a numbered name counts as already there; links, FIFOs, folders and other files make a name
// taken. The copy is made in an exclusive temporary file and then given its name, so a failed copy leaves
// nothing behind.
PhotoOutcome export_photo(const std::filesystem::path& destination, const AssetRecord& asset);

struct FolderExportRun {
  ExportRecord record;
  std::string manifest;
};

// The kept photos of the session copied into `destination` (absolute), with the record and manifest of the
// run; the caller holds the catalog lock, writes the manifest and then calls record_export. Refusals before
// the copying leave nothing behind.
tl::expected<FolderExportRun, core::IpcError> run_folder_export(CatalogConnection& connection,
                                                                const core::Session& session,
                                                                const std::filesystem::path& destination,
                                                                std::string destination_text);

// Inserts the row and, unless the run FAILED, marks the session EXPORTED.
CatalogResult<void> record_export(CatalogConnection& connection, const ExportRecord& record);

// The session's runs, newest first, at most `limit`; negative counts read as 0.
CatalogResult<std::vector<ExportRecord>> recent_exports(CatalogConnection& connection,
                                                        const core::Identifier& session_id,
                                                        std::uint32_t limit);

}  // namespace lumivane::catalog
