/*
 * Computes BLAKE3 content hashes of byte ranges and of open regular files, and converts hashes to
 * and from lowercase hex text. File hashing opens through RegularFile, checks that the descriptor
 * is a regular file, then streams it through one fixed-size buffer into a single hasher. Failures
 * come back as system error codes or, for a non-regular file, as codes in the content_hash
 * category defined here.
 */
#include "lumivane/core/content_hash.h"

#include <fcntl.h>

#include <memory>

#include "blake3.h"
#include "lumivane/core/regular_file.h"

namespace lumivane::core {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Accepts both cases, so parsing takes upper-case hex even though content_hash_text writes only
// lower case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ContentHash finish(blake3_hasher& hasher) {
  ContentHash hash;
  blake3_hasher_finalize(&hasher, hash.bytes.data(), hash.bytes.size());
  return hash;
}

class ContentHashCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "content_hash"; }
  std::string message(int code) const override {
    switch (static_cast<ContentHashErrc>(code)) {
      case ContentHashErrc::NotRegularFile:
        return "not a regular file";
    }
    return "unknown content hash error";
  }
};

}  // namespace

std::string content_hash_text(const ContentHash& hash) {
  // Two digits per byte, high nibble first: the byte 0xa7 becomes "a7".
  std::string text(hash.bytes.size() * 2, '0');
  for (std::size_t i = 0; i < hash.bytes.size(); ++i) {
    text[2 * i] = kHexDigits[hash.bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[hash.bytes[i] & 0x0f];
  }
  return text;
}

tl::expected<ContentHash, CoreError> parse_content_hash(std::string_view text) {
  ContentHash hash;
  // The length is checked before any digit. A wrong length reports the length in the detail; a bad
  // digit reports the whole text.
  if (text.size() != hash.bytes.size() * 2) {
    return tl::unexpected(CoreError{CoreErrorKind::InvalidContentHash,
                                    "expected 64 hex characters, got " + std::to_string(text.size())});
  }
  for (std::size_t i = 0; i < hash.bytes.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return tl::unexpected(CoreError{CoreErrorKind::InvalidContentHash, std::string(text)});
    }
    // Example: "a0" gives high 10 and low 0, the byte 160.
    hash.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return hash;
}

ContentHash hash_bytes(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return finish(hasher);
}

ContentHash hash_bytes(std::string_view bytes) {
  return hash_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A single static instance, so error codes of this category compare equal wherever they are made.
const std::error_category& content_hash_category() noexcept {
  static const ContentHashCategory category;
  return category;
}

std::error_code make_error_code(ContentHashErrc code) noexcept {
  return {static_cast<int>(code), content_hash_category()};
}

tl::expected<ContentHash, std::error_code> hash_descriptor(int fd) {
  // Refuses folders, FIFOs, sockets and devices before any byte is read.
  if (auto regular = regular_file_size(fd); !regular) return tl::unexpected(regular.error());
  // A hint only; hashing is correct without it.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // Left uninitialised, because read_chunks hands on only the bytes each read filled.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kContentHashReadBuffer);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  // Reading starts at the descriptor's current offset, so a descriptor that was already partly
  // read hashes only the rest.
  auto read = read_chunks(fd, std::span(buffer.get(), kContentHashReadBuffer),
                          [&](std::span<const std::uint8_t> chunk) {
                            blake3_hasher_update(&hasher, chunk.data(), chunk.size());
                            return true;
                          });
  if (!read) return tl::unexpected(read.error());
  return finish(hasher);
}

tl::expected<ContentHash, std::error_code> hash_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path, FollowLinks::Yes);
  if (!file) return tl::unexpected(file.error());
  // The descriptor is closed when `file` leaves scope, after hashing.
  return hash_descriptor(file->descriptor());
}

}  // namespace lumivane::core
