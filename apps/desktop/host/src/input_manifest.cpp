/*
 * Computes a fingerprint of everything under a folder. collect_input_files walks it recursively
 * for regular files, and hash_input_manifest sorts their relative paths, then feeds each path and
 * its contents into one SHA-256 while counting items and bytes. Sorting with path_less makes the
 * digest independent of the order in which the directory listing returns entries. Any filesystem
 * or digest failure ends the whole manifest and reports the path that failed.
 */
#include "lumivane/desktop/input_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <string_view>

#include <openssl/evp.h>

#include "lumivane/core/content_hash.h"
#include "lumivane/core/utf8.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBuffer = 64 * 1024;

tl::unexpected<ManifestError> failure(const fs::path& path, std::error_code error) {
  return tl::unexpected(ManifestError{path, error});
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

// Component-wise, each component by its bytes: "a/b" sorts before "a b" because "a" is a leading part of
// "a b", whereas a plain comparison of the whole texts would put the blank (0x20) before the '/' (0x2F).
bool path_less(std::string_view a, std::string_view b) {
  // Example "a" against "a/b": the first components match and "a" runs out first, so "a" sorts
  // first; equal texts return false.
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

// Owns one descriptor and closes it on destruction; copying is deleted so the descriptor is closed
// only once. A negative value is held without being closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Appends to files without clearing it, so the caller's vector gains every regular file under
// folder, each directory's entries in listing order.
tl::expected<void, ManifestError> collect_input_files(const fs::path& folder, std::vector<fs::path>& files) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return failure(folder, error);
  // increment reports errors through error, which is checked at the top of the next pass and again
  // after the loop ends.
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) return failure(folder, error);
    const fs::directory_entry& entry = *listing;
    // symlink_status describes the entry itself, so a link to a directory is neither descended
    // into nor listed.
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
  // items holds pointers into files, and files is not changed after this point, so the pointers
  // stay valid.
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

  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBuffer);
  InputManifest manifest;
  for (const Item& item : items) {
    const std::string text = core::utf8_lossy(item.relative);
    std::array<unsigned char, 8> length{};
    // The UTF-8 length is fed as 8 bytes, least significant first, so "a/b.jpg" (7 bytes) gives 07
    // 00 00 00 00 00 00 00. The fixed-width prefix keeps each path apart from the contents that
    // follow, so a different split between name and contents gives different input.
    for (std::size_t i = 0; i < length.size(); ++i) {
      length[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
    }
    if (!feed(length.data(), length.size()) || !feed(text.data(), text.size())) return digest_failure();

    // O_NONBLOCK and O_NOFOLLOW: the entry was a regular file when listed; if it has since been replaced by a
    // FIFO or a link, the manifest fails instead of waiting or reading something outside the folder.
    const FileDescriptor fd(
        ::open(item.full->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return failure(*item.full, last_error());
    struct stat info {};
    // fstat on the open descriptor checks the file actually opened, not whatever the name points
    // at now.
    if (::fstat(fd.get(), &info) != 0) return failure(*item.full, last_error());
    if (!S_ISREG(info.st_mode))
      return failure(*item.full, core::make_error_code(core::ContentHashErrc::NotRegularFile));

    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer.get(), kReadBuffer);
      if (n == 0) break;
      if (n < 0) {
        // An interrupted read is retried rather than reported.
        if (errno == EINTR) continue;
        return failure(*item.full, last_error());
      }
      if (!feed(buffer.get(), static_cast<std::size_t>(n))) return digest_failure();
      const auto read = static_cast<std::uint64_t>(n);
      // The byte count stops at the largest 64-bit value instead of wrapping around.
      manifest.bytes = manifest.bytes > std::numeric_limits<std::uint64_t>::max() - read
                           ? std::numeric_limits<std::uint64_t>::max()
                           : manifest.bytes + read;
    }
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size) != 1) return digest_failure();
  static constexpr char kHex[] = "0123456789abcdef";
  manifest.sha256.reserve(digest_size * 2);
  // Each byte becomes two lowercase hex digits, high half first, so 0x3c becomes "3c" and a
  // 32-byte SHA-256 digest gives 64 characters.
  for (unsigned int i = 0; i < digest_size; ++i) {
    manifest.sha256.push_back(kHex[digest[i] >> 4]);
    manifest.sha256.push_back(kHex[digest[i] & 0x0f]);
  }
  // Counts the files hashed; directories are not counted.
  manifest.items = items.size();
  return manifest;
}

}  // namespace lumivane::desktop
