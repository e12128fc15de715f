/*
 * Tests pack_zip end to end on real files. Archives are checked by unzip, zipinfo and a Python
 * report script, and the fixture hashes each source made with photo() so that TearDown can confirm
 * packing left it unchanged. Further cases force ZIP64 with small ZipLimits, inject failing
 * outputs, cancel or feed unreadable sources, and check that files of other owners survive. Real
 * full-disk and read-only runs re-execute the disabled inner tests on a small tmpfs inside their
 * own mount namespace.
 */
#include "lumivane/delivery/zip_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lumivane/core/content_hash.h"
#include "lumivane/delivery/output_file.h"
#include "lumivane/delivery/zip_writer.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/run_program.h"
#include "lumivane/test_support/small_tmpfs.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::delivery {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Sorted, so ElementsAre comparisons do not depend on directory order.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two lowercase hex digits per byte, the form the report uses for entry data; "ñ" in UTF-8 becomes
// "c3b1".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

nlohmann::json python_report(const fs::path& archive) {
  auto run = run_program({"/usr/bin/python3", LUMIVANE_DELIVERY_TEST_DIR "/zip_report.py", archive.string()});
  // The exit status is only an EXPECT, so the script's output is printed before parsing is
  // attempted.
  EXPECT_EQ(run.status, 0) << run.output;
  return nlohmann::json::parse(run.output);
}

class ZipPack : public ::testing::Test {
 protected:
  // Packing only reads: every source is byte-identical afterwards.
  void TearDown() override {
    for (const auto& [path, hash] : hashes_) {
      if (!fs::exists(path)) continue;  // removed by the test itself
      auto now = core::hash_file(path);
      ASSERT_TRUE(now.has_value()) << path;
      EXPECT_EQ(*now, hash) << path;
    }
  }

  fs::path photo(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / "src" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    // The hash is taken right after writing; TearDown compares each file against it.
    hashes_[path] = *core::hash_file(path);
    return path;
  }
  fs::path out() const { return dir_.path() / "out"; }

  TempDir dir_;
  std::map<fs::path, core::ContentHash> hashes_;
};

TEST_F(ZipPack, ArchiveHasTheStoredLayoutThatUnzipZipinfoAndPythonRead) {
  // The 20000-byte source takes put's direct path, "año.jpg" needs the UTF-8 flag, and the empty
  // file becomes a zero-length entry.
  const std::vector<ZipSource> sources = {
      {"IMG_0001.JPG", photo("a/IMG_0001.JPG", "first photo bytes")},
      {"IMG_0001-2.JPG", photo("b/IMG_0001.JPG", std::string(20000, 'x'))},  // larger than the buffer
      {"año.jpg", photo("año.jpg", "ñ")},
      {"editadas/IMG_0001.jpg", photo("bake.jpg", "")},
  };
  const fs::path zip = out() / "fotos.zip";
  auto packed = pack_zip(zip, sources, true, {});
  ASSERT_TRUE(packed.has_value()) << packed.error().kind;
  EXPECT_EQ(packed->end, ZipPackEnd::Written);
  EXPECT_EQ(packed->files, 4u);
  EXPECT_EQ(packed->bytes, fs::file_size(zip));
  // The part file is gone after a successful rename.
  EXPECT_THAT(folder_names(out()), ::testing::ElementsAre("fotos.zip"));

  auto tested = run_program({"unzip", "-t", zip.string()});
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_THAT(tested.output, ::testing::HasSubstr("No errors detected"));
  auto listed = run_program({"zipinfo", zip.string()});
  EXPECT_EQ(listed.status, 0) << listed.output;
  int lines = 0;
  for (const auto& source : sources) {
    // For each source, zipinfo's lines are scanned for the first one ending in the entry name, and
    // that line's columns are checked.
    for (std::size_t at = 0; (at = listed.output.find('\n', at)) != std::string::npos; ++at) {
      const std::size_t begin = listed.output.rfind('\n', at - 1) + 1;
      const std::string line = listed.output.substr(begin, at - begin);
      if (line.size() < source.name.size() ||
          line.compare(line.size() - source.name.size(), source.name.size(), source.name) != 0) {
        continue;
      }
      // The columns match the writer's kExternalAttributes, kMadeBy, method 0 and kDosDate.
      EXPECT_THAT(line,
                  ::testing::MatchesRegex(R"(-rw-r--r--  4\.5 unx +[0-9]+ b- stor 80-Jan-01 00:00 .*)"));
      ++lines;
      break;
    }
  }
  EXPECT_EQ(lines, 4) << listed.output;

  // This small archive must show no bad entry, no archive comment and no ZIP64 records.
  const auto report = python_report(zip);
  EXPECT_TRUE(report["bad"].is_null());
  EXPECT_EQ(report["comment"], 0);
  EXPECT_FALSE(report["zip64"].get<bool>());
  ASSERT_EQ(report["entries"].size(), 4u);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto& entry = report["entries"][i];
    EXPECT_EQ(entry["name"], sources[i].name);
    EXPECT_EQ(entry["system"], 3);
    EXPECT_EQ(entry["version"], 45);
    EXPECT_EQ(entry["method"], 0);
    // Time 0 and the fixed date 1980-01-01.
    EXPECT_EQ(entry["date"], nlohmann::json::array({1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(entry["mode"], "0o100644");
    // Only the non-ASCII name carries the UTF-8 flag.
    EXPECT_EQ(entry["flags"], sources[i].name == "año.jpg" ? 0x800 : 0) << sources[i].name;
    EXPECT_EQ(entry["extra"], 0);
    EXPECT_EQ(entry["comment"], 0);
    EXPECT_EQ(entry["data"], hex(read_file(sources[i].path)));
  }
}

TEST_F(ZipPack, Zip64RecordsAppearOnlyPastTheLimits) {
  std::vector<ZipSource> sources;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // Six files of 100 to 105 bytes, named "p0.jpg" to "p5.jpg", so each local header is 36 bytes.
    sources.push_back({name, photo(name, std::string(100 + i, static_cast<char>('a' + i)))});
  }
  struct Case {
    const char* what;
    ZipLimits limits;
    bool zip64;
    int far_entries;  // entries whose header offset needs the ZIP64 extra field
  };
  const Case cases[] = {
      {"default limits", ZipLimits{}, false, 0},
      {"offsets", ZipLimits{300, 0xFFFF, 0xFFFFFFFE}, true, 3},
      {"entry count", ZipLimits{0xFFFFFFFE, 4, 0xFFFFFFFE}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = out() / (std::string(c.what) + ".zip");
    ZipPackHooks hooks;
    hooks.limits = c.limits;
    auto packed = pack_zip(zip, sources, true, hooks);
    ASSERT_TRUE(packed.has_value());
    const auto report = python_report(zip);
    EXPECT_EQ(report["zip64"].get<bool>(), c.zip64);
    ASSERT_EQ(report["entries"].size(), sources.size());
    int far = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const auto& entry = report["entries"][i];
      EXPECT_EQ(entry["name"], sources[i].name);
      EXPECT_EQ(entry["data"], hex(read_file(sources[i].path)));
      // 12 is the length of the ZIP64 extra field written for far offsets.
      if (entry["extra"] == 12) ++far;
    }
    EXPECT_EQ(far, c.far_entries);
    auto tested = run_program({"unzip", "-tq", zip.string()});
    EXPECT_EQ(tested.status, 0) << tested.output;
  }
}

TEST_F(ZipPack, AnEntryReachingTheSizeLimitFails) {
  const std::vector<ZipSource> sources = {{"big.jpg", photo("big.jpg", std::string(101, 'b'))}};
  ZipPackHooks hooks;
  // A 101-byte file against a limit of 100 fails in write, and the part file is removed.
  hooks.limits.max_entry_size = 100;
  auto packed = pack_zip(out() / "fotos.zip", sources, true, hooks);
  ASSERT_FALSE(packed.has_value());
  EXPECT_TRUE(folder_names(out()).empty());
}

// An output that fails with ENOSPC once `fail_at` bytes were appended, or at the sync.
class FullDisk final : public ZipOutput {
 public:
  FullDisk(int fd, std::uint64_t fail_at, bool fail_sync)
      : inner_(fd), fail_at_(fail_at), fail_sync_(fail_sync) {}
  tl::expected<void, std::error_code> append(std::span<const std::uint8_t> bytes) override {
    // The check comes before counting, so a refused append leaves appended_ unchanged.
    if (appended_ + bytes.size() > fail_at_)
      return tl::unexpected(std::make_error_code(std::errc::no_space_on_device));
    appended_ += bytes.size();
    return inner_.append(bytes);
  }
  tl::expected<void, std::error_code> patch(std::uint64_t offset,
                                            std::span<const std::uint8_t> bytes) override {
    return inner_.patch(offset, bytes);
  }
  tl::expected<void, std::error_code> sync() override {
    if (fail_sync_) return tl::unexpected(std::make_error_code(std::errc::no_space_on_device));
    return inner_.sync();
  }

 private:
  FdZipOutput inner_;
  std::uint64_t appended_ = 0;
  std::uint64_t fail_at_;
  bool fail_sync_;
};

TEST_F(ZipPack, AFailingWriteLeavesNeitherPartialNorFinalFile) {
  const std::vector<ZipSource> sources = {
      {"a.jpg", photo("a.jpg", std::string(30000, 'a'))},
      {"b.jpg", photo("b.jpg", std::string(30000, 'b'))},
  };
  // Each entry is a 35-byte header plus 30000 bytes, so the data ends at 60070. A failure at 40000
  // lands in entry data and carries the io kind, while the other two fail in finish.
  struct Case {
    const char* what;
    std::uint64_t fail_at;
    bool fail_sync;
    std::string kind;
  };
  // Entry data ends near 60,100 bytes; the central directory follows.
  const Case cases[] = {
      {"inside an entry", 40000, false, "no storage space"},
      {"in the central directory", 60120, false, "zip finish"},
      {"at the sync", UINT64_MAX, true, "zip finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(out());
    // The old archive at the destination must come through unchanged, since the part file is never
    // renamed.
    write_file(out() / "fotos.zip", "the old archive");
    ZipPackHooks hooks;
    // The hook swaps FdZipOutput for FullDisk on the part file's descriptor.
    hooks.output = [&](int fd) { return std::make_unique<FullDisk>(fd, c.fail_at, c.fail_sync); };
    auto packed = pack_zip(out() / "fotos.zip", sources, true, hooks);
    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error().kind, c.kind);
    EXPECT_THAT(folder_names(out()), ::testing::ElementsAre("fotos.zip"));
    EXPECT_EQ(read_file(out() / "fotos.zip"), "the old archive");
  }
}

TEST_F(ZipPack, CancelAndUnreadableSourcesLeaveNothing) {
  const std::vector<ZipSource> sources = {
      {"a.jpg", photo("a.jpg", "a")},
      {"gone.jpg", dir_.path() / "src" / "gone.jpg"},
  };
  int started = 0;
  ZipPackHooks hooks;
  hooks.entry_started = [&] { ++started; };
  // Cancel reports true once the first entry has started, so the check before the second source
  // stops packing and gone.jpg is never opened.
  hooks.cancelled = [&] { return started == 1; };
  auto cancelled = pack_zip(out() / "fotos.zip", sources, true, hooks);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->end, ZipPackEnd::Cancelled);
  EXPECT_TRUE(folder_names(out()).empty());

  const std::vector<ZipSource> missing = {{"gone.jpg", dir_.path() / "src" / "gone.jpg"},
                                          {"dir.jpg", dir_.path() / "src"}};
  std::vector<std::string> unreadable;
  ZipPackHooks counting;
  counting.unreadable = [&](const ZipSource& source, const std::error_code&) {
    unreadable.push_back(source.name);
  };
  auto none = pack_zip(out() / "fotos.zip", missing, true, counting);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->end, ZipPackEnd::NothingReadable);
  EXPECT_THAT(unreadable, ::testing::ElementsAre("gone.jpg", "dir.jpg"));
  EXPECT_TRUE(folder_names(out()).empty());
}

TEST_F(ZipPack, FilesItDidNotCreateAreNeverTouched) {
  fs::create_directories(out());
  // A foreign part file at the preferred part path must be neither reused nor removed.
  write_file(out() / "fotos.zip.part", "someone else's part file");
  write_file(out() / "taken.zip", "a file the user did not choose");
  const std::vector<ZipSource> sources = {{"a.jpg", photo("a.jpg", "a")}};

  auto packed = pack_zip(out() / "fotos.zip", sources, true, {});
  ASSERT_TRUE(packed.has_value());
  EXPECT_EQ(read_file(out() / "fotos.zip.part"), "someone else's part file");
  EXPECT_THAT(folder_names(out()), ::testing::ElementsAre("fotos.zip", "fotos.zip.part", "taken.zip"));

  // With may_replace false, an existing destination is refused as DestinationTaken.
  auto refused = pack_zip(out() / "taken.zip", sources, false, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().what, ZipPackFailure::What::DestinationTaken);
  EXPECT_EQ(read_file(out() / "taken.zip"), "a file the user did not choose");
  EXPECT_THAT(folder_names(out()), ::testing::ElementsAre("fotos.zip", "fotos.zip.part", "taken.zip"));

  // The exact path the user chose is replaced.
  auto replaced = pack_zip(out() / "taken.zip", sources, true, {});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(read_file(out() / "taken.zip"), "a file the user did not choose");
}

// Past 4 GiB for real: about 4.3 GB of disk and a few minutes, so only on request.
TEST_F(ZipPack, RealArchivePastFourGibibytesWhenAsked) {
  if (std::getenv("LUMIVANE_ZIP64_LARGE") == nullptr) GTEST_SKIP() << "set LUMIVANE_ZIP64_LARGE=1 to run";
  std::vector<ZipSource> sources;
  for (int i = 0; i < 3; ++i) {
    const fs::path path = dir_.path() / "src" / ("big" + std::to_string(i) + ".jpg");
    fs::create_directories(path.parent_path());
    write_file(path, "");
    // Sparse sources take little disk themselves, while their zeros still go into the archive.
    fs::resize_file(path, 1536ull << 20);  // sparse: 1.5 GiB of zeros each
    sources.push_back({path.filename().string(), path});
  }
  sources.push_back({"last.jpg", photo("last.jpg", "after four gibibytes")});
  const fs::path zip = out() / "big.zip";
  auto packed = pack_zip(zip, sources, true, {});
  ASSERT_TRUE(packed.has_value()) << packed.error().kind;
  EXPECT_GT(packed->bytes, 4ull << 30);
  auto tested = run_program({"unzip", "-tq", zip.string()});
  EXPECT_EQ(tested.status, 0) << tested.output;
  auto read = run_program({"/usr/bin/python3", "-c",
                           "import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
                           "print(z.read('last.jpg').decode(), z.infolist()[-1].header_offset)",
                           zip.string()});
  // Each of the three entries is a 38-byte header plus 1610612736 bytes, so last.jpg starts at
  // 4831838322, beyond 0xFFFFFFFF.
  EXPECT_THAT(read.output, ::testing::StartsWith("after four gibibytes 48318"));
}

// Inner halves, run only by the outer tests below inside their own mount namespace.
TEST_F(ZipPack, DISABLED_InnerFullDisk) {
  auto folder = test_support::small_tmpfs();
  // If small_tmpfs gives no folder, the inner test skips.
  if (!folder) GTEST_SKIP();
  // 200000 bytes cannot fit on the 64k tmpfs, so a real ENOSPC arrives during packing.
  const std::vector<ZipSource> sources = {{"a.jpg", photo("a.jpg", std::string(200000, 'a'))}};
  auto packed = pack_zip(*folder / "fotos.zip", sources, true, {});
  ASSERT_FALSE(packed.has_value());
  EXPECT_EQ(packed.error().kind, "no storage space");
  EXPECT_TRUE(folder_names(*folder).empty());
}

TEST_F(ZipPack, DISABLED_InnerReadOnly) {
  auto folder = test_support::small_tmpfs();
  if (!folder) GTEST_SKIP();
  const std::vector<ZipSource> sources = {{"a.jpg", photo("a.jpg", "a")}};
  auto packed = pack_zip(*folder / "fotos.zip", sources, true, {});
  ASSERT_FALSE(packed.has_value());
  // On the read-only mount the failure carries the read-only kind, and no file appears.
  EXPECT_EQ(packed.error().kind, "read-only filesystem or storage medium");
  EXPECT_TRUE(folder_names(*folder).empty());
}

TEST_F(ZipPack, RealFullDiskAndReadOnlyFolderLeaveNothing) {
  struct Case {
    const char* options;
    const char* inner;
  };
  // Each case mounts a tmpfs with the given options and runs one disabled inner test there; the
  // case passes only if that run reports one passed test.
  for (const Case& c : {Case{"size=64k", "ZipPack.DISABLED_InnerFullDisk"},
                        Case{"ro,size=64k", "ZipPack.DISABLED_InnerReadOnly"}}) {
    auto run = test_support::run_on_small_tmpfs(dir_.path() / "mnt", c.options, c.inner);
    if (!run) GTEST_SKIP() << "user namespaces are refused here";
    EXPECT_EQ(run->status, 0) << run->output;
    EXPECT_THAT(run->output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << run->output;
  }
}

}  // namespace
}  // namespace lumivane::delivery
