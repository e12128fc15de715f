/*
 * Tests the disk cache behind get_preview. Entries live at <root>/<size>/<first two
 * characters>/<key>.<ext>, and preview_cache_path returns nothing for keys it cannot place; those
 * previews are still produced but never stored. A readable .jpg and .meta pair is answered as
 * found and wins over a .miss word. A malformed entry is replaced by a newly produced preview.
 * Undecodable sources and audio are remembered as miss files, while unreadable files and vanished
 * videos are not. The fixture's photo is a 40x30 grey PNG, so a freshly produced preview is
 * recognized by that size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "lumivane/media/base64.h"
#include "lumivane/media/preview.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

using test_support::read_file;
using test_support::write_file;

// A 64-character lowercase hex key whose folder is "ab".
constexpr const char* kKey = "ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12";

class PreviewCache : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.path() / "photo.png";
    // 40x30 grey: produced previews answer 40x30 DECODED.
    fixtures::write_png(photo_, 40, 30, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(40 * 30, 77));
  }
  std::filesystem::path file(std::string_view ext, std::string_view key = kKey) const {
    // This dereferences the location, so it is only used with keys that preview_cache_path places.
    return *preview_cache_path(root(), key, PreviewSize::Grid, ext);
  }
  std::filesystem::path root() const { return dir_.path() / "previews"; }
  PreviewResult grid(std::string_view key = kKey, core::AssetKind kind = core::AssetKind::Image) const {
    return get_preview(root(), key, photo_, kind, PreviewSize::Grid, std::nullopt);
  }
  // Every file in the cache, relative to its root.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    // A cache that was never created lists as empty instead of making the iterator throw.
    if (!std::filesystem::exists(root())) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), root()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
  std::filesystem::path photo_;
};

TEST_F(PreviewCache, LocationRule) {
  // The size folder name comes from the PreviewSize, and the two-character folder from the key's
  // start.
  EXPECT_EQ(preview_cache_path("/c", kKey, PreviewSize::Loupe, "meta"),
            std::filesystem::path("/c/loupe/ab") / (std::string(kKey) + ".meta"));
  EXPECT_EQ(preview_cache_path("/c", "ABCDEF0123", PreviewSize::Grid, "jpg"),
            std::filesystem::path("/c/grid/AB/ABCDEF0123.jpg"));
  // No location is given for keys of 7 characters or fewer, keys containing non-hex characters,
  // the empty key, or path-like keys. Upper-case hex of 10 characters is accepted.
  for (const char* key : {"abcdef0", "abcdefg1", "abcd-ef01", "", "../../x/y/z"}) {
    EXPECT_FALSE(preview_cache_path("/c", key, PreviewSize::Grid, "jpg")) << key;
  }
}

TEST_F(PreviewCache, EntriesAsFound) {
  const std::string jpg = "not really a jpeg";
  const std::string jpg64 = encode_base64(std::vector<std::uint8_t>(jpg.begin(), jpg.end()));
  const auto cached = PreviewResult::ready(PreviewImage{jpg64, 4000, 3000, PreviewSource::Decoded});
  const auto produced = PreviewResult::ready(PreviewImage{{}, 40, 30, PreviewSource::Decoded});
  struct Case {
    const char* name;
    std::optional<std::string> jpg, meta, miss;
    PreviewResult expected;  // a produced answer is compared by size and source only
    bool rewritten;
  };
  // Meta is read as "width height SOURCE". Blanks around the whole line are allowed and fields
  // after the third are ignored. A double space, a lower-case source word, a negative number, an
  // empty jpg or a missing meta all cause the preview to be produced again.
  const Case cases[] = {
      {"meta is trusted", jpg, "4000 3000 DECODED", {}, cached, false},
      {"blanks around meta", jpg, " 4000 3000 DECODED\r\n", {}, cached, false},
      {"pieces after the third ignored", jpg, "4000 3000 DECODED x y", {}, cached, false},
      {"two spaces", jpg, "4000  3000 DECODED", {}, produced, true},
      {"lower-case source", jpg, "4000 3000 decoded", {}, produced, true},
      {"negative width", jpg, "-4000 3000 DECODED", {}, produced, true},
      {"empty jpg", "", "4000 3000 DECODED", {}, produced, true},
      {"jpg without meta", jpg, {}, {}, produced, true},
      {"miss with line end",
       {},
       {},
       "UNDECODABLE\n",
       PreviewResult::unavailable(PreviewUnavailable::Undecodable),
       false},
      {"unknown miss word", {}, {}, "BROKEN", produced, true},
      {"pair wins over miss", jpg, "4000 3000 DECODED", "NOT_A_STILL", cached, false},
      {"nothing cached", {}, {}, {}, produced, true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty cache, so no case sees another case's files.
    std::filesystem::remove_all(root());
    if (c.jpg) write_file(file("jpg"), *c.jpg);
    if (c.meta) write_file(file("meta"), *c.meta);
    if (c.miss) write_file(file("miss"), *c.miss);
    const PreviewResult result = grid();
    // The produced marker has empty base64, so a real cached answer can never equal it. Produced
    // answers are recognized by the 40x30 size and a nonempty image instead.
    if (c.expected == produced) {
      ASSERT_TRUE(result.is_ready()) << c.name;
      EXPECT_EQ(result.image().width, 40u) << c.name;
      EXPECT_EQ(result.image().height, 30u) << c.name;
      EXPECT_FALSE(result.image().jpeg_base64.empty()) << c.name;
    } else {
      EXPECT_EQ(result, c.expected) << c.name;
    }
    // After a rewrite, meta reads "40 30 DECODED" and the jpg file holds exactly the bytes of the
    // returned base64. The round trip also shows that the returned text is in canonical base64
    // form.
    if (c.rewritten) {
      EXPECT_EQ(read_file(file("meta")), "40 30 DECODED") << c.name;
      EXPECT_EQ(encode_base64(decode_base64(result.image().jpeg_base64)), result.image().jpeg_base64);
      const std::string written = read_file(file("jpg"));
      EXPECT_EQ(encode_base64(std::vector<std::uint8_t>(written.begin(), written.end())),
                result.image().jpeg_base64)
          << c.name;
    } else {
      // Entries answered as found must leave the meta file untouched.
      EXPECT_EQ(read_file(file("meta")), c.meta.value_or("")) << c.name;
    }
  }
}

TEST_F(PreviewCache, WritesLeaveOnlyTheEntryFiles) {
  ASSERT_TRUE(grid().is_ready());
  // An audio asset asked for at loupe size is answered NotAStill and remembered as a miss under
  // loupe.
  EXPECT_TRUE(get_preview(root(), kKey, photo_, core::AssetKind::Audio, PreviewSize::Loupe, std::nullopt) ==
              PreviewResult::unavailable(PreviewUnavailable::NotAStill));
  const std::string two = std::string(kKey).substr(0, 2);
  // Only the three entry files remain, so writes leave no temporary files behind.
  EXPECT_EQ(listing(), (std::vector<std::string>{"grid/" + two + "/" + kKey + ".jpg",
                                                 "grid/" + two + "/" + kKey + ".meta",
                                                 "loupe/" + two + "/" + kKey + ".miss"}));
  EXPECT_EQ(read_file(*preview_cache_path(root(), kKey, PreviewSize::Loupe, "miss")), "NOT_A_STILL");
}

TEST_F(PreviewCache, KeysWithoutALocationAreNeverCached) {
  // Keys without a location still get a preview; it is simply not stored.
  for (const char* key : {"abcdef0", "abcd-ef012", "ghijklmnop"}) {
    EXPECT_TRUE(grid(key).is_ready()) << key;
  }
  EXPECT_TRUE(listing().empty());
  // An upper-case key is cached under its first two characters as they are.
  EXPECT_TRUE(grid("ABCDEF0123").is_ready());
  EXPECT_EQ(listing(), (std::vector<std::string>{"grid/AB/ABCDEF0123.jpg", "grid/AB/ABCDEF0123.meta"}));
}

TEST_F(PreviewCache, AMissingFileIsNotRememberedAndShowsOnceBack) {
  const auto away = dir_.path() / "away.png";
  std::filesystem::rename(photo_, away);
  test_support::LogCapture log("warn");
  // A source that cannot be read is answered Unreadable, nothing is cached, and one warning
  // records the error kind.
  EXPECT_EQ(grid(), PreviewResult::unavailable(PreviewUnavailable::Unreadable));
  EXPECT_TRUE(listing().empty());
  const auto warnings = log.matching("preview source unreadable");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("kind=entity not found"), std::string::npos) << warnings[0];
  std::filesystem::rename(away, photo_);
  // Once the file is back, the same key produces a preview, which shows the failure was not
  // remembered.
  EXPECT_TRUE(grid().is_ready());
}

TEST_F(PreviewCache, AudioAnswersWithoutOpeningTheFileAndIsRemembered) {
  // The path does not exist, yet the answer is NotAStill with a miss written, so the asset kind
  // decides before the file is opened.
  const auto result = get_preview(root(), kKey, dir_.path() / "no such.wav", core::AssetKind::Audio,
                                  PreviewSize::Grid, std::nullopt);
  EXPECT_EQ(result, PreviewResult::unavailable(PreviewUnavailable::NotAStill));
  EXPECT_EQ(read_file(file("miss")), "NOT_A_STILL");
}

TEST_F(PreviewCache, AVideoThatIsGoneLeavesNoMiss) {
  const auto result = get_preview(root(), kKey, dir_.path() / "gone.mp4", core::AssetKind::Video,
                                  PreviewSize::Grid, std::nullopt);
  // A video is likewise not a still, but when its file is gone nothing is written to the cache.
  EXPECT_EQ(result, PreviewResult::unavailable(PreviewUnavailable::NotAStill));
  EXPECT_TRUE(listing().empty());
}

TEST_F(PreviewCache, UndecodableIsRemembered) {
  // GIF bytes under a .jpg name make the source undecodable.
  write_file(dir_.path() / "bad.jpg", "GIF89a");
  const auto bad = get_preview(root(), kKey, dir_.path() / "bad.jpg", core::AssetKind::Image,
                               PreviewSize::Grid, std::nullopt);
  EXPECT_EQ(bad, PreviewResult::unavailable(PreviewUnavailable::Undecodable));
  EXPECT_EQ(read_file(file("miss")), "UNDECODABLE");
  // Later requests answer from the cache, even for a file that would now decode.
  EXPECT_EQ(get_preview(root(), kKey, photo_, core::AssetKind::Image, PreviewSize::Grid, std::nullopt), bad);
}

TEST_F(PreviewCache, AFailedWriteStillAnswers) {
  // A plain file where the cache root should be makes creating the entry's folders fail.
  write_file(root(), "a file where the cache folder should be");
  test_support::LogCapture log("warn");
  const PreviewResult result = grid();
  ASSERT_TRUE(result.is_ready());
  EXPECT_EQ(result.image().width, 40u);
  // The preview is still returned at 40 wide, and exactly one warning names the preview_cache
  // target and an error kind.
  const auto warnings = log.matching("preview cache write failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("lumivane_media::preview_cache"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("kind="), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace lumivane::media
