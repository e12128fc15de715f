/*
 * Tests asset_kind_for_path against a table of paths covering case, hidden names, trailing dots,
 * directory components and bytes that are not UTF-8. It then checks that every listed extension
 * maps to its own kind in both cases, and that stored kind names round-trip exactly. The expected
 * total pins the combined size of the four extension lists.
 */
#include "lumivane/core/asset_kind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lumivane::core {
namespace {

struct PathRow {
  const char* path;
  AssetKind kind;
};

// Each row pairs a path with its expected kind; only the text after the last dot of the last path
// component decides.
const PathRow kPaths[] = {
    {"IMG_0001.JPG", AssetKind::Image},
    {"a.Jpeg", AssetKind::Image},
    {"scan.TIFF", AssetKind::Image},
    {"/cards/day1/my.photo.jpg", AssetKind::Image},
    {"portrait.heic", AssetKind::Image},
    {"DSC_0001.NEF", AssetKind::RawImage},
    {"photo.CR3", AssetKind::RawImage},
    {"x.dng", AssetKind::RawImage},
    {"take.BRAW", AssetKind::Video},
    {"A001.R3D", AssetKind::Video},
    {"clip.m2ts", AssetKind::Video},
    {"clip.3GP", AssetKind::Video},
    {"voice.FLAC", AssetKind::Audio},
    {"song.ogg", AssetKind::Unknown},
    {"clip.mp4.part", AssetKind::Unknown},
    {"notes.txt", AssetKind::Unknown},
    {"README", AssetKind::Unknown},
    {".jpg", AssetKind::Unknown},  // a hidden name, not an extension
    {"/cards/.jpg", AssetKind::Unknown},
    {".hidden.jpg", AssetKind::Image},  // hidden, but its extension still counts
    {"photo.", AssetKind::Unknown},
    {"..", AssetKind::Unknown},
    {"/a/b.jpg/..", AssetKind::Unknown},
    {"jpg", AssetKind::Unknown},
    {"/cards.jpg/file", AssetKind::Unknown},  // only the last component counts
    {"x.jp", AssetKind::Unknown},
    {"x.jpegs", AssetKind::Unknown},
    {"x.J\xC3\x8FG", AssetKind::Unknown},  // a non-ASCII capital is not lower-cased
    {"x.\xFF\xFEpg", AssetKind::Unknown},  // not UTF-8
    {"", AssetKind::Unknown},
};

// Parameterised over kPaths, so each row passes or fails on its own.
class AssetKindPathTest : public ::testing::TestWithParam<PathRow> {};

TEST_P(AssetKindPathTest, DecidesByTheLastExtension) {
  EXPECT_EQ(asset_kind_for_path(GetParam().path), GetParam().kind) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetKindPathTest, ::testing::ValuesIn(kPaths));

// Every listed extension, as written and in capitals, lands in its own kind and in no other list.
TEST(AssetKind, EveryListedExtensionMapsToItsKind) {
  std::set<std::string_view> all;
  const auto check = [&](const auto& list, AssetKind kind) {
    for (std::string_view ext : list) {
      EXPECT_TRUE(all.insert(ext).second) << "listed twice: " << ext;
      // Every listed extension has three or four characters.
      EXPECT_TRUE(ext.size() == 3 || ext.size() == 4) << ext;
      std::string upper(ext);
      // The upper-case copy checks that matching ignores ASCII case.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(asset_kind_for_path("file." + std::string(ext)), kind) << ext;
      EXPECT_EQ(asset_kind_for_path("FILE." + upper), kind) << upper;
    }
  };
  check(kImageExtensions, AssetKind::Image);
  check(kRawImageExtensions, AssetKind::RawImage);
  check(kVideoExtensions, AssetKind::Video);
  check(kAudioExtensions, AssetKind::Audio);
  // 39 is the combined count of the four lists, so adding or removing an extension means changing
  // it.
  EXPECT_EQ(all.size(), 39u);
}

TEST(AssetKind, StoredNamesReadBack) {
  const std::pair<AssetKind, const char*> names[] = {{AssetKind::Image, "IMAGE"},
                                                     {AssetKind::RawImage, "RAW_IMAGE"},
                                                     {AssetKind::Video, "VIDEO"},
                                                     {AssetKind::Audio, "AUDIO"},
                                                     {AssetKind::Unknown, "UNKNOWN"}};
  for (const auto& [kind, name] : names) {
    EXPECT_EQ(asset_kind_name(kind), name);
    EXPECT_EQ(parse_asset_kind(asset_kind_name(kind)), kind);
  }
  // Parsing is exact: other casing, other separators, trailing spaces and empty text all read as
  // Unknown.
  for (const char* other : {"image", "Raw_Image", "", "RAW-IMAGE", "VIDEO "}) {
    EXPECT_EQ(parse_asset_kind(other), AssetKind::Unknown) << other;
  }
  // A raw image counts as a still kind; video does not.
  EXPECT_TRUE(is_still_kind(AssetKind::RawImage));
  EXPECT_FALSE(is_still_kind(AssetKind::Video));
}

}  // namespace
}  // namespace lumivane::core
