/*
 * Checks that FileSource's buffered reads return the file's own bytes for reads placed around its
 * 8 KiB buffer and that it refuses ranges past the end. Also checks that WindowSource maps offset
 * 0 to the start of its range over a MemorySource.
 */
#include "lumivane/media/byte_source.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

// The buffered file reads give the file's bytes for reads inside, across and beyond the 8 KiB buffer, in any
// order, and refuse ranges past the end.
TEST(FileSource, ReadsMatchTheFileAroundItsBuffer) {
  test_support::TempDir dir;
  // The fixed seed makes the random file contents the same on every run.
  std::mt19937 random(3);
  std::string content(20000, '\0');
  for (char& c : content) c = static_cast<char>(random());
  const auto path = dir.path() / "data.bin";
  test_support::write_file(path, content);
  auto file = FileSource::open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), content.size());

  struct Read {
    std::uint64_t offset, length;
  };
  // The reads cross the 8192-byte buffer edge ({8190, 4}), take a whole buffer length from an
  // unaligned offset ({100, 8192}), cover the whole file, and include a zero-length read.
  const std::vector<Read> reads = {{0, 2},      {2, 12},    {8190, 4}, {100, 8192}, {4000, 9000},
                                   {19990, 10}, {0, 20000}, {12, 0},   {8192, 1},   {5, 3}};
  for (const Read& r : reads) {
    std::vector<std::uint8_t> out(r.length);
    ASSERT_TRUE(file->read(r.offset, out)) << r.offset << "+" << r.length;
    EXPECT_EQ(std::string(out.begin(), out.end()), content.substr(r.offset, r.length)) << r.offset;
  }
  std::vector<std::uint8_t> past(11);
  // 19990 + 11 = 20001, one byte past the end.
  EXPECT_FALSE(file->read(19990, past));
  // An offset this close to UINT64_MAX would wrap around when the length is added, and the read
  // must still be refused.
  EXPECT_FALSE(file->read(UINT64_MAX - 2, std::span(past).first(4)));
}

TEST(WindowSource, AddressesItsRangeFromZero) {
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 3, 4, 5, 6, 7};
  MemorySource memory(bytes);
  // The window covers memory bytes 2..5, addressed as 0..3.
  WindowSource window(memory, 2, 4);
  std::vector<std::uint8_t> out(4);
  ASSERT_TRUE(window.read(0, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 3, 4, 5}));
  // 1 + 4 = 5 is past the window's length of 4, so the read fails.
  EXPECT_FALSE(window.read(1, out));
}

}  // namespace
}  // namespace lumivane::media
