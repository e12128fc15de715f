/*
 * Copies the photos a session keeps into a destination folder without ever replacing a file there,
 * then sums the run into an export record and a Spanish-language manifest. It also stores those
 * records in the exports table and lists them back. run_folder_export picks rows with
 * kept_for_export, refuses a destination equal to or inside any source folder, creates the folder,
 * and hands each asset to export_photo. export_photo tries the plain name, then numbered names,
 * and probes each with probe_name: a byte-identical file ends the search, and one temporary
 * ".part" copy is placed under the first free name. run_folder_export writes nothing to the
 * catalog; the caller passes the returned record to record_export.
 */
#include "lumivane/catalog/exporter.h"

#include "lumivane/catalog/session_bookkeeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/core/regular_file.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/delivery/output_file.h"

namespace lumivane::catalog {
namespace {

constexpr std::string_view kTarget = "lumivane_catalog::exporter";
// Passed to session_asset_rows as its row limit, so rows beyond it are never considered for
// export.
constexpr std::uint32_t kRowLimit = 100000;
// The plain name counts as number 1, so the names tried are the plain one and then "(2)" through
// "(999)"; when every one is taken, the photo ends as CopyFailed.
constexpr unsigned kLastNumber = 999;

namespace fs = std::filesystem;
using delivery::UniqueFd;

// Reason printed after a photo's name in the manifest; None has no reason and yields the empty
// text.
std::string_view note_text(PhotoNote note) {
  switch (note) {
    case PhotoNote::AlreadyThere:
      return "Ya estaba en el destino, idéntico byte a byte";
    case PhotoNote::NameTaken:
      return "Había otro archivo con ese nombre; se guardó junto a él con otro nombre";
    case PhotoNote::SourceMissing:
      return "El original ya no está donde se importó";
    case PhotoNote::CopyFailed:
      return "La copia no se completó";
    case PhotoNote::None:
      break;
  }
  return "";
}

// Reads up to `size` bytes at `offset`, short only at the end of the file; -1 on an error.
ssize_t read_at(int fd, char* out, std::size_t size, off_t offset) {
  // Loops because pread may return fewer bytes than asked. EINTR retries the same range, and a
  // zero read means end of file. pread leaves the descriptor's file offset untouched.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// True when both descriptors hold the same bytes, each read from its start.
bool same_bytes(int a, int b) {
  // Compares both files in 64 KiB chunks at the same offset. For two 70000-byte files: 65536 and
  // 65536, then 4464 and 4464, then 0 and 0, which gives true.
  std::array<char, 1 << 16> left{};
  std::array<char, 1 << 16> right{};
  for (off_t offset = 0;;) {
    const ssize_t got = read_at(a, left.data(), left.size(), offset);
    const ssize_t other = read_at(b, right.data(), right.size(), offset);
    // A read error, or counts that differ because one file ended sooner, means the files differ.
    if (got < 0 || other != got) return false;
    if (got == 0) return true;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got)) != 0) return false;
    offset += got;
  }
}

// Free: nothing at the name, or its metadata unreadable. Same: a regular file identical to the
// source. Taken: anything else.
enum class NameState { Free, Same, Taken };

// What a name in the destination holds. Only a regular file reached without a link can be the same photo;
// nothing else there is ever opened, and a name whose metadata cannot be read counts as free.
NameState probe_name(const fs::path& candidate, std::uint64_t catalogued_size, int source) {
  struct stat info {};
  // lstat does not follow links, so a link at the name fails the regular-file test below and
  // counts as Taken.
  if (::lstat(candidate.c_str(), &info) != 0) return NameState::Free;
  // A size that differs from the catalogued size settles Taken without reading any bytes.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != catalogued_size) {
    return NameState::Taken;
  }
  // O_NOFOLLOW and the fstat recheck cover a name that changed into a link or non-regular file
  // after lstat. O_NONBLOCK keeps the open from blocking if it became a FIFO.
  UniqueFd there(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!there) return NameState::Taken;
  struct stat opened {};
  if (::fstat(there.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return NameState::Taken;
  return same_bytes(source, there.get()) ? NameState::Same : NameState::Taken;
}

// The copy waiting in its temporary file for a free name; removed unless it was placed.
struct PendingCopy {
  // Set only after the temporary was created, so the destructor unlinks only a file this copy
  // made. This includes a half-written one when copying or fsync failed.
  std::optional<delivery::CreatedFile> file;
  std::uint64_t bytes = 0;
  bool placed = false;
  ~PendingCopy() {
    if (file && !placed) ::unlink(file->path.c_str());
  }
};

// The temporary is named ".<wanted>.part" inside the destination, so the later placement stays
// within one folder. copy.file is set before the copy starts so that any failure leaves cleanup to
// PendingCopy. fsync runs before the descriptor is closed, so the bytes are on disk before the
// file gets its final name.
tl::expected<void, std::error_code> make_copy(PendingCopy& copy, const fs::path& destination,
                                              std::string_view wanted, int source) {
  auto created = delivery::create_exclusive(destination / ("." + std::string(wanted) + ".part"));
  if (!created) return tl::unexpected(created.error());
  copy.file = std::move(*created);
  auto copied = delivery::copy_whole_file(source, copy.file->fd.get());
  if (!copied) return tl::unexpected(copied.error());
  copy.bytes = *copied;
  if (::fsync(copy.file->fd.get()) != 0) return tl::unexpected(delivery::last_system_error());
  copy.file->fd = UniqueFd();
  return {};
}

// Clamps a zero or negative duration to 0 so it fits the unsigned field.
std::uint64_t saturating_ms(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Negative integers read back from the catalog become 0.
std::uint64_t non_negative(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

core::IpcError to_ipc(CatalogError error) {
  return catalog_error_to_ipc(std::move(error));
}

}  // namespace

// Unknown enum values are written as PARTIAL. read_export_status maps any unknown text to Partial,
// so the four known values round-trip exactly.
std::string_view export_status_text(ExportStatus status) {
  switch (status) {
    case ExportStatus::Complete:
      return "COMPLETE";
    case ExportStatus::Partial:
      return "PARTIAL";
    case ExportStatus::Failed:
      return "FAILED";
    case ExportStatus::Cancelled:
      return "CANCELLED";
  }
  return "PARTIAL";
}

ExportStatus read_export_status(std::string_view text) {
  if (text == "COMPLETE") return ExportStatus::Complete;
  if (text == "FAILED") return ExportStatus::Failed;
  if (text == "CANCELLED") return ExportStatus::Cancelled;
  return ExportStatus::Partial;
}

// Failed only when nothing was copied and nothing was already there. Copied 0, skipped 3, failed 0
// gives Complete; copied 5, failed 1 gives Partial; copied 0, skipped 0, failed 2 gives Failed.
ExportStatus export_status_of(std::uint64_t copied, std::uint64_t skipped, std::uint64_t failed) {
  if (copied + skipped == 0) return ExportStatus::Failed;
  return failed == 0 ? ExportStatus::Complete : ExportStatus::Partial;
}

// ordered_json keeps keys in insertion order, so the output always lists them in the order below,
// in camelCase.
nlohmann::ordered_json export_record_to_json(const ExportRecord& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = core::identifier_text(record.id);
  out["sessionId"] = core::identifier_text(record.session_id);
  out["destination"] = record.destination;
  out["status"] = export_status_text(record.status);
  out["requested"] = record.requested;
  out["copied"] = record.copied;
  out["skipped"] = record.skipped;
  out["failed"] = record.failed;
  out["bytesWritten"] = record.bytes_written;
  out["startedAt"] = record.started_at;
  out["finishedAt"] = record.finished_at;
  out["durationMs"] = record.duration_ms;
  return out;
}

// An explicit verdict decides. Without one, a photo is kept only when it has a score that
// recommends it.
bool kept_for_export(const SessionAssetRow& row) {
  if (row.verdict == core::Verdict::Accepted) return true;
  if (row.verdict == core::Verdict::Rejected) return false;
  return row.score && row.score->recommended;
}

// Only the last dot splits the extension: "a.tar.gz" with 2 gives "a.tar (2).gz", and "IMG.jpg"
// gives "IMG (2).jpg". A name without a dot, or with its only dot first, gets the number at the
// end, as in "README (2)" or ".hidden (2)".
std::string numbered_name(std::string_view wanted, unsigned k) {
  const auto dot = wanted.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", wanted, k);
  return fmt::format("{} ({}).{}", wanted.substr(0, dot), k, wanted.substr(dot + 1));
}

// Compares whole path components, so "/pics2" is not inside "/pics". It returns true when every
// non-empty component of folder matches inner's component at the same position.
bool same_or_inside(const fs::path& inner, const fs::path& folder) {
  auto i = inner.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // the empty last component of a folder written with a trailing "/"
    if (i == inner.end() || *i != *f) return false;
  }
  return true;
}

// Writes a header, summary lines with labels padded to 13 columns, then one line per photo. OK
// lines show the written name, plus the reason when it was renamed; OMITIDA lines show the
// catalogued name and the reason.
std::string manifest_text(const ExportRecord& record, std::span<const PhotoOutcome> photos) {
  std::string out;
  out += "Lumivane \u2014 manifiesto de exportación\n";
  out.append(36, '=');
  out += "\n\n";
  out += fmt::format("{:<13}{}\n", "Sesión", core::identifier_text(record.session_id));
  out += fmt::format("{:<13}{}\n", "Exportación", core::identifier_text(record.id));
  out += fmt::format("{:<13}{}\n", "Inicio", record.started_at);
  out += fmt::format("{:<13}{}\n", "Fin", record.finished_at);
  out += fmt::format("{:<13}{}\n", "Estado", export_status_text(record.status));
  out += fmt::format("{:<13}{} solicitadas, {} copiadas, {} ya estaban, {} con error\n", "Fotos",
                     record.requested, record.copied, record.skipped, record.failed);
  out += fmt::format("{:<13}{}\n", "Bytes", record.bytes_written);
  out += "\nSe copiaron los originales. No se modificó nada en la carpeta de origen.\n\n";
  for (const PhotoOutcome& photo : photos) {
    if (photo.written_name && photo.note == PhotoNote::None) {
      out += fmt::format("  OK      {}\n", *photo.written_name);
    } else if (photo.written_name) {
      out += fmt::format("  OK      {}  ({})\n", *photo.written_name, note_text(photo.note));
    } else {
      out += fmt::format("  OMITIDA {}  ({})\n", photo.file_name, note_text(photo.note));
    }
  }
  return out;
}

// The source is opened following links. A Same result ends the search without copying. A Taken
// result moves to the next number. At the first Free name, the single temporary copy is made,
// once, and placed without replacing anything. Example: if "a.jpg" holds other bytes and "a
// (2).jpg" is absent, the result is written_name "a (2).jpg" with NameTaken. Only names up to the
// first free one are compared, so an identical file at a later number is not noticed.
PhotoOutcome export_photo(const fs::path& destination, const AssetRecord& asset) {
  PhotoOutcome outcome;
  outcome.file_name = asset.file_name;
  auto source = core::RegularFile::open(asset.source_path, core::FollowLinks::Yes);
  if (!source) {
    outcome.note = PhotoNote::SourceMissing;
    return outcome;
  }
  PendingCopy copy;
  for (unsigned k = 1; k <= kLastNumber; ++k) {
    const std::string name = k == 1 ? asset.file_name : numbered_name(asset.file_name, k);
    const fs::path candidate = destination / name;
    const NameState state = probe_name(candidate, asset.byte_size, source->descriptor());
    if (state == NameState::Same) {
      outcome.note = PhotoNote::AlreadyThere;
      return outcome;
    }
    if (state == NameState::Taken) continue;
    if (!copy.file) {
      if (auto made = make_copy(copy, destination, asset.file_name, source->descriptor()); !made) {
        LV_LOG_WARN(kTarget, "export copy failed", {"kind", std::string(core::io_error_kind(made.error()))});
        outcome.note = PhotoNote::CopyFailed;
        return outcome;
      }
    }
    auto placed = delivery::place_without_replacing(copy.file->path, candidate);
    // Another writer claimed the name after the probe; the same temporary copy is offered to the
    // next number.
    if (!placed && placed.error() == std::errc::file_exists) continue;  // taken meanwhile
    if (!placed) {
      LV_LOG_WARN(kTarget, "export copy failed", {"kind", std::string(core::io_error_kind(placed.error()))});
      outcome.note = PhotoNote::CopyFailed;
      return outcome;
    }
    copy.placed = true;
    outcome.written_name = name;
    outcome.bytes = copy.bytes;
    outcome.note = k == 1 ? PhotoNote::None : PhotoNote::NameTaken;
    return outcome;
  }
  // All 999 names are taken by other files.
  outcome.note = PhotoNote::CopyFailed;
  return outcome;
}

// Every check that can refuse the export runs before create_directories, so a refused export
// creates nothing. The returned record and manifest are not stored.
tl::expected<FolderExportRun, core::IpcError> run_folder_export(CatalogConnection& connection,
                                                                const core::Session& session,
                                                                const fs::path& destination,
                                                                std::string destination_text) {
  if (!session.catalog_id) {
    return tl::unexpected(core::command_error(core::IpcErrorCode::InvalidInput,
                                              "Este proyecto todavía no tiene fotos para exportar."));
  }
  auto rows = session_asset_rows(connection, session.id, *session.catalog_id, kRowLimit);
  if (!rows) return tl::unexpected(to_ipc(std::move(rows.error())));
  std::vector<AssetRecord> kept;
  for (auto& row : *rows) {
    if (kept_for_export(row)) kept.push_back(std::move(row.asset));
  }
  if (kept.empty()) {
    return tl::unexpected(core::command_error(core::IpcErrorCode::InvalidInput,
                                              "No hay nada seleccionado: conserva alguna foto primero."));
  }

  // The steady clock measures the duration; the wall clock gives the timestamps shown to the user.
  const auto clock = std::chrono::steady_clock::now();
  ExportRecord record;
  record.started_at = core::rfc3339_text(core::now_utc());
  if (auto checked = check_destination_folder(destination); !checked) {
    return tl::unexpected(to_ipc(std::move(checked.error())));
  }
  // A folder not made yet is compared through its deepest existing parent, so links above it count.
  std::error_code unresolved;
  fs::path resolved = fs::weakly_canonical(destination, unresolved);
  // If resolution fails, the destination is compared exactly as given.
  if (unresolved) resolved = destination;
  for (const AssetRecord& asset : kept) {
    // Example: with a source at /pics/trip/a.jpg, the destinations /pics/trip and /pics/trip/out
    // are refused, but /pics/out is allowed. A source folder that cannot be canonicalised, for
    // instance because it is gone, is compared as written.
    const fs::path parent = fs::path(asset.source_path).parent_path();
    if (parent.empty()) continue;
    std::error_code error;
    fs::path folder = fs::canonical(parent, error);
    if (error) folder = parent;
    if (same_or_inside(resolved, folder)) {
      return tl::unexpected(to_ipc(CatalogError(core::CoreError{
          core::CoreErrorKind::InvalidInput, "the destination is inside a folder the originals came from"})));
    }
  }
  // create_directories also returns false when the folder already exists, so only a set error
  // counts as failure.
  if (std::error_code error; !fs::create_directories(destination, error) && error) {
    return tl::unexpected(to_ipc(IoFailure{destination.string(), error}));
  }

  std::vector<PhotoOutcome> photos;
  photos.reserve(kept.size());
  record.requested = kept.size();
  // Each outcome lands in exactly one count: a written name adds to copied and bytes, AlreadyThere
  // to skipped, anything else to failed. So requested always equals copied + skipped + failed.
  for (const AssetRecord& asset : kept) {
    PhotoOutcome outcome = export_photo(destination, asset);
    if (outcome.written_name) {
      ++record.copied;
      record.bytes_written += outcome.bytes;
    } else if (outcome.note == PhotoNote::AlreadyThere) {
      ++record.skipped;
    } else {
      ++record.failed;
    }
    photos.push_back(std::move(outcome));
  }
  record.status = export_status_of(record.copied, record.skipped, record.failed);
  // The record gets its id only after the copying; the destination is stored as the caller's text,
  // not as the path.
  record.id = core::new_identifier();
  record.session_id = session.id;
  record.destination = std::move(destination_text);
  record.finished_at = core::rfc3339_text(core::now_utc());
  record.duration_ms = saturating_ms(std::chrono::steady_clock::now() - clock);
  std::string manifest = manifest_text(record, photos);
  return FolderExportRun{std::move(record), std::move(manifest)};
}

// SQLite stores signed 64-bit integers, so each unsigned count above INT64_MAX is clamped to
// INT64_MAX. The insert runs first, so a failed insert leaves the session status untouched. A
// Failed export is recorded but does not mark the session Exported.
CatalogResult<void> record_export(CatalogConnection& connection, const ExportRecord& record) {
  auto clamp = [](std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
  };
  auto inserted = connection.execute(
      "INSERT INTO exports (id, session_id, destination, status, requested, copied, skipped, failed, "
      "bytes_written, started_at, finished_at, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12)",
      core::identifier_text(record.id), core::identifier_text(record.session_id), record.destination,
      export_status_text(record.status), clamp(record.requested), clamp(record.copied), clamp(record.skipped),
      clamp(record.failed), clamp(record.bytes_written), record.started_at, record.finished_at,
      clamp(record.duration_ms));
  if (!inserted) return tl::unexpected(CatalogError(std::move(inserted.error())));
  if (record.status == ExportStatus::Failed) return {};
  return set_session_status(connection, record.session_id, core::SessionStatus::Exported);
}

// Returns at most limit records for the session, ordered by started_at text, newest first. A
// missing or wrongly typed column fails the whole list. The only exception is the id, which is
// kept even when unparsable.
CatalogResult<std::vector<ExportRecord>> recent_exports(CatalogConnection& connection,
                                                        const core::Identifier& session_id,
                                                        std::uint32_t limit) {
  auto rows = connection.query_all(
      "SELECT id, session_id, destination, status, requested, copied, skipped, failed, bytes_written, "
      "started_at, finished_at, duration_ms FROM exports WHERE session_id = ?1 ORDER BY started_at DESC "
      "LIMIT ?2",
      [&](const SqliteRow& row) -> SqlResult<ExportRecord> {
        ExportRecord record;
        auto id = row.text(0);
        if (!id) return tl::unexpected(id.error());
        auto parsed = core::parse_identifier(*id);
        // An id that is not a UUID is shown as the nil identifier rather than hiding the whole list.
        if (parsed) record.id = *parsed;
        // The session id is taken from the argument, not from column 1.
        record.session_id = session_id;
        auto destination = row.text(2);
        auto status = row.text(3);
        if (!destination) return tl::unexpected(destination.error());
        if (!status) return tl::unexpected(status.error());
        record.destination = *destination;
        record.status = read_export_status(*status);
        // Columns 4 to 8, in this order; negative stored values read as 0.
        std::uint64_t* counts[] = {&record.requested, &record.copied, &record.skipped, &record.failed,
                                   &record.bytes_written};
        for (int i = 0; i < 5; ++i) {
          auto value = row.integer(4 + i);
          if (!value) return tl::unexpected(value.error());
          *counts[i] = non_negative(*value);
        }
        auto started = row.text(9);
        auto finished = row.text(10);
        auto duration = row.integer(11);
        if (!started) return tl::unexpected(started.error());
        if (!finished) return tl::unexpected(finished.error());
        if (!duration) return tl::unexpected(duration.error());
        record.started_at = *started;
        record.finished_at = *finished;
        record.duration_ms = non_negative(*duration);
        return record;
      },
      core::identifier_text(session_id), static_cast<std::int64_t>(limit));
  if (!rows) return tl::unexpected(CatalogError(std::move(rows.error())));
  return std::move(*rows);
}

}  // namespace lumivane::catalog
