/*
 * Exercises edit_get and edit_save, which keep one JSON text of edit parameters per asset in the
 * asset_edits table. SetUp adds a catalog with a video asset, plus a second catalog added with
 * true as its second argument that holds an image. stored() reads the raw params column of the
 * first asset so the exact saved text can be checked.
 */
#include <string>

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

using nlohmann::ordered_json;
using testing::kAssetUnavailable;
using testing::SessionFixture;

constexpr const char* kCatalog = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kArchived = "cccccccc-0000-4000-8000-000000000002";
constexpr const char* kAsset = "11111111-0000-4000-8000-000000000001";
constexpr const char* kArchivedAsset = "11111111-0000-4000-8000-000000000002";

class EditCommands : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    add_catalog(kCatalog);
    add_catalog(kArchived, true);
    add_asset(kAsset, kCatalog, "/c/clip.mp4", "VIDEO");
    add_asset(kArchivedAsset, kArchived, "/c/old.jpg");
  }

  std::string stored() {
    return scalar("SELECT params FROM asset_edits WHERE asset_id = ?1", {std::string(kAsset)});
  }
};

// Saving null deletes, and deleting when nothing is stored still answers null.
TEST_F(EditCommands, StoresAnyJsonTextUpToItsLimitAndDeletesOnNull) {
  EXPECT_EQ(value("edit_get", {{"assetId", kAsset}}), nullptr);
  EXPECT_EQ(value("edit_save", {{"assetId", kAsset}, {"params", nullptr}}), nullptr);  // nothing to delete

  const std::string look = R"({"kind":"video-look","look":{"speed":0.5},"lookId":"lenta"})";
  // The text is kept verbatim, so whitespace survives and any JSON value is accepted, not only
  // objects; each save replaces the single row for the asset.
  EXPECT_EQ(value("edit_save", {{"assetId", kAsset}, {"params", look}}), nullptr);
  EXPECT_EQ(value("edit_get", {{"assetId", kAsset}}), look);
  for (const char* text : {"[]", "42", " {\"a\" : 1} "}) {
    EXPECT_EQ(value("edit_save", {{"assetId", kAsset}, {"params", text}}), nullptr) << text;
    EXPECT_EQ(stored(), text);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_edits"), "1");

  // The limit counts the whole text: 16382 letters plus two quotes is 16384 characters and is
  // accepted. At 16385 characters the save is refused, and the stored value is left as it was.
  const std::string at_limit = "\"" + std::string(16'382, 'a') + "\"";
  EXPECT_EQ(value("edit_save", {{"assetId", kAsset}, {"params", at_limit}}), nullptr);
  const std::string over = "\"" + std::string(16'383, 'a') + "\"";
  EXPECT_EQ(rejection("edit_save", {{"assetId", kAsset}, {"params", over}}),
            R"({"code":"INVALID_INPUT","message":"Ese dato no es válido. Revísalo e inténtalo de nuevo."})");
  EXPECT_EQ(stored(), at_limit);
  // Text that does not parse rejects with LOCAL_RESOURCE and leaves the stored row alone; this
  // covers an open brace, two values in a row and arrays nested 129 deep. Nesting 128 deep is
  // still accepted.
  for (const std::string& broken :
       {std::string("{"), std::string("1 2"), std::string(129, '[') + std::string(129, ']')}) {
    auto answer = call("edit_save", {{"assetId", kAsset}, {"params", broken}});
    ASSERT_TRUE(answer && !answer->resolved);
    EXPECT_EQ(answer->value.at("code"), "LOCAL_RESOURCE") << broken;
    EXPECT_EQ(stored(), at_limit);
  }
  EXPECT_EQ(
      value("edit_save", {{"assetId", kAsset}, {"params", std::string(128, '[') + std::string(128, ']')}}),
      nullptr);

  EXPECT_EQ(value("edit_save", {{"assetId", kAsset}, {"params", nullptr}}), nullptr);
  EXPECT_EQ(value("edit_get", {{"assetId", kAsset}}), nullptr);
}

// An asset of the second catalog answers the same unavailable error as a well-formed id that does
// not exist. An id that is not well-formed is INVALID_INPUT instead, and no call writes a row.
TEST_F(EditCommands, HiddenAndMalformedAssetsAreRefused) {
  EXPECT_EQ(rejection("edit_get", {{"assetId", kArchivedAsset}}), kAssetUnavailable);
  EXPECT_EQ(rejection("edit_save", {{"assetId", kArchivedAsset}, {"params", "1"}}), kAssetUnavailable);
  EXPECT_EQ(rejection("edit_get", {{"assetId", "11111111-0000-4000-8000-0000000000ff"}}), kAssetUnavailable);
  EXPECT_EQ(rejection("edit_get", {{"assetId", "x"}}),
            R"({"code":"INVALID_INPUT","message":"Ese identificador de archivo no es válido."})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_edits"), "0");
}

}  // namespace
}  // namespace lumivane::desktop
