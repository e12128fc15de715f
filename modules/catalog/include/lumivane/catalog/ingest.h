#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/ingest_report.h"
#include "lumivane/core/asset_kind.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/core/media_prober.h"

// Bringing files into a catalogue: one file at a time (index_file), a folder tree (ingest_folder) or a list
// of chosen files (ingest_files). Every function here runs on the caller's thread while the caller holds the
// catalogue mutex; none opens a transaction, so an interrupted ingest keeps every file written before the
// stop.
namespace lumivane::catalog {

// What happened to the metadata read of one file (media prober for VIDEO/AUDIO, still reader for stills).
enum class ProbeOutcome { NotAttempted = 0, Succeeded = 1, Failed = 2 };

struct IndexOutcome {
  bool unchanged = false;  // the stored row was current: nothing was read, probed or written
  bool suspect = false;    // a JPEG or PNG that looks cut short or damaged
  ProbeOutcome probe = ProbeOutcome::NotAttempted;

  friend bool operator==(const IndexOutcome&, const IndexOutcome&) = default;
};

// Reads the capture metadata of a still; the error side is the failure's text form, which is only logged.
using StillMetadataReader =
    std::function<tl::expected<core::StillMetadata, std::string>(const std::filesystem::path& path)>;

// The reader used while the build has no still metadata reader: every read fails, so stills are catalogued
// without capture metadata.
const StillMetadataReader& unavailable_still_metadata_reader();

// A prober for a computer without the media tools: they are reported unavailable and every probe fails, so
// videos are catalogued without metadata.
class UnavailableMediaProber final : public core::MediaProber {
 public:
  core::ToolchainStatus toolchain_status() const override;
  tl::expected<core::MediaMetadata, core::IpcError> probe(const std::filesystem::path& path) const override;
};

// Puts one regular file into the catalogue. A row whose size and modification time match the file is left
// alone; otherwise the whole file is hashed, its metadata read (per the two switches) and the row upserted,
// keeping the row's id, file name and kind. A path that is not valid UTF-8 and anything that is not a regular
// file (FIFO, socket, device, folder) fail with an Io error before any byte is read: the first could never be
// told apart from another lossy path, the others could block or are not media.
CatalogResult<IndexOutcome> index_file(
    CatalogConnection& connection, const core::Identifier& catalog_id, const std::filesystem::path& path,
    core::AssetKind kind, bool probe_media, bool probe_stills, const core::MediaProber& prober,
    const StillMetadataReader& read_still = unavailable_still_metadata_reader());

// The damage test of JPEG and PNG files (`extension` lower-cased, without its dot): true when the file is
// shorter than 12 bytes, does not start with its format's signature, or has no end marker in its last 64
// bytes. Other extensions, and files that cannot be opened, measured or read at their tail, are never
// suspect.
bool is_suspect_image(const std::filesystem::path& path, std::string_view extension);

// Walks the folder (links not followed; FIFOs, sockets and devices passed over like links; folders named
// proxies, thumbnails, exports, temporary or starting with "." below the chosen folder skipped), indexes
// every media file, stamps the catalogue and records one ingest run. A path that is not a folder is
// NotADirectory.
CatalogResult<IngestReport> ingest_folder(
    CatalogConnection& connection, const std::filesystem::path& folder, const IngestOptions& options,
    const core::MediaProber& prober,
    const StillMetadataReader& read_still = unavailable_still_metadata_reader());

// Indexes the given files in order into `catalog_id` and stamps the catalogue; records no ingest run and
// counts no probes.
CatalogResult<IngestReport> ingest_files(
    CatalogConnection& connection, const core::Identifier& catalog_id,
    std::span<const std::filesystem::path> files, const IngestOptions& options,
    const core::MediaProber& prober,
    const StillMetadataReader& read_still = unavailable_still_metadata_reader());

}  // namespace lumivane::catalog
