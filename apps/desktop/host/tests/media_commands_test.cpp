/*
 * Tests the media commands against a real catalogue: ingest with probing, video_probe answers and
 * refusals, an ffprobe that never exits, and media_toolchain_status. Tests that need real tools
 * swap the state's toolchain for the one found on the machine and are skipped when FFmpeg is
 * missing. Others install a hand-built toolchain. Files are first catalogued with
 * catalog_index_folder, then looked up by file name to get the asset ids the commands take.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/media/media_probe.h"
#include "lumivane/media/toolchain.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::write_executable;
using test_support::write_file;
using testing::StateFixture;
using testing::TempDir;

// Error JSON a command answers with when it uses the code's default message.
ordered_json default_error(core::IpcErrorCode code) {
  return core::ipc_error_to_json(core::command_error_default(code));
}

// Error JSON for a code with a specific message.
ordered_json error_of(core::IpcErrorCode code, const std::string& message) {
  return core::ipc_error_to_json(core::command_error(code, message));
}

class MediaCommands : public StateFixture {
 protected:
  // The state's toolchain as the machine offers it (the fixture's own environment has no PATH).
  void use_installed_tools() {
    auto tools = media::resolve_tool();
    if (!tools.ffmpeg || !tools.ffprobe) GTEST_SKIP() << "FFmpeg is not installed";
    // Stored as a shared const toolchain, so later commands and make_clip use these tool paths.
    state_->toolchain = std::make_shared<const media::Toolchain>(std::move(tools));
  }

  // Runs ffmpeg through the shell with its path and the output path in single quotes and stdin
  // from /dev/null, so it never waits for input; -y overwrites an existing output.
  void make_clip(const std::string& args, const fs::path& out) {
    const std::string command = "'" + state_->toolchain->ffmpeg->string() + "' -v error -y " + args + " '" +
                                out.string() + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // file name -> asset id of every catalogued file.
  std::map<std::string, std::string> asset_ids() {
    std::map<std::string, std::string> out;
    auto connection = state_->catalog->lock();
    auto rows =
        (*connection)
            ->query_all(
                "SELECT file_name, id FROM assets",
                [](const catalog::SqliteRow& row) -> catalog::SqlResult<std::pair<std::string, std::string>> {
                  // Both columns are read before checking, and whichever error comes first is
                  // passed on as the row's result.
                  auto name = row.text(0);
                  auto id = row.text(1);
                  if (!name) return tl::make_unexpected(std::move(name.error()));
                  if (!id) return tl::make_unexpected(std::move(id.error()));
                  return std::pair(*name, *id);
                });
    EXPECT_TRUE(rows.has_value());
    if (rows) out.insert(rows->begin(), rows->end());
    return out;
  }

  // Raw metadata text of one asset: nullopt when the column is NULL or the query fails.
  std::optional<std::string> stored_metadata(const std::string& id) {
    auto connection = state_->catalog->lock();
    auto value = (*connection)
                     ->query_one(
                         "SELECT metadata FROM assets WHERE id = ?1",
                         [](const catalog::SqliteRow& row) { return row.optional_text(0); }, id);
    return value ? *value : std::nullopt;
  }

  // Calls video_probe and checks it resolved or was refused as expected, returning the answer
  // value either way.
  ordered_json probe(const std::string& id, bool expect_resolved) {
    auto answer = call("video_probe", {{"assetId", id}});
    EXPECT_TRUE(answer && answer->resolved == expect_resolved)
        << (answer ? answer->value.dump() : "no answer");
    return answer ? answer->value : ordered_json();
  }

  TempDir media_;
};

TEST_F(MediaCommands, IngestStoresWhatFfprobeReportsAndVideoProbeAnswersTheSame) {
  use_installed_tools();
  // lavfi sources make a one-second 320x240, 25 fps picture and a 440 Hz tone without any input
  // files.
  const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ";
  const std::string tone = "-f lavfi -i sine=frequency=440:duration=1 ";
  make_clip(video + tone + "-shortest -c:v libx264 -pix_fmt yuv420p -c:a aac", media_.path() / "clip.mp4");
  // Three inputs mapped into one .mov give one video stream and two audio streams.
  make_clip(video + tone + tone + "-map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac",
            media_.path() / "two-audio.mov");
  make_clip(tone + "-c:a aac", media_.path() / "tone.m4a");
  // The photo is catalogued so video_probe can be asked about a non-video asset.
  write_file(media_.path() / "photo.jpg", std::string("\xFF\xD8", 2) + std::string(20, 'x'));

  auto report = call("catalog_index_folder", {{"path", media_.path().string()}, {"probeMetadata", true}});
  ASSERT_TRUE(report && report->resolved) << (report ? report->value.dump() : "");

  const auto ids = asset_ids();
  // Stored metadata must equal a direct inspection of each file. video_probe is compared only for
  // the two video files, since tone.m4a holds audio alone.
  for (const char* name : {"clip.mp4", "two-audio.mov", "tone.m4a"}) {
    const auto direct = media::inspect_media(*state_->toolchain, media_.path() / name);
    ASSERT_TRUE(direct) << direct.error().display();
    EXPECT_EQ(core::deserialize_media_metadata(stored_metadata(ids.at(name))), *direct) << name;
    if (std::string(name) != "tone.m4a") {
      EXPECT_EQ(probe(ids.at(name), true), core::media_metadata_to_json(*direct)) << name;
    }
  }

  EXPECT_EQ(probe(ids.at("photo.jpg"), false),
            error_of(core::IpcErrorCode::InvalidInput, "Ese archivo no es un video."));
  EXPECT_EQ(probe(core::identifier_text(core::new_identifier()), false),
            error_of(core::IpcErrorCode::InvalidInput, "Ese video no está disponible."));
  EXPECT_EQ(probe("not-an-id", false),
            error_of(core::IpcErrorCode::InvalidInput, "Ese identificador de archivo no es válido."));

  // After the file is moved, probing its catalogued id fails with the default INVALID_INPUT text.
  fs::rename(media_.path() / "clip.mp4", media_.path() / "moved.mp4");
  EXPECT_EQ(probe(ids.at("clip.mp4"), false), default_error(core::IpcErrorCode::InvalidInput));
}

TEST_F(MediaCommands, AHungFfprobeAnswersMediaToolchainAndIsKilled) {
  write_file(media_.path() / "clip.mp4", "movie");
  ASSERT_TRUE(call("catalog_index_folder", {{"path", media_.path().string()}, {"probeMetadata", false}}));
  TempDir tools;
  const fs::path pid_file = tools.path() / "pid";
  // The fake ffprobe writes its pid, then execs sleep, so that same pid is the process the timeout
  // must end.
  write_executable(tools.path() / "ffprobe",
                   "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  media::Toolchain hung;
  hung.ffprobe = tools.path() / "ffprobe";
  // A one-second timeout makes the hung probe give up quickly.
  hung.timeout = std::chrono::seconds(1);
  state_->toolchain = std::make_shared<const media::Toolchain>(hung);

  EXPECT_EQ(probe(asset_ids().at("clip.mp4"), false), default_error(core::IpcErrorCode::MediaToolchain));
  const int pid = std::stoi(test_support::read_file(pid_file));
  // kill with signal 0 sends nothing and succeeds only while the process exists, so a nonzero
  // result shows the timed-out ffprobe was ended.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(MediaCommands, ToolchainStatusDescribesTheStoredTools) {
  auto none = call("media_toolchain_status");
  ASSERT_TRUE(none && none->resolved);
  // With no tools stored, the status lists both tools as unavailable with null path and version,
  // and ready is false.
  EXPECT_EQ(
      none->value.dump(),
      R"({"provider":"system-ffmpeg","ffmpeg":{"name":"ffmpeg","path":null,"version":null,"available":false},)"
      R"("ffprobe":{"name":"ffprobe","path":null,"version":null,"available":false},"ready":false})");

  use_installed_tools();
  auto found = call("media_toolchain_status");
  ASSERT_TRUE(found && found->resolved);
  // With installed tools the status reports ready, and the ffmpeg version text is taken from the
  // tool itself.
  EXPECT_EQ(found->value["ready"], true);
  EXPECT_TRUE(found->value["ffmpeg"]["version"].get<std::string>().starts_with("ffmpeg version"));
}

}  // namespace
}  // namespace lumivane::desktop
