// The page's open dialogs offer the extensions listed in its media-format module. Those lists must name
// exactly the extensions that the back end catalogues as stills and as videos, or the dialogs would offer
// files that ingest skips (or hide files it would take). This test reads the page's source and compares.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/core/asset_kind.h"

#ifndef LUMIVANE_PAGE_SOURCE_DIR
#error "LUMIVANE_PAGE_SOURCE_DIR must name the page's src folder"
#endif

namespace lumivane::core {
namespace {

constexpr const char* kMediaFormatsFile = LUMIVANE_PAGE_SOURCE_DIR "/lib/mediaFormats.ts";

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The quoted texts of `export const NAME = [ ... ]`, with `found` false when the declaration is missing. The
// lists hold plain quoted literals only, so no real tokenizer is needed.
struct ParsedList {
  bool found = false;
  std::vector<std::string> items;
};

ParsedList parse_string_array(const std::string& source, std::string_view name) {
  ParsedList out;
  const std::string declaration = "export const " + std::string(name) + " =";
  const auto at = source.find(declaration);
  if (at == std::string::npos) return out;
  const auto open = source.find('[', at + declaration.size());
  if (open == std::string::npos) return out;
  const auto close = source.find(']', open);
  if (close == std::string::npos) return out;
  out.found = true;
  const std::string_view body(source.data() + open + 1, close - open - 1);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char quote = body[i];
    if (quote != '"' && quote != '\'') continue;
    const auto end = body.find(quote, i + 1);
    if (end == std::string_view::npos) break;
    out.items.emplace_back(body.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

template <std::size_t... N>
std::set<std::string> table_set(const std::array<std::string_view, N>&... tables) {
  std::set<std::string> out;
  (out.insert(tables.begin(), tables.end()), ...);
  return out;
}

class PageExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = read_file(kMediaFormatsFile);
    ASSERT_FALSE(source_.empty()) << "cannot read " << kMediaFormatsFile;
  }
  std::string source_;
};

TEST_F(PageExtensions, PhotoListIsExactlyTheStillKinds) {
  const auto photo = parse_string_array(source_, "PHOTO_EXT");
  ASSERT_TRUE(photo.found) << "PHOTO_EXT not found in " << kMediaFormatsFile;
  const std::set<std::string> page(photo.items.begin(), photo.items.end());
  EXPECT_EQ(page.size(), photo.items.size()) << "PHOTO_EXT repeats an extension";
  EXPECT_EQ(page, table_set(kImageExtensions, kRawImageExtensions));
  for (const auto& ext : photo.items) {
    EXPECT_TRUE(is_still_kind(asset_kind_for_path("IMG_0001." + ext))) << ext;
  }
}

TEST_F(PageExtensions, VideoListIsExactlyTheVideoKind) {
  const auto video = parse_string_array(source_, "VIDEO_EXT");
  ASSERT_TRUE(video.found) << "VIDEO_EXT not found in " << kMediaFormatsFile;
  const std::set<std::string> page(video.items.begin(), video.items.end());
  EXPECT_EQ(page.size(), video.items.size()) << "VIDEO_EXT repeats an extension";
  EXPECT_EQ(page, table_set(kVideoExtensions));
  for (const auto& ext : video.items) {
    EXPECT_EQ(asset_kind_for_path("A001." + ext), AssetKind::Video) << ext;
  }
}

TEST(PageExtensionParser, ReadsQuotedItemsAcrossLinesAndReportsAMissingList) {
  const std::string source =
      "export const OTHER = [\"x\"];\n"
      "export const PHOTO_EXT = [\n  \"jpg\",\n  'cr3',\n] as const;\n";
  const auto photo = parse_string_array(source, "PHOTO_EXT");
  ASSERT_TRUE(photo.found);
  EXPECT_EQ(photo.items, (std::vector<std::string>{"jpg", "cr3"}));
  EXPECT_FALSE(parse_string_array(source, "VIDEO_EXT").found);
}

}  // namespace
}  // namespace lumivane::core
