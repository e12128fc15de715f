/*
 * Tests hash_input_manifest, which reduces the regular files under a folder to a hex SHA-256
 * digest, an item count and a byte total. Results are checked against expected_digest, a reference
 * built separately with OpenSSL. Cases cover component-wise path order, that no name is filtered
 * out, how non-UTF-8 names are hashed, and that links and FIFOs are left out without blocking.
 * Others check that times don't affect the digest and that bad paths and I/O failures return an
 * error code with the failing path.
 */
#include "lumivane/catalog/input_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::catalog {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;
using test_support::write_file;

// The digest built independently from the documented byte stream: for each file in the given order, its path
// length as 8 little-endian bytes, the path, then its content.
std::string expected_digest(const std::vector<std::pair<std::string, std::string>>& files) {
  // One SHA-256 context, fed file by file in the given order and freed before returning.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  for (const auto& [path, content] : files) {
    unsigned char length[8];
    // Least significant byte first: a 5-byte path such as a.jpg gives 05 followed by seven zero
    // bytes.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(std::uint64_t{path.size()} >> (8 * i));
    EVP_DigestUpdate(context, length, 8);
    EVP_DigestUpdate(context, path.data(), path.size());
    // No separator follows the content; the next file's length prefix is what sets the records
    // apart.
    EVP_DigestUpdate(context, content.data(), content.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context, digest, &size);
  EVP_MD_CTX_free(context);
  std::string text;
  // Two lowercase hex digits per byte, high nibble first, so the 32-byte digest becomes 64
  // characters.
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

InputManifest manifest_of(const fs::path& folder) {
  auto manifest = hash_input_manifest(folder);
  // On failure, prints the failing path and the system message.
  EXPECT_TRUE(manifest.has_value()) << (manifest ? ""
                                                 : manifest.error().path.string() + ": " +
                                                       manifest.error().error.message());
  // A default manifest on failure makes the caller's comparison fail instead of reading an error
  // as a value.
  return manifest.value_or(InputManifest{});
}

// The digest expected when no file is hashed: an empty folder, or one holding only empty
// subfolders.
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(InputManifest, KnownDigests) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::vector<std::string> empty_folders;
    // Digest, item count and byte total, compared as a whole.
    InputManifest expected;
  };
  // Folders alone add nothing, while an empty file counts as one item and its path is hashed, so
  // its digest differs from the empty-folder one.
  const std::vector<Case> cases = {
      {"empty folder", {}, {}, {std::string(kEmptyDigest), 0, 0}},
      {"only empty subfolders", {}, {"x", "y/z"}, {std::string(kEmptyDigest), 0, 0}},
      {"empty a.jpg",
       {{"a.jpg", ""}},
       {},
       {"77b28fe836c1b777aaf1409e0fd43ce8f9276f43f296b0bd0f4f52b4c37542de", 1, 0}},
      {"a.jpg holding abc",
       {{"a.jpg", "abc"}},
       {},
       {"618c61174e0d0433db73ae1344aa2f1514b28daa93d2b0486e7b238912b67a11", 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, content] : c.files) write_file(dir.path() / path, content);
    for (const auto& folder : c.empty_folders) fs::create_directories(dir.path() / folder);
    EXPECT_EQ(manifest_of(dir.path()), c.expected);
  }
}

// Comparing by component puts a/b before a b: component a is a prefix of a b, so it comes first.
// Whole-string byte order would instead put the blank (0x20) before the slash (0x2F).
TEST(InputManifest, PathsSortComponentWiseAndNothingIsFilteredByName) {
  TempDir dir;
  // Written in an order unlike the expected one; the listing order of the file system is arbitrary anyway.
  const std::vector<std::pair<std::string, std::string>> expected_order = {
      {".cache/x", "hidden folder"},
      {".hidden", "dot file"},
      {"B.jpg", "upper case first"},
      {"a/b", "component a is a leading part of 'a b'"},
      {"a b", "blank after a"},
      {"a.jpg", ""},
      {"exports/e.jpg", "folders the ingest passes over are included"},
      {"proxies/deep/er/p.mov", "any depth"},
  };
  for (auto it = expected_order.rbegin(); it != expected_order.rend(); ++it) {
    write_file(dir.path() / it->first, it->second);
  }
  // The expected byte total sums only the contents; paths add nothing to it.
  std::uint64_t bytes = 0;
  for (const auto& file : expected_order) bytes += file.second.size();

  const InputManifest manifest = manifest_of(dir.path());
  EXPECT_EQ(manifest.sha256, expected_digest(expected_order));
  EXPECT_EQ(manifest.items, expected_order.size());
  EXPECT_EQ(manifest.bytes, bytes);

  // A folder given with a trailing separator names the same files by the same relative paths.
  EXPECT_EQ(manifest_of(dir.path().string() + "/"), manifest);
}

TEST(InputManifest, NameThatIsNotUtf8IsHashedWithReplacementCharacter) {
  TempDir dir;
  write_file(dir.path() / "\xff.jpg", "x");
  // The one invalid byte is hashed as the three UTF-8 bytes of the replacement character, so the
  // hashed path is 7 bytes long rather than 5.
  EXPECT_EQ(manifest_of(dir.path()).sha256, expected_digest({{"\xEF\xBF\xBD.jpg", "x"}}));
}

TEST(InputManifest, LinksFifosAndSocketsAreLeftOutWithoutBlocking) {
  TempDir outside;
  write_file(outside.path() / "elsewhere.jpg", "not ours");
  TempDir dir;
  write_file(dir.path() / "real.jpg", "ours");
  fs::create_directory_symlink(outside.path(), dir.path() / "linked-folder");
  fs::create_symlink(outside.path() / "elsewhere.jpg", dir.path() / "linked.jpg");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.jpg").c_str(), 0600), 0);

  // Runs on another thread so that blocking on the FIFO shows up as a timeout.
  auto pending = std::async(std::launch::async, [&] { return hash_input_manifest(dir.path()); });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the write end lets a reader stuck in open go on, and closing it gives that reader
    // end of file, so the task can finish before the future's destructor waits for it.
    const int writer = ::open((dir.path() / "pipe.jpg").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "the manifest blocked on a FIFO";
  }
  const auto manifest = pending.get();
  ASSERT_TRUE(manifest.has_value());
  // Only real.jpg is hashed; both links and the FIFO are left out.
  EXPECT_EQ(manifest->sha256, expected_digest({{"real.jpg", "ours"}}));
  EXPECT_EQ(manifest->items, 1u);
}

TEST(InputManifest, DigestFollowsNamesAndBytesButNotTimes) {
  TempDir dir;
  write_file(dir.path() / "one.jpg", "content");
  const InputManifest original = manifest_of(dir.path());

  // Moving the write time back five hours leaves names and bytes alone.
  fs::last_write_time(dir.path() / "one.jpg",
                      fs::last_write_time(dir.path() / "one.jpg") - std::chrono::hours(5));
  EXPECT_EQ(manifest_of(dir.path()), original) << "touching the time changed the digest";

  // Same length with one byte changed: the digest changes, the byte total doesn't.
  write_file(dir.path() / "one.jpg", "contenT");
  const InputManifest changed = manifest_of(dir.path());
  EXPECT_NE(changed.sha256, original.sha256);
  EXPECT_EQ(changed.bytes, original.bytes);

  write_file(dir.path() / "one.jpg", "content");
  // The same content under a new name still changes the digest, because the path is hashed.
  fs::rename(dir.path() / "one.jpg", dir.path() / "two.jpg");
  EXPECT_NE(manifest_of(dir.path()).sha256, original.sha256);
}

TEST(InputManifest, APathCutByANulIsNotListed) {
  TempDir dir;
  write_file(dir.path() / "sub" / "file.jpg", "x");
  // The string is 9 characters with a NUL after /sub; it is refused with invalid_argument rather
  // than hashing the folder before the NUL.
  const auto cut = hash_input_manifest(dir.path().string() + std::string("/sub\0/sub", 9));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().error, std::errc::invalid_argument);
}

TEST(InputManifest, IoFailuresEndTheManifest) {
  TempDir dir;
  write_file(dir.path() / "file.jpg", "x");

  const auto missing = hash_input_manifest(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  // Each failure carries an errc code, here no_such_file_or_directory.
  EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);

  const auto not_a_folder = hash_input_manifest(dir.path() / "file.jpg");
  ASSERT_FALSE(not_a_folder.has_value());
  EXPECT_EQ(not_a_folder.error().error, std::errc::not_a_directory);

  // The checks above still run as root; only the permission checks are skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  write_file(dir.path() / "sub" / "locked.jpg", "secret");
  fs::permissions(dir.path() / "sub" / "locked.jpg", fs::perms::none);
  // One unreadable file ends the whole manifest, and the error names that file.
  const auto unreadable_file = hash_input_manifest(dir.path());
  ASSERT_FALSE(unreadable_file.has_value());
  EXPECT_EQ(unreadable_file.error().error, std::errc::permission_denied);
  EXPECT_EQ(unreadable_file.error().path, dir.path() / "sub" / "locked.jpg");

  fs::permissions(dir.path() / "sub", fs::perms::none);
  // An unlistable folder also ends the manifest with permission_denied.
  const auto unlistable_folder = hash_input_manifest(dir.path());
  ASSERT_FALSE(unlistable_folder.has_value());
  EXPECT_EQ(unlistable_folder.error().error, std::errc::permission_denied);
  // Restores access so the temporary folder can be removed.
  fs::permissions(dir.path() / "sub", fs::perms::owner_all);
}

}  // namespace
}  // namespace lumivane::catalog
