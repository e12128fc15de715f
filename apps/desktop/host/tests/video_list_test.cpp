/*
 * Tests the video_list command on top of the session fixture, first checking which file names each
 * session gets back and then checking how it refuses bad requests. SetUp adds one catalogue and
 * two sessions that share it. add_indexed inserts one asset row into that catalogue. listed_names
 * calls the command for a session and collects the returned file names.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

using nlohmann::ordered_json;
using testing::kProjectUnavailable;
using testing::SessionFixture;

constexpr const char* kCatalog = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kOtherSession = "aaaaaaaa-0000-4000-8000-000000000002";
constexpr const char* kOldVideo = "11111111-0000-4000-8000-000000000001";
constexpr const char* kRemovedVideo = "11111111-0000-4000-8000-000000000002";
constexpr const char* kNewVideo = "11111111-0000-4000-8000-000000000003";

class VideoList : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    add_catalog(kCatalog);
    add_session(kSession, std::string(kCatalog), std::nullopt);
    add_session(kOtherSession, std::string(kCatalog), std::nullopt);
  }

  // Derives source_path as '/c/' followed by the name and stores a fixed 64-character hash, so
  // only id, name, kind and indexed_at differ between rows.
  void add_indexed(const std::string& id, const std::string& name, const std::string& kind,
                   const std::string& indexed_at) {
    sql("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
        "indexed_at) "
        "VALUES (?1, ?2, '/c/' || ?3, ?3, ?4, 1, ?5, ?6)",
        {id, std::string(kCatalog), name, kind, std::string(64, 'b'), indexed_at});
  }

  std::vector<std::string> listed_names(const char* session) {
    std::vector<std::string> names;
    // A row whose kind is not VIDEO fails the test but is still collected, so the name check that
    // follows reports it too.
    for (const auto& asset : value("video_list", {{"sessionId", session}})) {
      EXPECT_EQ(asset.at("kind"), "VIDEO");
      names.push_back(asset.at("fileName").get<std::string>());
    }
    return names;
  }
};

TEST_F(VideoList, VideosOlderThanTwoThousandPhotosAreStillListedAndRemovalsAreFilteredPerSession) {
  add_indexed(kOldVideo, "old.mp4", "VIDEO", "2026-01-01T00:00:00+00:00");
  add_indexed(kRemovedVideo, "removed.mov", "VIDEO", "2026-01-02T00:00:00+00:00");
  add_indexed(kNewVideo, "b-new.mkv", "VIDEO", "2026-03-01T00:00:00+00:00");
  // Shares its indexed_at with b-new.mkv, so the expected order below tests the tie-break by file
  // name.
  add_indexed("11111111-0000-4000-8000-000000000004", "a-new.mp4", "VIDEO", "2026-03-01T00:00:00+00:00");
  // 2,001 photos (and a sound file) indexed after the oldest video.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)\n"
      "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
      "indexed_at)\n"
      "SELECT printf('22222222-0000-4000-8000-%012d', i), ?1, printf('/c/p%d.jpg', i), printf('p%d.jpg', "
      "i),\n"
      "'IMAGE', 1, ?2, '2026-02-01T00:00:00+00:00' FROM n",
      {std::string(kCatalog), std::string(64, 'c')});
  // A non-video asset that must not appear in any listing.
  add_indexed("33333333-0000-4000-8000-000000000001", "song.mp3", "AUDIO", "2026-02-02T00:00:00+00:00");
  // The removal is recorded only for kSession, so kOtherSession must still list removed.mov.
  sql("INSERT INTO session_removed_assets (session_id, asset_id, removed_at) VALUES (?1, ?2, ?3)",
      {std::string(kSession), std::string(kRemovedVideo), std::string(kStamp)});

  // Expected order is latest indexed_at first, with ties sorted by file name ascending; old.mp4
  // must appear despite the 2,001 later photos.
  EXPECT_EQ(listed_names(kSession), (std::vector<std::string>{"a-new.mp4", "b-new.mkv", "old.mp4"}));
  EXPECT_EQ(listed_names(kOtherSession),
            (std::vector<std::string>{"a-new.mp4", "b-new.mkv", "removed.mov", "old.mp4"}));
}

TEST_F(VideoList, RefusalsAndSessionsWithoutCatalogue) {
  const std::string no_catalog = "aaaaaaaa-0000-4000-8000-000000000003";
  add_session(no_catalog, std::nullopt, std::nullopt);
  // A session without a catalogue gets an empty array rather than a rejection.
  EXPECT_EQ(value("video_list", {{"sessionId", no_catalog}}), ordered_json::array());

  EXPECT_EQ(rejection("video_list", {{"sessionId", "nope"}}),
            R"({"code":"INVALID_INPUT","message":"Ese identificador de proyecto no es válido."})");
  // A well-formed id with no session behind it yields the same rejection as another owner's
  // session.
  EXPECT_EQ(rejection("video_list", {{"sessionId", "aaaaaaaa-0000-4000-8000-00000000ffff"}}),
            kProjectUnavailable);
  // Another owner's session is answered like a missing one.
  sign_in("someone");
  EXPECT_EQ(rejection("video_list", {{"sessionId", kSession}}), kProjectUnavailable);
}

}  // namespace
}  // namespace lumivane::desktop
