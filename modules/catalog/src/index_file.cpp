/*
 * Decides, for one file in a catalogue, whether its stored row is still current. If it is not,
 * index_file hashes the file, may probe it for media or still-capture metadata, and upserts its
 * row into assets. Paths that are not valid UTF-8 or not regular files are rejected first. The
 * size and modification-time text are then compared with the row read by kSelectStoredState, and a
 * match returns early without hashing. Otherwise probe results are encoded to JSON and written by
 * kUpsertAsset, and is_suspect_image flags JPEG or PNG files whose first or last bytes fail a
 * quick check. The Unavailable reader and prober fail every call with a fixed message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "lumivane/catalog/ingest.h"
#include "lumivane/core/content_hash.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/log.h"
#include "lumivane/core/regular_file.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/core/utf8.h"
#include "sql_result.h"

namespace lumivane::catalog {
namespace {

constexpr std::string_view kTarget = "lumivane_catalog::ingest";

constexpr std::string_view kSelectStoredState =
    "SELECT id, byte_size, content_hash, modified_at FROM assets\n"
    "             WHERE catalog_id = ?1 AND source_path = ?2";

// When the path is already catalogued, only the listed columns change, so the row keeps its first
// id, file_name and kind; the fresh id passed as ?1 is used only when the row is new.
constexpr std::string_view kUpsertAsset =
    "INSERT INTO assets\n"
    "             (id, catalog_id, source_path, file_name, kind, byte_size,\n"
    "              content_hash, modified_at, indexed_at, metadata, still)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "         ON CONFLICT (catalog_id, source_path) DO UPDATE SET\n"
    "             byte_size    = excluded.byte_size,\n"
    "             content_hash = excluded.content_hash,\n"
    "             modified_at  = excluded.modified_at,\n"
    "             indexed_at   = excluded.indexed_at,\n"
    "             metadata     = excluded.metadata,\n"
    "             still        = excluded.still";

// The row of a path as the unchanged test reads it, before its texts are parsed.
struct StoredRow {
  std::string id;
  std::int64_t byte_size = 0;
  std::string content_hash;
  // Nullable column: a row without it never passes the unchanged test and is always re-hashed.
  std::optional<std::string> modified_at;
};

// Reads errno, so it must be called straight after the failing system call, before anything else
// can overwrite it.
std::error_code errno_code() {
  return {errno, std::system_category()};
}

CatalogError io_error(const std::string& path_text, std::error_code error) {
  return CatalogError(IoFailure{path_text, error});
}

// Reads exactly `size` bytes at `offset` (short reads retried); false on any failure or early end.
bool read_exact(int fd, std::uint8_t* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    // pread takes the offset explicitly and leaves the descriptor's file position untouched, so
    // head and tail reads do not disturb each other.
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    // A signal interruption is retried without advancing done.
    if (n < 0 && errno == EINTR) continue;
    // A zero return means the file ended before size bytes, which fails the read just like an
    // error.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool contains_sequence(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Lower-cased (ASCII only) text after the last '.' of the last component; empty when there is none.
std::string lowered_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // For "IMG.JPEG" extension() gives ".JPEG" and the result is "jpeg"; a bare trailing dot gives
  // "." and so an empty result.
  if (ext.size() <= 1) return {};
  std::string out = ext.substr(1);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Keeps nanoseconds, so the RFC 3339 text compared in the unchanged test differs whenever the
// sub-second part does.
core::Timestamp modification_time(const struct stat& info) {
  return core::Timestamp{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                         static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

// SQLite integers are signed 64-bit; sizes above INT64_MAX are stored as INT64_MAX instead of
// wrapping negative.
std::int64_t clamp_to_int64(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

}  // namespace

// A function-local static, so the returned reference stays valid for the whole program; every call
// of it fails with the same message.
const StillMetadataReader& unavailable_still_metadata_reader() {
  static const StillMetadataReader reader =
      [](const std::filesystem::path&) -> tl::expected<core::StillMetadata, std::string> {
    return tl::unexpected(std::string("still metadata reader not available in this build"));
  };
  return reader;
}

// Only the tool names are filled in; every other field keeps its default value.
core::ToolchainStatus UnavailableMediaProber::toolchain_status() const {
  core::ToolchainStatus status;
  status.ffmpeg.name = "ffmpeg";
  status.ffprobe.name = "ffprobe";
  return status;
}

// Fails every probe, so index_file records ProbeOutcome::Failed and still catalogues the file
// without media metadata.
tl::expected<core::MediaMetadata, core::IpcError> UnavailableMediaProber::probe(
    const std::filesystem::path&) const {
  return tl::unexpected(core::command_error(core::IpcErrorCode::MediaToolchain,
                                            "media probing is not available in this build"));
}

// Judges a JPEG or PNG by its first eight and last up to 64 bytes. Other extensions, and files
// that cannot be opened as regular files, are never flagged.
bool is_suspect_image(const std::filesystem::path& path, std::string_view extension) {
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  const bool png = extension == "png";
  if (!jpeg && !png) return false;

  // A FIFO or device under an image name must never hold the ingest up.
  const auto file = core::RegularFile::open(path, core::FollowLinks::Yes);
  if (!file) return false;
  const std::uint64_t size = file->size();
  // Files under twelve bytes are flagged without reading anything.
  if (size < 12) return true;
  const int fd = file->descriptor();

  std::array<std::uint8_t, 8> head{};
  if (!read_exact(fd, head.data(), head.size(), 0)) return true;

  // For a 40-byte file tail_length is 40 and the tail read starts at offset 0, overlapping the
  // head; from 64 bytes up it is always the last 64.
  const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(size, 64));
  std::array<std::uint8_t, 64> tail{};
  if (!read_exact(fd, tail.data(), tail_length, static_cast<off_t>(size - tail_length))) return false;
  const std::span<const std::uint8_t> tail_bytes(tail.data(), tail_length);

  if (jpeg) {
    static constexpr std::array<std::uint8_t, 2> kEnd{0xFF, 0xD9};
    const bool starts = head[0] == 0xFF && head[1] == 0xD8;
    // The end marker may sit anywhere in the tail, so trailing bytes after it are tolerated.
    return !(starts && contains_sequence(tail_bytes, kEnd));
  }
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::array<std::uint8_t, 4> kIend{0x49, 0x45, 0x4E, 0x44};
  // PNG needs the whole eight-byte kSignature at the start and kIend somewhere in the tail.
  return !(head == kSignature && contains_sequence(tail_bytes, kIend));
}

// Returns unchanged=true when the stored size and modification text both match; otherwise it
// hashes and upserts. Per-file problems come back as errors for the caller to count, while a probe
// failure is only logged and reported in the outcome.
CatalogResult<IndexOutcome> index_file(CatalogConnection& connection, const core::Identifier& catalog_id,
                                       const std::filesystem::path& path, core::AssetKind kind,
                                       bool probe_media, bool probe_stills, const core::MediaProber& prober,
                                       const StillMetadataReader& read_still) {
  const std::string& native = path.native();
  // The lossy text is built first so that even a rejected path can be named in the error.
  const std::string source_path = core::utf8_lossy(native);
  // A lossy path could share its row with another file and could never be opened again from the catalogue.
  if (!core::is_valid_utf8(native)) {
    return tl::unexpected(io_error(source_path, std::make_error_code(std::errc::illegal_byte_sequence)));
  }

  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is catalogued under the link's own
  // path.
  if (::stat(native.c_str(), &info) != 0) return tl::unexpected(io_error(source_path, errno_code()));
  // Only regular files are catalogued: a FIFO, socket or device is never opened, a folder is not media.
  if (!S_ISREG(info.st_mode)) {
    return tl::unexpected(
        io_error(source_path, core::make_error_code(core::ContentHashErrc::NotRegularFile)));
  }
  const auto byte_size = static_cast<std::uint64_t>(info.st_size);
  const std::string modified_at = core::rfc3339_text(modification_time(info));
  const std::string catalog_text = core::identifier_text(catalog_id);

  auto stored = connection.query_optional(
      kSelectStoredState,
      [](const SqliteRow& row) -> SqlResult<StoredRow> {
        StoredRow out;
        SQL_TRY_ASSIGN(id, row.text(0));
        SQL_TRY_ASSIGN(size, row.integer(1));
        SQL_TRY_ASSIGN(hash, row.text(2));
        SQL_TRY_ASSIGN(modified, row.optional_text(3));
        out.id = std::move(id);
        out.byte_size = size;
        out.content_hash = std::move(hash);
        out.modified_at = std::move(modified);
        return out;
      },
      catalog_text, source_path);
  // A database error, or a column read that fails, fails the file before any hashing.
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) {
    const StoredRow& row = **stored;
    // The stored id and hash are parsed only to check them; a malformed row fails the file instead
    // of being overwritten.
    if (auto id = core::parse_identifier(row.id); !id) return fail(CatalogError(std::move(id.error())));
    if (auto hash = core::parse_content_hash(row.content_hash); !hash) {
      return fail(CatalogError(std::move(hash.error())));
    }
    // Example: a stored size of 1048576 with identical modified text returns at once without
    // reading the file; a NULL stored time or any size change falls through to a full re-hash.
    if (unsigned_or_zero(row.byte_size) == byte_size && row.modified_at && *row.modified_at == modified_at) {
      // suspect is not recomputed here, so it is only ever reported when a file is indexed.
      return IndexOutcome{true, false, ProbeOutcome::NotAttempted};
    }
  }

  // The size stored later is the one taken from stat above, not a count made while hashing.
  auto hash = core::hash_file(path);
  if (!hash) return tl::unexpected(io_error(source_path, hash.error()));

  ProbeOutcome probe = ProbeOutcome::NotAttempted;
  std::optional<core::MediaMetadata> media;
  std::optional<core::StillMetadata> still;
  const bool media_kind = kind == core::AssetKind::Video || kind == core::AssetKind::Audio;
  // Video and audio go to the prober and still kinds go to read_still; at most one of the two
  // runs, and with its flag off probe stays NotAttempted.
  if (media_kind && probe_media) {
    auto probed = prober.probe(path);
    if (probed) {
      media = std::move(*probed);
      probe = ProbeOutcome::Succeeded;
    } else {
      LV_LOG_WARN(kTarget, "probe failed; cataloguing without metadata", {"path", source_path},
                  {"error", core::ipc_error_display(probed.error())});
      probe = ProbeOutcome::Failed;
    }
  } else if (core::is_still_kind(kind) && probe_stills) {
    auto read = read_still(path);
    if (read) {
      // An empty result still counts as Succeeded but leaves the still column NULL.
      if (!core::is_empty_metadata(*read)) still = std::move(*read);
      probe = ProbeOutcome::Succeeded;
    } else {
      LV_LOG_WARN(kTarget, "still probe failed; cataloguing without capture metadata",
                  {"error", read.error()});
      probe = ProbeOutcome::Failed;
    }
  }

  const std::string file_name = path.has_filename() ? path.filename().string() : std::string();
  // Used only when the row is inserted; see kUpsertAsset.
  const std::string id_text = core::identifier_text(core::new_identifier());
  const std::string indexed_at = core::rfc3339_text(core::now_utc());
  // Checked only for AssetKind::Image, by lower-cased extension, so "PHOTO.JPG" is examined
  // exactly like "photo.jpg".
  const bool suspect = kind == core::AssetKind::Image && is_suspect_image(path, lowered_extension(path));

  std::optional<std::string> media_json;
  if (media) {
    auto written = core::write_media_metadata(*media);
    // An encoding failure returns before the upsert, so no row is written or changed.
    if (!written) return fail(CatalogError(MetadataEncode{written.error()}));
    media_json = std::move(*written);
  }
  std::optional<std::string> still_json;
  if (still) {
    auto written = core::write_still_metadata(*still);
    if (!written) return fail(CatalogError(MetadataEncode{written.error()}));
    still_json = std::move(*written);
  }

  auto upserted = connection.execute(kUpsertAsset, id_text, catalog_text, source_path, file_name,
                                     core::asset_kind_name(kind), clamp_to_int64(byte_size),
                                     core::content_hash_text(*hash), std::optional<std::string>(modified_at),
                                     indexed_at, media_json, still_json);
  if (!upserted) return fail(std::move(upserted.error()));
  return IndexOutcome{false, suspect, probe};
}

}  // namespace lumivane::catalog
