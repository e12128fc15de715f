/*
 * Reads byte ranges from three kinds of random-access source: an in-memory buffer, a window onto
 * another source, and a regular file. Every read checks the requested range against the source
 * size first and reports `io_error` when the range does not fit. `read_bytes` allocates a vector
 * of the requested length only after that check passes, then fills it through the source's own
 * `read`. `FileSource` keeps one read-ahead buffer: small reads are served from it and refill it
 * when they miss, and large reads go straight to the file with `pread`.
 */
#include "lumivane/media/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumivane::media {
namespace {

// The one error every source reports for a range past its end, and also for a file that returns
// end-of-file before a read is complete.
std::error_code past_end() {
  return std::make_error_code(std::errc::io_error);
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::error_code> read_bytes(ByteSource& source, std::uint64_t offset,
                                                                    std::uint64_t length) {
  // Checking before allocating means a huge `length` from damaged input never allocates memory it
  // cannot fill.
  if (!range_fits(offset, length, source.size())) return tl::unexpected(past_end());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (auto read = source.read(offset, bytes); !read) return tl::unexpected(read.error());
  return bytes;
}

tl::expected<void, std::error_code> MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!range_fits(offset, out.size(), bytes_.size())) return tl::unexpected(past_end());
  // The copy is skipped for an empty span because its `data()` may be null.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

tl::expected<void, std::error_code> WindowSource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // `offset` is relative to the window, so it is checked against the window's length before
  // `base_` shifts it into the inner source.
  if (!range_fits(offset, out.size(), length_)) return tl::unexpected(past_end());
  return inner_.read(base_ + offset, out);
}

tl::expected<FileSource, std::error_code> FileSource::open(const std::filesystem::path& path) {
  // Symbolic links are followed when the file is opened.
  auto file = core::RegularFile::open(path, core::FollowLinks::Yes);
  if (!file) return tl::unexpected(file.error());
  return FileSource(std::move(*file));
}

tl::expected<void, std::error_code> FileSource::read_direct(std::uint64_t offset,
                                                            std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(file_.descriptor(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // A read interrupted by a signal is retried at the same position.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(std::error_code(errno, std::system_category()));
    // A zero return before the span is full means the file ended early, for example because it
    // shrank after its size was taken.
    if (n == 0) return tl::unexpected(past_end());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

tl::expected<void, std::error_code> FileSource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!range_fits(offset, out.size(), size())) return tl::unexpected(past_end());
  // A read larger than the buffer bypasses it and leaves the cached bytes as they were.
  if (out.size() > kBufferSize) return read_direct(offset, out);
  // A hit needs the whole requested range inside the buffered bytes, not just its start.
  const bool cached =
      offset >= buffer_offset_ && range_fits(offset - buffer_offset_, out.size(), buffer_.size());
  if (!cached) {
    // The refill starts at the requested offset and stops at the buffer size or at the end of the
    // file. For example, with 100 bytes in the file and a read at offset 90, it fills only 10
    // bytes.
    const std::uint64_t fill = std::min<std::uint64_t>(kBufferSize, size() - offset);
    buffer_.resize(static_cast<std::size_t>(fill));
    if (auto filled = read_direct(offset, buffer_); !filled) {
      // The buffer is emptied on failure so that partial bytes are never served as a later hit.
      buffer_.clear();
      return filled;
    }
    buffer_offset_ = offset;
  }
  if (!out.empty()) std::memcpy(out.data(), buffer_.data() + (offset - buffer_offset_), out.size());
  return {};
}

}  // namespace lumivane::media
