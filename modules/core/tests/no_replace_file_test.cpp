/*
 * Tests output naming that never overwrites an existing entry. unique_output_name tries base.ext,
 * then base-2.ext, base-3.ext and so on, skipping any name already taken by any kind of entry.
 * Each writer first creates a temporary file with write_new_file, which refuses existing names.
 * publish_no_replace then moves that file to the next free name and returns the name. A concurrent
 * test has several threads publish under one base name at the same time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/core/no_replace_file.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::core {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Collects entry names so tests can check that nothing extra, such as a leftover temporary,
// remains.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

TEST(NoReplaceFile, UniqueNamesCountFromTwoAndSkipAnyEntry) {
  TempDir dir;
  EXPECT_EQ(unique_output_name(dir.path(), "clip", "mp4"), "clip.mp4");
  write_file(dir.path() / "clip.mp4", "a");
  fs::create_directory(dir.path() / "clip-2.mp4");
  fs::create_symlink(dir.path() / "missing", dir.path() / "clip-3.mp4");  // a dangling link is an entry too
  // clip.mp4 is a file, clip-2.mp4 a folder and clip-3.mp4 a dangling link; all three are taken,
  // so the next free name is clip-4.mp4.
  EXPECT_EQ(unique_output_name(dir.path(), "clip", "mp4"), "clip-4.mp4");
  const fs::path temporary = temporary_output_path(dir.path(), "mp4");
  EXPECT_EQ(temporary.parent_path(), dir.path());
  EXPECT_EQ(temporary.extension(), ".mp4");
  // rfind at position 0 returning 0 means the temporary's name starts with the prefix.
  EXPECT_EQ(temporary.filename().string().rfind(".lumivane-", 0), 0u);
}

TEST(NoReplaceFile, PublishingNeverReplacesAndTakesTheNextFreeName) {
  TempDir dir;
  write_file(dir.path() / "plan.json", "the user's file");
  const fs::path first = dir.path() / "first.partial";
  ASSERT_TRUE(write_new_file(first, "one"));
  auto named = publish_no_replace(first, dir.path(), "plan", "json");
  ASSERT_TRUE(named) << named.error().message();
  // plan.json belongs to the user, so the published name moves on to plan-2.json.
  EXPECT_EQ(*named, "plan-2.json");
  EXPECT_EQ(read_file(dir.path() / "plan.json"), "the user's file");
  EXPECT_EQ(read_file(dir.path() / "plan-2.json"), "one");
  // first.partial is no longer listed, so publishing moved the temporary rather than copying it.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"plan.json", "plan-2.json"}));

  // A temporary file that is gone is an error, and nothing is created.
  EXPECT_FALSE(publish_no_replace(dir.path() / "gone", dir.path(), "plan", "json"));
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(NoReplaceFile, WriteNewFileRefusesAnExistingEntry) {
  TempDir dir;
  write_file(dir.path() / "x", "kept");
  EXPECT_FALSE(write_new_file(dir.path() / "x", "new"));
  EXPECT_EQ(read_file(dir.path() / "x"), "kept");
  // A missing parent folder is a failure, not a reason to create the folder.
  EXPECT_FALSE(write_new_file(dir.path() / "no-such-folder" / "x", "new"));
}

// Each of the eight threads must end up with a distinct name holding its own content, and exactly
// eight entries must remain.
TEST(NoReplaceFile, WritersRacingForOneNameEachKeepTheirFile) {
  TempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  std::vector<std::string> names(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      const fs::path temporary = temporary_output_path(dir.path(), "txt");
      // A thread that returns early leaves its name empty, which shrinks the distinct set and
      // fails the count.
      if (!write_new_file(temporary, std::to_string(i))) return;
      auto named = publish_no_replace(temporary, dir.path(), "same", "txt");
      if (named) names[i] = *named;
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read_file(dir.path() / names[i]), std::to_string(i));
  EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(kWriters));
}

}  // namespace
}  // namespace lumivane::core
