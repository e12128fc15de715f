/*
 * Tests prune_preview_cache. It looks at files inside two-character folders under the grid and
 * loupe size folders and asks the callback about each file's key, the name before its extension.
 * Files whose key is unknown are deleted, and the function returns the total size in bytes of the
 * files kept. Files elsewhere are left alone and not counted: directly in the root, in other
 * top-level folders, or directly in a size folder. So are folders found where files are expected.
 * A missing root, stray files where folders should be, and file names that are not valid text are
 * all tolerated.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "lumivane/media/preview_cache_prune.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Both keys are 64 characters, and each is stored under a folder named by its first two
// characters.
const std::string kKnown(64, 'a');
const std::string kGone = std::string(63, 'b') + "c";

// Folders get a trailing slash, so the comparison also shows that emptied and nested folders
// survive.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  return out;
}

TEST(PreviewCachePrune, RemovesUnknownKeysAndCountsWhatIsLeft) {
  TempDir dir;
  const fs::path root = dir.path() / "previews";
  for (const char* size : {"grid", "loupe"}) {
    write_file(root / size / "aa" / (kKnown + ".jpg"), "12345");
    write_file(root / size / "aa" / (kKnown + ".meta"), "1 2 DECODED");  // 11 bytes
    write_file(root / size / "bb" / (kGone + ".jpg"), "gone");
    write_file(root / size / "bb" / (kGone + ".meta"), "gone");
    write_file(root / size / "bb" / (kGone + ".miss"), "UNREADABLE");
    write_file(root / size / "stray.txt", "not in a two-character folder");
  }
  write_file(root / "loose.jpg", "directly in the cache folder");
  write_file(root / "other" / "xx" / (kGone + ".jpg"), "not a size folder");
  fs::create_directories(root / "grid" / "bb" / kGone);  // a folder is never removed

  std::set<std::string> asked;
  const std::uint64_t left = prune_preview_cache(root, [&](std::string_view key) {
    asked.insert(std::string(key));
    return key == kKnown;
  });

  // Only the known key's files count: 5 bytes of jpg plus 11 bytes of meta in each of the two size
  // folders, 32 in all. stray.txt and loose.jpg are not included.
  EXPECT_EQ(left, 2 * (5 + 11));
  // The stray.txt names are never offered as keys, so files outside two-character folders are not
  // asked about.
  EXPECT_EQ(asked, (std::set<std::string>{kKnown, kGone}));
  EXPECT_EQ(files_under(root), (std::set<std::string>{
                                   "grid/",
                                   "grid/aa/",
                                   "grid/aa/" + kKnown + ".jpg",
                                   "grid/aa/" + kKnown + ".meta",
                                   "grid/bb/",
                                   "grid/bb/" + kGone + "/",
                                   "grid/stray.txt",
                                   "loupe/",
                                   "loupe/aa/",
                                   "loupe/aa/" + kKnown + ".jpg",
                                   "loupe/aa/" + kKnown + ".meta",
                                   "loupe/bb/",
                                   "loupe/stray.txt",
                                   "loose.jpg",
                                   "other/",
                                   "other/xx/",
                                   "other/xx/" + kGone + ".jpg",
                               }));
}

TEST(PreviewCachePrune, MissingOrPartialCache) {
  TempDir dir;
  const auto everything_known = [](std::string_view) { return true; };
  // A root that does not exist yields 0 rather than an error.
  EXPECT_EQ(prune_preview_cache(dir.path() / "previews", everything_known), 0u);

  // Only one size folder, holding a file where a two-character folder would be.
  write_file(dir.path() / "previews" / "loupe" / "ab" / (kKnown + ".jpg"), "123");
  // A file named "cd" where a folder is expected is skipped without error. The total is the 3
  // bytes of "123".
  write_file(dir.path() / "previews" / "loupe" / "cd", "a file, not a folder");
  EXPECT_EQ(prune_preview_cache(dir.path() / "previews", everything_known), 3u);
}

TEST(PreviewCachePrune, NamesThatAreNotTextAreKept) {
  TempDir dir;
  // The root here is the temporary folder itself rather than a "previews" subfolder.
  const fs::path odd = dir.path() / "grid" / "ab" / std::string("\xff\xfe.jpg");
  write_file(odd, "odd");
  // The callback rejects every key, yet the file with a non-text name stays and its 3 bytes are
  // counted.
  EXPECT_EQ(prune_preview_cache(dir.path(), [](std::string_view) { return false; }), 3u);
  EXPECT_TRUE(fs::exists(odd));
}

}  // namespace
}  // namespace lumivane::media
