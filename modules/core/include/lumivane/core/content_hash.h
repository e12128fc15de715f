#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "lumivane/core/core_error.h"

namespace lumivane::core {

// The BLAKE3 digest (standard, unkeyed, 32 bytes) of all bytes of a file.
struct ContentHash {
  std::array<std::uint8_t, 32> bytes{};

  friend bool operator==(const ContentHash&, const ContentHash&) = default;
  friend auto operator<=>(const ContentHash&, const ContentHash&) = default;
};

// 64 lower-case hexadecimal characters, two per byte, in byte order.
std::string content_hash_text(const ContentHash& hash);

// Exactly 64 hexadecimal characters (either case). A wrong length gives InvalidContentHash with the detail
// "expected 64 hex characters, got <length>"; a pair that is not hexadecimal gives it with the whole text.
tl::expected<ContentHash, CoreError> parse_content_hash(std::string_view text);

ContentHash hash_bytes(std::span<const std::uint8_t> bytes);
ContentHash hash_bytes(std::string_view bytes);

// Errors of hashing a file beside the system's own.
enum class ContentHashErrc {
  NotRegularFile = 1,  // a folder, FIFO, socket or device: never read
};
const std::error_category& content_hash_category() noexcept;
std::error_code make_error_code(ContentHashErrc code) noexcept;

// Size of the one read buffer a file is hashed through.
inline constexpr std::size_t kContentHashReadBuffer = 1024 * 1024;

// Hashes everything readable from an open descriptor, from its current offset to the end. The descriptor must
// refer to a regular file (ContentHashErrc::NotRegularFile otherwise); it is not closed.
tl::expected<ContentHash, std::error_code> hash_descriptor(int fd);

// Opens the file (links followed) without blocking, refuses anything that is not a regular file, and hashes
// it. Errors are the system's (missing, no access, a failing read) or ContentHashErrc::NotRegularFile.
tl::expected<ContentHash, std::error_code> hash_file(const std::filesystem::path& path);

}  // namespace lumivane::core

template <>
struct std::is_error_code_enum<lumivane::core::ContentHashErrc> : std::true_type {};
