/*
 * Exercises the asset_preview and preview_cache_prune commands against two catalogues: mine, and
 * theirs, which a session owned by "someone" uses. Each catalogue holds an asset pointing at the
 * same 640x480 JPEG under a different content hash. Previews are cached under the previews folder
 * by size and hash and answered as base64 JPEG with their dimensions. The tests cover refusals
 * before and at the lookup, answers after the source file is gone, that the catalog lock is free
 * while a preview is made, and which cached files a prune keeps.
 */
#include <atomic>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/preview_commands.h"
#include "lumivane/media/base64.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/preview.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::write_json;
using nlohmann::ordered_json;
using testing::Answer;
using testing::PendingCall;
using testing::StateFixture;

constexpr const char* kMine = "11111111-1111-4111-8111-111111111111";
constexpr const char* kTheirs = "22222222-2222-4222-8222-222222222222";
constexpr const char* kPhoto = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr const char* kTheirPhoto = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr const char* kUnknown = "bbbbbbbb-0000-4000-8000-000000000009";
// 64 characters; cached() takes the first two as the cache sub-folder, so "ab" and "cd" land in
// different folders.
const std::string kPhotoHash = "ab" + std::string(62, '1');
const std::string kTheirHash = "cd" + std::string(62, '2');

// The same answer for an unknown id and for an asset of another owner's catalogue, so the two
// cannot be told apart.
const std::string kNotAvailable = R"({"code":"INVALID_INPUT","message":"Ese archivo no está disponible."})";
// Answered by every command that needs the catalog once poison_catalog_lock has run.
const std::string kPoisoned = R"({"code":"INTERNAL","message":"the catalog lock is poisoned"})";

class PreviewCommands : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    photo_ = dir_.path() / "fotos" / "IMG_0001.JPG";
    write_photo(photo_, 640, 480);
    sql("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'mine', '/p/mine', ?2)", kMine);
    sql("INSERT INTO catalogs (id, name, root_path, created_at) VALUES (?1, 'theirs', '/p/theirs', ?2)",
        kTheirs);
    // This session ties kTheirs to owner "someone". With nobody signed in, kTheirs' assets are
    // refused; signing in as "someone" opens them, as the prune test does.
    sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, owner_id) VALUES ('aaaaaaaa-0000-4000-8000-000000000002', ?1, 's', 'DRAFT', ?2, ?2, "
        "'1', "
        "'0.1.1', 'someone')",
        kTheirs);
    add_asset(kPhoto, kMine, photo_.string(), kPhotoHash);
    add_asset(kTheirPhoto, kTheirs, photo_.string(), kTheirHash);
  }

  // Fills three bytes per pixel with i % 251 and writes a quality-90 JPEG. An ASSERT here returns
  // only from this helper, not from SetUp.
  static void write_photo(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    media::DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<std::uint8_t>(i % 251);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(media::encode_jpeg(jpeg, 90, image));
    test_support::write_file(path, std::string(jpeg.begin(), jpeg.end()));
  }

  void add_asset(const std::string& id, const std::string& catalog, const std::string& path,
                 const std::string& hash) {
    // The stored byte_size of 10 is not the file's real size.
    sql("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
        "indexed_at) VALUES (?1, ?2, ?3, 'IMG_0001.JPG', 'IMAGE', 10, ?4, ?5)",
        id, catalog, path, hash);
  }

  // A missing answer fails the test and yields a default Answer, so callers can read its fields
  // without checking.
  Answer preview(const std::string& asset_id, const std::string& size) {
    auto answer = call("asset_preview", {{"assetId", asset_id}, {"size", size}});
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Answer{});
  }

  // Returns the error body as JSON text, so tests compare exact strings; the size defaults to
  // GRID.
  std::string rejection(const std::string& asset_id, const std::string& size = "GRID") {
    const Answer answer = preview(asset_id, size);
    EXPECT_FALSE(answer.resolved) << write_json(answer.value);
    return write_json(answer.value);
  }

  // Throwing while the lock guard is held poisons the mutex, and later catalog calls answer
  // kPoisoned.
  void poison_catalog_lock() {
    EXPECT_THROW(
        {
          auto connection = state_->catalog->lock();
          throw std::runtime_error("midway");
        },
        std::runtime_error);
  }

  // Mirrors the cache layout <previews>/<size>/<first two hash chars>/<hash>.<ext>, for example
  // grid/ab/ab1…1.jpg. Sizes are lower case here, while the command takes GRID and LOUPE.
  fs::path cached(const std::string& size, const std::string& hash, const std::string& ext) const {
    return *state_->previews / size / hash.substr(0, 2) / (hash + "." + ext);
  }

  fs::path photo_;
};

TEST_F(PreviewCommands, ReadyAnswerIsTheCachedJpegInBase64) {
  const Answer grid = preview(kPhoto, "GRID");
  ASSERT_TRUE(grid.resolved) << write_json(grid.value);
  const std::string jpeg = test_support::read_file(cached("grid", kPhotoHash, "jpg"));
  ASSERT_FALSE(jpeg.empty());
  const std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
  // GRID of the 640x480 source is answered at 320x240, made by decoding the source.
  EXPECT_EQ(write_json(grid.value), R"({"state":"READY","value":{"jpegBase64":")" +
                                        media::encode_base64(bytes) +
                                        R"(","width":320,"height":240,"source":"DECODED"}})");

  const Answer loupe = preview(kPhoto, "LOUPE");
  ASSERT_TRUE(loupe.resolved);
  // LOUPE is capped at the source's size, so the width stays 640.
  EXPECT_EQ(loupe.value["value"]["width"], 640) << "never enlarged";

  // The file goes away: the cached size still answers from the cache, the other cannot be made.
  fs::remove(cached("grid", kPhotoHash, "jpg"));
  // Both the jpg and its meta go, so GRID has nothing cached to answer from.
  fs::remove(cached("grid", kPhotoHash, "meta"));
  fs::remove(photo_);
  // LOUPE was cached by the call above, so it answers the same without the source.
  EXPECT_EQ(write_json(preview(kPhoto, "LOUPE").value), write_json(loupe.value));
  const Answer gone = preview(kPhoto, "GRID");
  EXPECT_TRUE(gone.resolved);
  // A missing source is still a resolved answer, with state UNAVAILABLE rather than a refusal.
  EXPECT_EQ(write_json(gone.value), R"({"state":"UNAVAILABLE","value":"UNREADABLE"})");
}

TEST_F(PreviewCommands, RefusalsBeforeAndAtTheLookup) {
  // A malformed id is refused before any lookup, with its own message.
  EXPECT_EQ(rejection("not-a-uuid"),
            R"({"code":"INVALID_INPUT","message":"Ese identificador de archivo no es válido."})");
  EXPECT_EQ(rejection(kUnknown), kNotAvailable);
  EXPECT_EQ(rejection(kTheirPhoto), kNotAvailable) << "a catalogue another owner uses";

  // The size is checked by the command layer before anything else, with its own plain text.
  struct Case {
    ordered_json size;
    std::string text;
  };
  // Size is an enum: case matters, empty text is an unknown variant, and a number is a type error.
  const Case cases[] = {
      {"grid",
       "invalid args `size` for command `asset_preview`: unknown variant `grid`, expected `GRID` or "
       "`LOUPE`"},
      {"", "invalid args `size` for command `asset_preview`: unknown variant ``, expected `GRID` or `LOUPE`"},
      {3,
       "invalid args `size` for command `asset_preview`: invalid type: integer `3`, expected enum "
       "PreviewSize"},
  };
  for (const Case& c : cases) {
    // The invalid assetId is on purpose: the size error is still the answer, which shows size is
    // read first.
    const auto answer = call("asset_preview", {{"assetId", "not-a-uuid"}, {"size", c.size}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->value, c.text);
  }

  // Poisoned only now, so the checks above saw a working lock.
  poison_catalog_lock();
  EXPECT_EQ(rejection(kPhoto, "LOUPE"), kPoisoned);
  EXPECT_EQ(write_json(call("preview_cache_prune")->value), kPoisoned);
}

// Records whether the catalog lock was free while the preview was being made.
std::atomic<core::PoisonMutex<catalog::CatalogConnection>*> g_catalog_lock{nullptr};
// -1 until lock_probe runs, then 1 if try_lock could take the catalog lock and 0 if not.
std::atomic<int> g_lock_free_during_preview{-1};

// Has the preview builder's signature, as asset_preview_with takes it: it records whether the
// catalog lock is free at that moment, then makes the preview normally.
media::PreviewResult lock_probe(const fs::path& root, std::string_view key, const fs::path& source,
                                core::AssetKind kind, media::PreviewSize size,
                                std::optional<std::uint16_t> orientation) {
  // The guard try_lock returns is a temporary, so the lock is free again before get_preview runs.
  g_lock_free_during_preview = g_catalog_lock.load()->try_lock().has_value() ? 1 : 0;
  return media::get_preview(root, key, source, kind, size, orientation);
}

TEST_F(PreviewCommands, ThePreviewIsMadeOutsideTheCatalogLock) {
  g_catalog_lock = state_->catalog.get();
  PendingCall pending;
  spawn(asset_preview_with(state_, pending.make("asset_preview", {{"assetId", kPhoto}, {"size", "GRID"}}),
                           &lock_probe),
        [] {});
  // Waits up to ten seconds for the answer before the globals are read.
  ASSERT_TRUE(pending.ready_within(std::chrono::seconds(10)));
  EXPECT_TRUE(pending.answer.get().resolved);
  EXPECT_EQ(g_lock_free_during_preview.load(), 1);
}

TEST_F(PreviewCommands, PruneKeepsEveryCataloguedContent) {
  ASSERT_TRUE(preview(kPhoto, "GRID").resolved);
  {
    // Signed in as "someone", the owner of the kTheirs session, so the LOUPE preview of
    // kTheirPhoto goes through.
    auto session = state_->session->write();
    **session = AuthSession{{}, {}, AuthUser{"someone", {}, {}, {}}, {}};
  }
  ASSERT_TRUE(preview(kTheirPhoto, "LOUPE").resolved);
  {
    // Signed out again, so the prune below runs with no user.
    auto session = state_->session->write();
    **session = std::nullopt;
  }
  // Nothing refers to the first content any more; the other owner's content is still catalogued.
  sql("UPDATE assets SET content_hash = 'ef' || substr(content_hash, 3) WHERE id = ?1 AND ?2 != ''", kPhoto);
  ASSERT_TRUE(fs::exists(cached("grid", kPhotoHash, "jpg")));

  const Answer pruned = *call("preview_cache_prune");
  ASSERT_TRUE(pruned.resolved) << write_json(pruned.value);
  EXPECT_FALSE(fs::exists(cached("grid", kPhotoHash, "jpg")));
  EXPECT_FALSE(fs::exists(cached("grid", kPhotoHash, "meta")));
  EXPECT_TRUE(fs::exists(cached("loupe", kTheirHash, "jpg")));
  // The answer equals the size of what remains: only the loupe jpg and meta of kTheirHash.
  EXPECT_EQ(pruned.value.get<std::uint64_t>(), fs::file_size(cached("loupe", kTheirHash, "jpg")) +
                                                   fs::file_size(cached("loupe", kTheirHash, "meta")));

  // With no cache folder at all, prune still resolves and answers 0.
  fs::remove_all(*state_->previews);
  EXPECT_EQ(write_json(call("preview_cache_prune")->value), "0");
}

}  // namespace
}  // namespace lumivane::desktop
