/*
 * Packs source files into a stored ZIP without leaving a half-written file at the destination.
 * pack_zip writes through a ZipWriter into an exclusively created part file beside the
 * destination, then moves it into place by rename or place_without_replacing; once the part file
 * exists, each failure, cancel or empty result unlinks it. write_entries streams each source into
 * the writer, and zip_failure maps writer errors to a ZipPackFailure kind.
 */
#include "lumivane/delivery/zip_pack.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/regular_file.h"
#include "lumivane/delivery/output_file.h"

namespace lumivane::delivery {
namespace {

tl::unexpected<ZipPackFailure> io_failure(const std::error_code& error) {
  return tl::unexpected(ZipPackFailure{ZipPackFailure::What::Io, std::string(core::io_error_kind(error))});
}

// Entry and Finish failures get a fixed kind, while Data failures, such as a full disk during an
// entry, carry the system error's kind.
tl::unexpected<ZipPackFailure> zip_failure(const ZipError& error) {
  switch (error.step) {
    case ZipStep::Entry:
      return tl::unexpected(ZipPackFailure{ZipPackFailure::What::Io, "zip entry"});
    case ZipStep::Finish:
      return tl::unexpected(ZipPackFailure{ZipPackFailure::What::Io, "zip finish"});
    case ZipStep::Data:
      break;
  }
  return io_failure(error.error);
}

enum class Packing { Done, Cancelled };

// Cancel is checked before each source. An unopenable source is reported and skipped, but an error
// after begin_entry aborts the pack; files counts only entries closed by end_entry.
tl::expected<Packing, ZipPackFailure> write_entries(ZipWriter& writer, std::span<const ZipSource> sources,
                                                    const ZipPackHooks& hooks, std::uint32_t& files) {
  std::vector<std::uint8_t> buffer(hooks.buffer_size);
  for (const ZipSource& source : sources) {
    if (hooks.cancelled && hooks.cancelled()) return Packing::Cancelled;
    if (hooks.entry_started) hooks.entry_started();
    auto file = core::RegularFile::open(source.path, core::FollowLinks::Yes);
    if (!file) {
      if (hooks.unreadable) hooks.unreadable(source, file.error());
      continue;
    }
    if (auto begun = writer.begin_entry(source.name); !begun) return zip_failure(begun.error());
    for (;;) {
      const ssize_t got = ::read(file->descriptor(), buffer.data(), buffer.size());
      if (got < 0) {
        // An interrupted read is retried rather than failing the pack.
        if (errno == EINTR) continue;
        return io_failure(last_system_error());
      }
      if (got == 0) break;
      auto written = writer.write(std::span(buffer.data(), static_cast<std::size_t>(got)));
      if (!written) return zip_failure(written.error());
    }
    if (auto ended = writer.end_entry(); !ended) return zip_failure(ended.error());
    ++files;
  }
  return Packing::Done;
}

}  // namespace

tl::expected<ZipPacked, ZipPackFailure> pack_zip(const std::filesystem::path& destination,
                                                 std::span<const ZipSource> sources, bool may_replace,
                                                 const ZipPackHooks& hooks) {
  const std::filesystem::path folder = destination.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return io_failure(error);
  }
  std::filesystem::path preferred = destination;
  preferred += ".part";
  // The created path is read back from partial->path; the tests show that an existing
  // "fotos.zip.part" belonging to someone else is left untouched.
  auto partial = create_exclusive(preferred);
  if (!partial) return io_failure(partial.error());
  const std::filesystem::path partial_path = partial->path;
  auto remove_partial = [&] { ::unlink(partial_path.c_str()); };

  ZipPacked packed;
  {
    std::unique_ptr<ZipOutput> output =
        hooks.output ? hooks.output(partial->fd.get()) : std::make_unique<FdZipOutput>(partial->fd.get());
    ZipWriter writer(*output, hooks.buffer_size, hooks.limits);
    auto packing = write_entries(writer, sources, hooks, packed.files);
    if (!packing) {
      remove_partial();
      return tl::unexpected(std::move(packing.error()));
    }
    if (*packing == Packing::Cancelled) {
      remove_partial();
      packed.end = ZipPackEnd::Cancelled;
      return packed;
    }
    // Zero readable sources give no archive at all, rather than an empty one.
    if (packed.files == 0) {
      remove_partial();
      packed.end = ZipPackEnd::NothingReadable;
      return packed;
    }
    if (auto finished = writer.finish(); !finished) {
      remove_partial();
      return zip_failure(finished.error());
    }
  }
  partial->fd = UniqueFd();

  // With may_replace the rename overwrites the destination; otherwise an existing file becomes
  // DestinationTaken and is left as it was.
  if (may_replace) {
    if (::rename(partial_path.c_str(), destination.c_str()) != 0) {
      const std::error_code error = last_system_error();
      remove_partial();
      return io_failure(error);
    }
  } else if (auto placed = place_without_replacing(partial_path, destination); !placed) {
    remove_partial();
    if (placed.error() == std::errc::file_exists) {
      return tl::unexpected(ZipPackFailure{ZipPackFailure::What::DestinationTaken, "entity already exists"});
    }
    return io_failure(placed.error());
  }
  // A bare file name has an empty parent, so "." is synced.
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  std::error_code size_error;
  const auto size = std::filesystem::file_size(destination, size_error);
  // An unreadable size reports 0 bytes instead of failing a pack that has already finished.
  packed.bytes = size_error ? 0 : static_cast<std::uint64_t>(size);
  return packed;
}

}  // namespace lumivane::delivery
