#include <gtest/gtest.h>

#include "lumivane/media/preview.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::media {
namespace {

// While raw files are not read, their answer must not outlive the placeholder reader in the cache.
TEST(RawPreviewPlaceholder, AnswersNoEmbeddedPreviewWithoutAMiss) {
  test_support::TempDir dir;
  const std::string key = "0123456789abcdef";
  const auto result =
      get_preview(dir.path(), key, dir.path() / "x.cr2", core::AssetKind::RawImage, PreviewSize::Grid, 1);
  EXPECT_EQ(result, PreviewResult::unavailable(PreviewUnavailable::NoEmbeddedPreview));
  EXPECT_FALSE(std::filesystem::exists(*preview_cache_path(dir.path(), key, PreviewSize::Grid, "miss")));
}

}  // namespace
}  // namespace lumivane::media
