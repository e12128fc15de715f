#include "lumivane/catalog/input_manifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include <openssl/evp.h>

#include "lumivane/core/regular_file.h"
#include "lumivane/core/utf8.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

tl::unexpected<ManifestError> failure(const fs::path& path, std::error_code error) {
  return tl::unexpected(ManifestError{path, error});
}

// Component-wise, each component by its bytes: "a/b" sorts before "a b" because "a" is a leading part of
// "a b", whereas a plain comparison of the whole texts would put the blank (0x20) before the '/' (0x2F).
bool path_less(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t a_end = std::min(a.find('/'), a.size());
    const std::size_t b_end = std::min(b.find('/'), b.size());
    const int order = a.substr(0, a_end).compare(b.substr(0, b_end));
    if (order != 0) return order < 0;
    const bool a_last = a_end == a.size();
    const bool b_last = b_end == b.size();
    if (a_last || b_last) return a_last && !b_last;
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

tl::expected<void, ManifestError> collect_input_files(const fs::path& folder, std::vector<fs::path>& files) {
  // A NUL would end the C string early and list another folder.
  if (folder.native().find('\0') != std::string::npos)
    return failure(folder, std::make_error_code(std::errc::invalid_argument));
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return failure(folder, error);
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) return failure(folder, error);
    const fs::directory_entry& entry = *listing;
    const fs::file_status status = entry.symlink_status(error);
    if (error) return failure(entry.path(), error);
    switch (status.type()) {
      case fs::file_type::directory:
        if (auto nested = collect_input_files(entry.path(), files); !nested) return nested;
        break;
      case fs::file_type::regular:
        files.push_back(entry.path());
        break;
      default:
        // Links are not followed; FIFOs, sockets and devices are not content and could block a read.
        break;
    }
  }
  if (error) return failure(folder, error);
  return {};
}

tl::expected<InputManifest, ManifestError> hash_input_manifest(const fs::path& folder) {
  std::vector<fs::path> files;
  if (auto collected = collect_input_files(folder, files); !collected)
    return tl::unexpected(collected.error());

  struct Item {
    std::string relative;  // native bytes
    const fs::path* full;
  };
  std::vector<Item> items;
  items.reserve(files.size());
  for (const fs::path& full : files) items.push_back({full.lexically_relative(folder).native(), &full});
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return path_less(a.relative, b.relative); });

  const std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return failure(folder, std::make_error_code(std::errc::not_enough_memory));
  }
  const auto feed = [&](const void* data, std::size_t size) {
    return EVP_DigestUpdate(context.get(), data, size) == 1;
  };
  const auto digest_failure = [&] { return failure(folder, std::make_error_code(std::errc::io_error)); };

  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBuffer);
  InputManifest manifest;
  for (const Item& item : items) {
    const std::string text = core::utf8_lossy(item.relative);
    std::array<unsigned char, 8> length{};
    for (std::size_t i = 0; i < length.size(); ++i) {
      length[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
    }
    if (!feed(length.data(), length.size()) || !feed(text.data(), text.size())) return digest_failure();

    // Not following links: the entry was a regular file when listed; if it has since been replaced by a FIFO
    // or a link, the manifest fails instead of waiting or reading something outside the folder.
    auto file = core::RegularFile::open(*item.full, core::FollowLinks::No);
    if (!file) return failure(*item.full, file.error());
    bool digested = true;
    auto read = core::read_chunks(
        file->descriptor(), std::span(buffer.get(), kReadBuffer), [&](std::span<const std::uint8_t> chunk) {
          if (!feed(chunk.data(), chunk.size())) {
            digested = false;
            return false;
          }
          const std::uint64_t size = chunk.size();
          manifest.bytes = manifest.bytes > kMaxBytes - size ? kMaxBytes : manifest.bytes + size;
          return true;
        });
    if (!read) return failure(*item.full, read.error());
    if (!digested) return digest_failure();
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size) != 1) return digest_failure();
  static constexpr char kHex[] = "0123456789abcdef";
  manifest.sha256.reserve(digest_size * 2);
  for (unsigned int i = 0; i < digest_size; ++i) {
    manifest.sha256.push_back(kHex[digest[i] >> 4]);
    manifest.sha256.push_back(kHex[digest[i] & 0x0f]);
  }
  manifest.items = items.size();
  return manifest;
}

}  // namespace lumivane::catalog
