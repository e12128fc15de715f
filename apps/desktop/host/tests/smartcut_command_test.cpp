#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/desktop/progress.h"
#include "lumivane/media/toolchain.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/generated_media.h"
#include "lumivane/test_support/process_group.h"
#include "lumivane/test_support/temp_dir.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test_support::TempDir;
using test_support::write_executable;
using test_support::write_file;
using testing::PendingCall;
using testing::SessionFixture;

// The refusal text for any path that is not an absolute path to an existing regular video file.
const std::string kChooseVideo = "Elige un archivo de video (MP4, MOV, MKV, AVI, M4V, MTS, WebM o MXF).";

// What FFprobe reports for a one-minute silent video.
constexpr std::string_view kProbeReport =
    R"({"streams":[{"codec_type":"video","codec_name":"h264","width":160,"height":120,)"
    R"("r_frame_rate":"10/1","pix_fmt":"yuv420p"}],"format":{"format_name":"mov,mp4","duration":"60.0"}})";

// Builds the JSON that a rejected command carries for an invalid-input error with this message, so
// whole answers can be compared.
ordered_json refusal(std::string_view message) {
  return core::ipc_error_to_json(core::command_error(core::IpcErrorCode::InvalidInput, message));
}

// Reads the shared counters directly: permille divided by 10 gives percent, capped at 100. For
// example, 1234 permille gives 123, which is capped to 100.
ordered_json progress_now() {
  return ordered_json{{"running", smartcut_progress().running.load()},
                      {"percent", std::min<std::uint32_t>(smartcut_progress().permille.load() / 10, 100)}};
}

class SmartcutCommand : public SessionFixture {
 protected:
  // Stand-ins for FFprobe and FFmpeg: FFprobe answers `kProbeReport` after `probe_delay`; FFmpeg runs
  // `ffmpeg_body` after writing its process group id to "group" and touching "ffmpeg-started".
  void use_stand_ins(const std::string& ffmpeg_body, const std::string& probe_delay = "0") {
    const fs::path ffprobe = tools_.path() / "ffprobe";
    const fs::path ffmpeg = tools_.path() / "ffmpeg";
    const std::string marks = tools_.path().string();
    // With the argument -version each script prints a version line and exits before touching any
    // mark, so the marks appear only for real runs.
    write_executable(ffprobe,
                     "#!/bin/sh\n[ \"$1\" = -version ] && { echo 'ffprobe version 5'; exit 0; }\n"
                     "touch '" +
                         marks + "/probe-started'\nsleep " + probe_delay + "\necho '" +
                         std::string(kProbeReport) + "'\n");
    // $$ is the script's own pid; the test later reads it back as the process group id, so the
    // script has to lead its own group.
    write_executable(ffmpeg,
                     "#!/bin/sh\n[ \"$1\" = -version ] && { echo 'ffmpeg version 5'; exit 0; }\n"
                     "echo $$ > '" +
                         marks + "/group'\ntouch '" + marks + "/ffmpeg-started'\n" + ffmpeg_body + "\n");
    // This replaces the state's toolchain, so every command dispatched afterwards runs these
    // scripts.
    state_->toolchain = std::make_shared<const media::Toolchain>(media::Toolchain{ffmpeg, ffprobe});
  }

  // Uses the FFmpeg and FFprobe found on the system and returns false when either is missing, so
  // the caller can skip.
  bool installed_tools() {
    auto tools = media::resolve_tool();
    if (!tools.ffmpeg || !tools.ffprobe) return false;
    state_->toolchain = std::make_shared<const media::Toolchain>(std::move(tools));
    return true;
  }

  // Polls every 5 ms until the mark exists or the limit has passed.
  bool wait_for(const fs::path& mark, std::chrono::milliseconds limit = 10s) {
    for (auto waited = 0ms; waited < limit; waited += 5ms) {
      if (fs::exists(mark)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Dispatches without waiting; the PendingCall receives the answer later, so a test can issue
  // other calls while this one runs.
  PendingCall start(const std::string& name, ordered_json args) {
    PendingCall pending;
    EXPECT_TRUE(dispatch_command(*state_, pending.make(name, std::move(args))));
    return pending;
  }

  fs::path video(const std::string& name) {
    const fs::path path = media_.path() / name;
    write_file(path, "not really a video");
    return path;
  }

  TempDir tools_;
  TempDir media_;
};

TEST_F(SmartcutCommand, WhatIsNotAnAbsolutePathToAVideoFileIsRefusedAtOnce) {
  use_stand_ins("exit 0");
  video("notas.txt");
  fs::create_directory(media_.path() / "carpeta.mp4");
  // A named pipe with a video extension: opening it for reading would block until a writer
  // appears, so it has to be refused without being opened.
  ASSERT_EQ(::mkfifo((media_.path() / "x.mp4").c_str(), 0600), 0);
  video("clip.mp4");
  // Each path fails a different check: wrong extension, a directory, a FIFO, a missing file, a
  // relative name, an empty string, and no extension.
  const std::vector<std::string> refused = {(media_.path() / "notas.txt").string(),
                                            (media_.path() / "carpeta.mp4").string(),
                                            (media_.path() / "x.mp4").string(),
                                            (media_.path() / "falta.mp4").string(),
                                            "clip.mp4",
                                            "",
                                            (media_.path() / "clip").string()};
  // The relative path would name an existing file when read against the working folder.
  const fs::path before = fs::current_path();
  // Moving the working folder to media_ makes the bare name clip.mp4 resolve to a real file; it is
  // restored after the loop.
  fs::current_path(media_.path());
  for (const auto& path : refused) {
    const auto started = std::chrono::steady_clock::now();
    const auto answer = call("smartcut_analyse", {{"path", path}, {"targetSeconds", 60}});
    ASSERT_TRUE(answer) << path;
    EXPECT_FALSE(answer->resolved) << path;
    EXPECT_EQ(answer->value, refusal(kChooseVideo)) << path;
    // Each refusal comes in under 2 s, so no tool was run or waited on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << path;
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(tools_.path() / "probe-started"));
  EXPECT_FALSE(fs::exists(tools_.path() / "ffmpeg-started"));
  EXPECT_EQ(progress_now()["running"], false);
  EXPECT_TRUE(host_.allowed_media().empty());

  // A mistyped target is the command layer's refusal.
  const auto fractional =
      call("smartcut_analyse", {{"path", (media_.path() / "clip.mp4").string()}, {"targetSeconds", 1.5}});
  ASSERT_TRUE(fractional);
  EXPECT_FALSE(fractional->resolved);
  // A fractional target fails argument decoding, so the answer is a plain string rather than the
  // error object.
  EXPECT_TRUE(fractional->value.is_string());
}

TEST_F(SmartcutCommand, ASecondCallIsRefusedAndACancelStopsASilentFfmpegWithItsGroup) {
  // The body leaves one background sleeper and one foreground sleeper, so stopping only the
  // script's pid would leave a process alive in its group.
  use_stand_ins("sleep 30 & sleep 30");
  auto first = start("smartcut_analyse", {{"path", video("boda.MP4").string()}, {"targetSeconds", 60}});
  ASSERT_TRUE(wait_for(tools_.path() / "ffmpeg-started"));
  EXPECT_EQ(call("smartcut_progress")->value, (ordered_json{{"running", true}, {"percent", 0}}));

  const auto second = call("smartcut_analyse", {{"path", video("otro.mp4").string()}, {"targetSeconds", 60}});
  ASSERT_TRUE(second);
  // The second analysis is refused while the first is running, and the first is left untouched.
  EXPECT_EQ(second->value, refusal("Ya se está analizando un video. Espera a que termine."));
  EXPECT_FALSE(first.ready_within(0ms));
  EXPECT_EQ(call("smartcut_progress")->value["running"], true);

  const auto cancelled_at = std::chrono::steady_clock::now();
  // task_cancel resolves at once; the first call must then end within 500 ms with the cancel
  // refusal, long before the 30 s sleeps end.
  EXPECT_TRUE(call("task_cancel")->resolved);
  ASSERT_TRUE(first.ready_within(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 500ms);
  EXPECT_EQ(first.answer.get().value, refusal("Cancelado."));
  EXPECT_EQ(call("smartcut_progress")->value["running"], false);
  const pid_t group = std::stoi(test_support::read_file(tools_.path() / "group"));
  // Polls for up to 200 × 10 ms = 2 s for every member of the group to be gone.
  for (int tries = 0; tries < 200 && test_support::live_members_of(group) > 0; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(test_support::live_members_of(group), 0);
  // Only a successful analysis lets the media server serve the file.
  EXPECT_TRUE(host_.allowed_media().empty());
}

TEST_F(SmartcutCommand, ACancelGivenToARunningImportStillStopsItWhenASmartCutStarts) {
  constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000016";
  // A draft session with no catalogue and no owner, for the import to fill.
  sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
      "app_version, owner_id) VALUES (?1, NULL, 'Boda', 'DRAFT', ?2, ?2, '1', '0.1.1', NULL)",
      {kSession, kStamp});
  // Each probe of the import takes 0.3 s, so the import is still running when the cancel comes.
  use_stand_ins("echo out_time_us=30000000; exit 0", "0.3");
  const fs::path card = media_.path() / "card";
  fs::create_directories(card);
  // Twenty files at 0.3 s of probing each take about 6 s, so the cancel lands while the import is
  // running.
  for (int i = 0; i < 20; ++i) write_file(card / ("clip" + std::to_string(i) + ".mp4"), std::to_string(i));
  const fs::path recording = video("ceremonia.mp4");

  auto import =
      start("session_import", {{"paths", {card.string()}}, {"sessionId", kSession}, {"probeMetadata", true}});
  // Waiting for the first probe makes sure the import is running when the cancel is sent.
  ASSERT_TRUE(wait_for(tools_.path() / "probe-started"));
  EXPECT_TRUE(call("task_cancel")->resolved);
  // This starts right after the cancel, and the test expects that cancel not to carry over to the
  // new task.
  auto smartcut = start("smartcut_analyse", {{"path", recording.string()}, {"targetSeconds", 60}});

  ASSERT_TRUE(import.ready_within(60s));
  const auto imported = import.answer.get();
  ASSERT_TRUE(imported.resolved) << imported.value.dump();
  EXPECT_EQ(imported.value["cancelled"], true);
  // Fewer than 20 scanned files shows the import stopped early instead of finishing.
  EXPECT_LT(imported.value["scanned"].get<int>(), 20);

  // The smart cut started after the cancel: it runs to its end.
  ASSERT_TRUE(smartcut.ready_within(60s));
  const auto analysed = smartcut.answer.get();
  ASSERT_TRUE(analysed.resolved) << analysed.value.dump();
  // 60'000 ms comes from the 60.0 duration in kProbeReport.
  EXPECT_EQ(analysed.value["durationMs"], 60'000);
  // Only the canonical path of the analysed file is allowed, and nothing from the import is.
  EXPECT_EQ(host_.allowed_media(), std::vector<fs::path>{fs::canonical(recording)});
}

TEST_F(SmartcutCommand, AnAnalysisOfARealRecordingAnswersTheReportAndAllowsTheFile) {
  if (!installed_tools()) GTEST_SKIP() << "FFmpeg is not installed";
  const fs::path clip = media_.path() / "Fiesta.MP4";
  // A 6 s, 160x120 clip at 10 fps with a sine audio track, so the report must say it has audio.
  ASSERT_EQ(
      test_support::make_media(*state_->toolchain->ffmpeg,
                               "-f lavfi -i testsrc2=s=160x120:r=10:d=6 -f lavfi -i sine=d=6 -shortest -c:v "
                               "libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac",
                               clip),
      "");
  // Reached through a symbolic link: the report and the media server name the file itself.
  fs::create_directory_symlink(media_.path(), media_.path() / "enlace");

  // The two real passes can take a while on a busy machine.
  auto pending = start("smartcut_analyse",
                       {{"path", (media_.path() / "enlace" / "Fiesta.MP4").string()}, {"targetSeconds", 0}});
  ASSERT_TRUE(pending.ready_within(120s));
  const auto answer = pending.answer.get();
  ASSERT_TRUE(answer.resolved) << answer.value.dump();
  const ordered_json& report = answer.value;
  std::vector<std::string> keys;
  for (const auto& [key, _] : report.items()) keys.push_back(key);
  // ordered_json keeps insertion order, so the report's key order is part of what is checked.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "fileName", "durationMs", "targetMs", "width", "height",
                                            "fps", "hasAudio", "scenes"}));
  EXPECT_EQ(report["path"], fs::canonical(clip).string());
  EXPECT_EQ(report["fileName"], "Fiesta.MP4");
  // targetSeconds was 0, and targetMs comes back as the clip's full 6000 ms.
  EXPECT_EQ(report["targetMs"], 6000);
  EXPECT_EQ(report["hasAudio"], true);
  ASSERT_FALSE(report["scenes"].empty());
  keys.clear();
  for (const auto& [key, _] : report["scenes"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"index", "startMs", "endMs", "score", "kept", "reason"}));

  // After a finished analysis the progress counters stay at 100 percent with running false.
  EXPECT_EQ(call("smartcut_progress")->value, (ordered_json{{"running", false}, {"percent", 100}}));
  EXPECT_EQ(host_.allowed_media(), std::vector<fs::path>{fs::canonical(clip)});
  // The two passes leave scene.txt and audio.txt in the smartcut folder under dir_.
  EXPECT_TRUE(fs::exists(dir_.path() / "smartcut" / "scene.txt"));
  EXPECT_TRUE(fs::exists(dir_.path() / "smartcut" / "audio.txt"));
}

}  // namespace
}  // namespace lumivane::desktop
