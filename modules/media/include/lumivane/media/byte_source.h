#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/core/regular_file.h"

// Positioned, bounded reads for the structure walkers (EXIF, TIFF directories, CR3 boxes). The walkers only
// see this interface, so the same code reads a file on disk and the bytes a fuzz target or a test hands it.
namespace lumivane::media {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The length in bytes, fixed for the life of the source.
  virtual std::uint64_t size() const = 0;

  // Fills `out` with the bytes at `offset`. A range reaching past size(), a short read (a file that shrank)
  // and any system failure are errors; callers check ranges first, so an error here means I/O trouble.
  virtual tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// True when [offset, offset + length) lies inside [0, size), computed without overflow.
constexpr bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Reads `length` bytes at `offset` into a new buffer.
tl::expected<std::vector<std::uint8_t>, std::error_code> read_bytes(ByteSource& source, std::uint64_t offset,
                                                                    std::uint64_t length);

// Bytes held by the caller; they must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A window [base, base + length) of another source, addressed from 0. The window must lie inside `inner`.
class WindowSource final : public ByteSource {
 public:
  WindowSource(ByteSource& inner, std::uint64_t base, std::uint64_t length)
      : inner_(inner), base_(base), length_(length) {}
  std::uint64_t size() const override { return length_; }
  tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  ByteSource& inner_;
  std::uint64_t base_;
  std::uint64_t length_;
};

// A regular file read with pread through one 8 KiB buffer: small reads near each other (directory entries,
// box headers) cost one system call per 8 KiB; larger reads go straight to the caller's memory. Move-only.
class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Opens without blocking and refuses anything but a regular file (see core::RegularFile).
  static tl::expected<FileSource, std::error_code> open(const std::filesystem::path& path);

  std::uint64_t size() const override { return file_.size(); }
  tl::expected<void, std::error_code> read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  explicit FileSource(core::RegularFile file) : file_(std::move(file)) {}
  tl::expected<void, std::error_code> read_direct(std::uint64_t offset, std::span<std::uint8_t> out);

  core::RegularFile file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0;
};

}  // namespace lumivane::media
