/*
 * Opens a path read-only as a RegularFile that owns its descriptor and caches its size, and
 * refuses anything fstat does not report as a regular file. Moving hands the descriptor over and
 * leaves -1 behind, so only one object closes it. read_chunks then streams any descriptor through
 * a caller-supplied buffer.
 */
#include "lumivane/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lumivane/core/content_hash.h"

namespace lumivane::core {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

tl::expected<RegularFile, std::error_code> RegularFile::open(const std::filesystem::path& path,
                                                             FollowLinks links) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer, so the type check can reject it.
  // O_NOCTTY stops a terminal device from becoming the controlling terminal.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == FollowLinks::No) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return tl::unexpected(last_error());
  // Built before the size check so that the error return below closes the descriptor through the
  // destructor.
  RegularFile file(fd, 0);
  auto size = regular_file_size(fd);
  if (!size) return tl::unexpected(size.error());
  file.size_ = *size;
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The exchange leaves -1 in other, so its destructor won't close the descriptor this object
    // now owns.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<std::uint64_t, std::error_code> regular_file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return tl::unexpected(last_error());
  // Directories, devices and FIFOs get NotRegularFile rather than an errno code.
  if (!S_ISREG(info.st_mode)) return tl::unexpected(make_error_code(ContentHashErrc::NotRegularFile));
  return static_cast<std::uint64_t>(info.st_size);
}

tl::expected<void, std::error_code> read_chunks(
    int fd, std::span<std::uint8_t> buffer,
    const std::function<bool(std::span<const std::uint8_t>)>& consume) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A zero-byte read is end of file. EINTR is retried. A consume that returns false stops the
    // loop early, and this is not an error.
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    if (!consume(buffer.first(static_cast<std::size_t>(n)))) return {};
  }
}

}  // namespace lumivane::core
