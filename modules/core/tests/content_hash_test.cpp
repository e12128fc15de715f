/*
 * Tests the file and byte-span content hashes against the b3sum command-line tool, which must be
 * on PATH, at sizes around 1 MiB and at 64 MiB. It also checks that a FIFO, a folder and a device
 * are refused as non-regular files without blocking, and that a missing file reports ENOENT. The
 * 64-character hex text must parse in either case, and bad lengths or characters must give the
 * expected messages.
 */
#include "lumivane/core/content_hash.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/test_support/temp_dir.h"

// The process environment, passed to posix_spawnp so that b3sum is looked up on the same PATH.
extern char** environ;

namespace lumivane::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// The reference digest: `b3sum --no-names <file>`, run directly (no shell), its first line.
std::string b3sum_of(const fs::path& file) {
  // Errors are returned as short text, never 64 characters, so the caller's size assertion fails
  // and prints them.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end. Both original pipe descriptors are closed in
  // the child, so only the duplicate remains.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::string program = "b3sum";
  std::string flag = "--no-names";
  std::string name = file.string();
  char* argv[] = {program.data(), flag.data(), name.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "b3sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The write end was closed in the parent just before this, so read sees end of file once the
  // child exits.
  std::string out;
  char chunk[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  // Spawn failure is checked only after the pipe is drained and closed, so this path leaks no
  // descriptor.
  if (spawned != 0) return "b3sum could not be started";
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A non-zero exit status or death by a signal becomes an error string.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "b3sum failed";
  // Keeps the first line only; if there is no newline, find returns npos and the whole output is
  // kept.
  return out.substr(0, out.find('\n'));
}

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937_64 engine(seed);
  std::size_t i = 0;
  // Each 64-bit engine word fills eight bytes, lowest byte first; a tail shorter than eight bytes
  // takes one engine call per byte.
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t word = engine();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  for (; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(engine());
  return bytes;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT returns only from this helper; the failure is recorded, but the calling test keeps
  // running.
  ASSERT_TRUE(out.good());
}

constexpr std::size_t kMiB = 1024 * 1024;

// Sizes around the read buffer catch a lost or doubled last chunk; 64 MiB exercises the wide SIMD paths.
class ContentHashMatchesB3sum : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ContentHashMatchesB3sum, FileAndBytesDigestsEqualReference) {
  const std::size_t size = GetParam();
  TempDir dir;
  const fs::path file = dir.path() / "input.bin";
  // Seeding with size + 17 gives each size its own reproducible content.
  const auto bytes = random_bytes(size, size + 17);
  write_file(file, bytes);

  const std::string expected = b3sum_of(file);
  ASSERT_EQ(expected.size(), 64u) << expected;

  const auto from_file = hash_file(file);
  ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
  EXPECT_EQ(content_hash_text(*from_file), expected);
  // The file path and the in-memory path must both give the reference digest.
  EXPECT_EQ(content_hash_text(hash_bytes(std::span(bytes))), expected);
}

// Empty input, one byte under, at and over 1 MiB, then 64 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, ContentHashMatchesB3sum,
                         ::testing::Values(std::size_t{0}, kMiB - 1, kMiB, kMiB + 1, 64 * kMiB));

TEST(ContentHash, EmptyInputIsTheDigestOfNoBytes) {
  EXPECT_EQ(content_hash_text(hash_bytes(std::string_view())),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(ContentHash, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Hashes on another thread so that a blocking open is caught by the timeout instead of hanging
  // the test.
  auto pending = std::async(std::launch::async, [&] { return hash_file(fifo); });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Give the blocked open a writer so the test ends instead of hanging.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "hashing a FIFO blocked";
  }
  const auto result = pending.get();
  ASSERT_FALSE(result.has_value());
  // A FIFO must be rejected by its type rather than read from.
  EXPECT_EQ(result.error(), ContentHashErrc::NotRegularFile);
}

TEST(ContentHash, FolderDeviceAndMissingFileAreErrors) {
  TempDir dir;
  const auto folder = hash_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), ContentHashErrc::NotRegularFile);
  EXPECT_EQ(folder.error().message(), "not a regular file");

  const auto device = hash_file("/dev/zero");  // would never end if it were read
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), ContentHashErrc::NotRegularFile);

  const auto missing = hash_file(dir.path() / "missing.jpg");
  ASSERT_FALSE(missing.has_value());
  // A missing path keeps its errno as a generic code, comparable with std::errc.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(ContentHash, ParseAcceptsEitherCaseAndRoundTrips) {
  const ContentHash hash = hash_bytes(std::string_view("abc"));
  const std::string text = content_hash_text(hash);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Lower-case and upper-case hex must both parse to the same hash.
  for (const std::string& candidate : {text, upper}) {
    const auto parsed = parse_content_hash(candidate);
    ASSERT_TRUE(parsed.has_value()) << candidate;
    EXPECT_EQ(*parsed, hash);
  }
}

TEST(ContentHash, ParseRejectsWrongLengthAndNonHex) {
  const std::string valid(64, 'a');
  struct Case {
    std::string text;
    std::string display;
  };
  // A wrong length reports its byte count. Text of the right length with a bad character has the
  // text itself echoed in the message.
  const std::vector<Case> cases = {
      {"", "invalid content hash: expected 64 hex characters, got 0"},
      {valid.substr(1), "invalid content hash: expected 64 hex characters, got 63"},
      {valid + "a", "invalid content hash: expected 64 hex characters, got 65"},
      // Length counts bytes: 63 ASCII characters and one two-byte character are 65 bytes.
      {valid.substr(1) + "\xc3\xa9", "invalid content hash: expected 64 hex characters, got 65"},
      {valid.substr(1) + "g", "invalid content hash: " + valid.substr(1) + "g"},
      {" " + valid.substr(1), "invalid content hash:  " + valid.substr(1)},
      {"0x" + valid.substr(2), "invalid content hash: 0x" + valid.substr(2)},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_content_hash(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().kind, CoreErrorKind::InvalidContentHash);
    EXPECT_EQ(core_error_display(parsed.error()), c.display);
  }
}

}  // namespace
}  // namespace lumivane::core
