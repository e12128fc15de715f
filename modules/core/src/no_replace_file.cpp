/*
 * Publishes output files without overwriting existing ones. A caller writes to a hidden temporary
 * path from temporary_output_path. publish_no_replace then syncs it and renames it to base.ext,
 * base-2.ext and so on, moving on whenever a name exists and ending with a name built from a fresh
 * identifier. write_new_file creates a file that must not already exist, writes and syncs it, and
 * removes it on failure.
 */
#include "lumivane/core/no_replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "lumivane/core/identifier.h"

namespace lumivane::core {

namespace {

constexpr int kMaxCounter = 9999;

std::string candidate(std::string_view base, std::string_view extension, int counter) {
  // Counter 1 gives base.ext and 2 gives base-2.ext, so the first name carries no number.
  if (counter <= 1) return fmt::format("{}.{}", base, extension);
  return fmt::format("{}-{}.{}", base, counter, extension);
}

std::string uuid_candidate(std::string_view base, std::string_view extension) {
  return fmt::format("{}-{}.{}", base, identifier_text(new_identifier()), extension);
}

// symlink_status does not follow links, so a dangling symlink counts as taken, while a status
// error counts as free.
bool taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

tl::expected<void, std::error_code> sync_file(const std::filesystem::path& path) {
  // Opened read-only just to fsync data written through another descriptor; O_NOFOLLOW refuses a
  // symlink at the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return tl::unexpected(last_error());
  const int synced = ::fsync(fd);
  const std::error_code error = synced == 0 ? std::error_code() : last_error();
  ::close(fd);
  if (error) return tl::unexpected(error);
  return {};
}

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing an existing target, in
  // one step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int failure = errno;
  // Only these codes mean the flag or call is unsupported; any other error, an existing target
  // included, is returned as is.
  if (failure != EINVAL && failure != ENOSYS && failure != ENOTSUP) return {failure, std::system_category()};
  // File systems without the flag: a hard link fails on an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  ::unlink(from.c_str());
  return {};
}

std::string unique_output_name(const std::filesystem::path& folder, std::string_view base,
                               std::string_view extension) {
  // Only checks names and reserves none. publish_no_replace checks again through the rename
  // itself.
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    std::string name = candidate(base, extension, counter);
    if (!taken(folder / name)) return name;
  }
  return uuid_candidate(base, extension);
}

std::filesystem::path temporary_output_path(const std::filesystem::path& folder, std::string_view extension) {
  return folder / fmt::format(".lumivane-{}.partial.{}", identifier_text(new_identifier()), extension);
}

tl::expected<std::string, std::error_code> publish_no_replace(const std::filesystem::path& temporary,
                                                              const std::filesystem::path& folder,
                                                              std::string_view base,
                                                              std::string_view extension) {
  // Synced first, so the data is on disk before the file appears under its final name.
  if (auto synced = sync_file(temporary); !synced) return tl::unexpected(synced.error());
  // Tries kMaxCounter numbered names, then one last name with a fresh identifier. Only an existing
  // target moves on to the next name.
  for (int counter = 1; counter <= kMaxCounter + 1; ++counter) {
    std::string name =
        counter <= kMaxCounter ? candidate(base, extension, counter) : uuid_candidate(base, extension);
    const std::error_code error = rename_no_replace(temporary, folder / name);
    if (!error) return name;
    if (error != std::errc::file_exists) return tl::unexpected(error);
  }
  return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

tl::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents) {
  // O_EXCL makes creation fail if the path exists, and O_NOFOLLOW refuses a symlink there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return tl::unexpected(last_error());
  std::optional<std::error_code> error;
  std::size_t written = 0;
  while (!error && written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    // A write interrupted by a signal is retried, and a partial write advances written and loops
    // for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = last_error();
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = last_error();
  // A close error is kept only if nothing failed earlier, so the first error is the one reported.
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) {
    ::unlink(path.c_str());
    return tl::unexpected(*error);
  }
  return {};
}

}  // namespace lumivane::core
