#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace lumivane::delivery {

// An open descriptor, closed when destroyed. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A file this process created itself, so only it may remove or rename it.
struct CreatedFile {
  UniqueFd fd;
  std::filesystem::path path;
};

// Creates `preferred` exclusively (never opening what is already there, never through a link); when that name
// is taken, a fresh name beside it made of `preferred`'s file name, a dot, random hex and `.tmp`. Errors are
// the system's.
tl::expected<CreatedFile, std::error_code> create_exclusive(const std::filesystem::path& preferred);

// Gives the file at `from` the name `to` only when `to` is free: renameat2 with RENAME_NOREPLACE, or link and
// unlink where the file system refuses that flag. A taken name is EEXIST and leaves both names as they were.
tl::expected<void, std::error_code> place_without_replacing(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);

// Writes all of `bytes` at the descriptor's offset, repeating short and interrupted writes.
tl::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes);

// Copies the whole of `source` into `target` from both offsets with copy_file_range, falling back to reads
// and writes where the kernel cannot copy between these files. Answers the bytes copied.
tl::expected<std::uint64_t, std::error_code> copy_whole_file(int source, int target);

// Replaces `path` with `bytes` through an exclusive temporary file beside it, synced and then renamed over
// it; a failure removes the temporary file and leaves `path` as it was.
tl::expected<void, std::error_code> write_replacing(const std::filesystem::path& path,
                                                    std::string_view bytes);

// fsync of the folder, so a rename inside it survives a crash; failures are ignored.
void sync_folder(const std::filesystem::path& folder);

std::error_code last_system_error();

}  // namespace lumivane::delivery
