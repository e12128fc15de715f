/*
 * Low-level file helpers for delivery: exclusive creation with a random fallback name, no-replace
 * placing, full writes, whole-file copying and replace-by-rename. Failures come back as
 * std::error_code built from errno, and UniqueFd closes each descriptor it owns. write_replacing
 * chains create_exclusive, write_all, fsync and rename, unlinking its temporary file on any
 * failure after creation.
 */
#include "lumivane/delivery/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "lumivane/core/identifier.h"
#include "lumivane/core/no_replace_file.h"

namespace lumivane::delivery {

std::error_code last_system_error() {
  return {errno, std::system_category()};
}

// The moved-from object is left at -1 so its destructor closes nothing.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The self-move check keeps a descriptor from being closed and then kept.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// O_EXCL with O_CREAT fails with EEXIST on any existing name, and O_NOFOLLOW refuses a final
// symbolic link.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr int kAttempts = 16;

std::string random_tag() {
  // The first 8 hex digits of a random identifier: unguessable enough for a name beside the wanted one.
  return core::identifier_text(core::new_identifier()).substr(0, 8);
}

}  // namespace

tl::expected<CreatedFile, std::error_code> create_exclusive(const std::filesystem::path& preferred) {
  std::filesystem::path candidate = preferred;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::open(candidate.c_str(), kCreateFlags, 0644);
    if (fd >= 0) return CreatedFile{UniqueFd(fd), candidate};
    // Only a taken name earns another try; any other error ends the search.
    if (errno != EEXIST) return tl::unexpected(last_system_error());
    candidate = preferred;
    candidate += "." + random_tag() + ".tmp";
  }
  return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

tl::expected<void, std::error_code> place_without_replacing(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
  if (const std::error_code error = core::rename_no_replace(from, to)) return tl::unexpected(error);
  return {};
}

tl::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_system_error());
    }
    // A zero-byte write is reported as a full disk so the loop cannot spin forever.
    if (written == 0) return tl::unexpected(std::make_error_code(std::errc::no_space_on_device));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

tl::expected<std::uint64_t, std::error_code> copy_by_reads(int source, int target, std::uint64_t done) {
  std::array<std::uint8_t, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_system_error());
    }
    if (got == 0) return done;
    auto written = write_all(target, std::span(buffer.data(), static_cast<std::size_t>(got)));
    if (!written) return tl::unexpected(written.error());
    done += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

tl::expected<std::uint64_t, std::error_code> copy_whole_file(int source, int target) {
  std::uint64_t done = 0;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own offsets, at most 1 GiB
    // per call.
    const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, std::size_t{1} << 30, 0);
    if (copied > 0) {
      done += static_cast<std::uint64_t>(copied);
      continue;
    }
    if (copied == 0) return done;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot copy between these files; since the offsets have
    // advanced, the read loop continues from where copying stopped and adds to done.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
      return copy_by_reads(source, target, done);
    }
    return tl::unexpected(last_system_error());
  }
}

tl::expected<void, std::error_code> write_replacing(const std::filesystem::path& path,
                                                    std::string_view bytes) {
  std::filesystem::path preferred = path;
  preferred += ".tmp";
  auto temporary = create_exclusive(preferred);
  if (!temporary) return tl::unexpected(temporary.error());
  // Only the temporary file is removed; its descriptor is closed by UniqueFd when temporary goes
  // out of scope.
  auto fail = [&](std::error_code error) -> tl::expected<void, std::error_code> {
    ::unlink(temporary->path.c_str());
    return tl::unexpected(error);
  };
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto written = write_all(temporary->fd.get(), std::span(data, bytes.size())); !written) {
    return fail(written.error());
  }
  // Syncing before the rename keeps the new name from pointing at unwritten data after a crash.
  if (::fsync(temporary->fd.get()) != 0) return fail(last_system_error());
  if (::rename(temporary->path.c_str(), path.c_str()) != 0) return fail(last_system_error());
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace lumivane::delivery
