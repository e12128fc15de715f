/*
 * Tests RegularFile::open, which opens a path as a regular file and follows a symbolic link only
 * when FollowLinks::Yes is passed, together with read_chunks. read_chunks reads a descriptor into
 * a caller's buffer and passes each filled part to a callback until end of file or until the
 * callback returns false.
 */
#include "lumivane/core/regular_file.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::core {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// FIFOs, folders and devices are covered through hash_file; here, the link rule and the size.
TEST(RegularFile, FollowsALinkOnlyWhenAsked) {
  TempDir dir;
  write_file(dir.path() / "a.jpg", "0123456789");
  fs::create_symlink(dir.path() / "a.jpg", dir.path() / "link.jpg");

  const auto direct = RegularFile::open(dir.path() / "a.jpg", FollowLinks::No);
  ASSERT_TRUE(direct.has_value()) << direct.error().message();
  EXPECT_EQ(direct->size(), 10u);

  const auto followed = RegularFile::open(dir.path() / "link.jpg", FollowLinks::Yes);
  ASSERT_TRUE(followed.has_value()) << followed.error().message();
  EXPECT_EQ(followed->size(), 10u);

  // Without permission to follow, opening the link fails with ELOOP in the system category instead
  // of reading the target.
  const auto refused = RegularFile::open(dir.path() / "link.jpg", FollowLinks::No);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::error_code(ELOOP, std::system_category()));
}

TEST(RegularFile, ReadChunksHandsOverEveryByteAndStopsWhenTold) {
  TempDir dir;
  write_file(dir.path() / "a.bin", "abcdefghij");
  std::vector<std::uint8_t> buffer(4);

  auto file = RegularFile::open(dir.path() / "a.bin", FollowLinks::Yes);
  ASSERT_TRUE(file.has_value());
  std::vector<std::string> chunks;
  // A 4-byte buffer splits the 10 bytes into parts of 4, 4 and 2, and the last part is only as
  // long as what was read.
  const auto all = read_chunks(file->descriptor(), buffer, [&](std::span<const std::uint8_t> chunk) {
    chunks.emplace_back(chunk.begin(), chunk.end());
    return true;
  });
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(chunks, (std::vector<std::string>{"abcd", "efgh", "ij"}));

  // A fresh handle is opened because the first one was read to its end.
  auto again = RegularFile::open(dir.path() / "a.bin", FollowLinks::Yes);
  ASSERT_TRUE(again.has_value());
  int calls = 0;
  const auto stopped = read_chunks(again->descriptor(), buffer, [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  // A callback returning false stops after one part, and that stop still counts as success rather
  // than an error.
  EXPECT_TRUE(stopped.has_value());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lumivane::core
