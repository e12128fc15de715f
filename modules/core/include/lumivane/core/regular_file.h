#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include <tl/expected.hpp>

namespace lumivane::core {

enum class FollowLinks : bool { No, Yes };

// A regular file open for reading; the descriptor is closed when this is destroyed. Move-only.
class RegularFile {
 public:
  // Opens without blocking (a FIFO without a writer would otherwise hold the open forever) and refuses
  // anything that is not a regular file with ContentHashErrc::NotRegularFile before a byte is read. With
  // FollowLinks::No a symbolic link in the last component fails with the system's ELOOP. Other errors are
  // the system's.
  static tl::expected<RegularFile, std::error_code> open(const std::filesystem::path& path,
                                                         FollowLinks links);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int descriptor() const noexcept { return fd_; }
  // The size when the file was opened.
  std::uint64_t size() const noexcept { return size_; }

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The size of the regular file an open descriptor refers to; ContentHashErrc::NotRegularFile for a folder,
// FIFO, socket or device.
tl::expected<std::uint64_t, std::error_code> regular_file_size(int fd);

// Reads from the descriptor's current offset to the end through `buffer`, handing each chunk read to
// `consume`; a read interrupted by a signal is retried. Stops early, without an error, when `consume` returns
// false. Errors are the system's.
tl::expected<void, std::error_code> read_chunks(
    int fd, std::span<std::uint8_t> buffer,
    const std::function<bool(std::span<const std::uint8_t>)>& consume);

}  // namespace lumivane::core
