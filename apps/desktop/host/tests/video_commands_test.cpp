/*
 * Tests the per-video commands (playback path, frames, probe, marks, export) and the media
 * allow-list commands against the installed FFmpeg, and skips when it is absent. SetUp creates a
 * media folder, a catalogue and an ownerless session on it; tests add assets, with add_clip
 * generating real clips. logging_ffmpeg puts a wrapper in front of FFmpeg that records each
 * argument list, and runs() splits that record so exact command lines can be checked. slow_call
 * waits up to 180 s for FFmpeg work. The export tests check file naming, the -2 suffix on repeats,
 * the plan file, per-item failures and whole-call refusals.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/core/utf8.h"
#include "lumivane/media/toolchain.h"
#include "lumivane/test_support/file_contents.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::read_file;
using test_support::write_executable;
using test_support::write_file;
using testing::Answer;
using testing::SessionFixture;

// Fixed UUIDs: the cccccccc ids are catalogues, the aaaaaaaa id is the session, and the 11111111
// ids are assets.
constexpr const char* kCatalog = "cccccccc-0000-4000-8000-000000000001";
constexpr const char* kOtherCatalog = "cccccccc-0000-4000-8000-000000000002";
constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kVideo = "11111111-0000-4000-8000-000000000001";
constexpr const char* kPhoto = "11111111-0000-4000-8000-000000000002";
constexpr const char* kHidden = "11111111-0000-4000-8000-000000000003";
constexpr const char* kMoved = "11111111-0000-4000-8000-000000000004";
constexpr const char* kOtherVideo = "11111111-0000-4000-8000-000000000005";

// Whole serialized payloads, compared as strings with the output of core::write_json.
const std::string kDefaultInvalid =
    R"({"code":"INVALID_INPUT","message":"Ese dato no es válido. Revísalo e inténtalo de nuevo."})";
const std::string kDefaultToolchain =
    R"({"code":"MEDIA_TOOLCHAIN","message":"No se pudo leer este video. Puede que FFmpeg no esté instalado o que el archivo esté dañado."})";

// The message is spliced in without escaping, so it must contain no quote or backslash.
std::string invalid(const std::string& message) {
  return R"({"code":"INVALID_INPUT","message":")" + message + "\"}";
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const fs::path& folder) {
  // A sorted set, so comparisons ignore directory order.
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

class VideoCommands : public SessionFixture {
 protected:
  void SetUp() override {
    // The base SetUp runs first so state_ and dir_ exist; GTEST_SKIP inside SetUp also skips the
    // test body.
    SessionFixture::SetUp();
    tools_ = media::resolve_tool();
    if (!tools_.ffmpeg || !tools_.ffprobe) GTEST_SKIP() << "FFmpeg is not installed";
    // The state gets a copy of the tools, and tools_ keeps the real paths for wrappers built
    // later.
    state_->toolchain = std::make_shared<const media::Toolchain>(tools_);
    media_ = dir_.path() / "media";
    fs::create_directories(media_);
    add_catalog(kCatalog);
    // Assets added to kCatalog are the ones the tests expect to reach through this session's
    // catalogue.
    add_session(kSession, std::string(kCatalog), std::nullopt);
  }

  // A small generated clip with sound, `seconds` long, catalogued as `id`.
  fs::path add_clip(const std::string& id, const std::string& name, int seconds) {
    const fs::path path = media_ / name;
    // A 64x48 testsrc picture at 10 fps plus a sine tone, both seconds long, with a keyframe each
    // second because of -g 10. Paths are single-quoted for the shell, so names must not contain a
    // single quote, and </dev/null keeps FFmpeg off the test's standard input.
    const std::string command =
        "'" + tools_.ffmpeg->string() +
        "' -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=duration=" + std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -g 10 -c:a aac -shortest -f mp4 '" + path.string() + "' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    add_asset(id, kCatalog, path.string(), "VIDEO");
    return path;
  }

  // Puts a stand-in FFmpeg in front of the real one that appends its arguments (one a line, then "--") to
  // `log` before running it.
  fs::path logging_ffmpeg() {
    const fs::path wrapper = dir_.path() / "ffmpeg-logged";
    const fs::path log = dir_.path() / "ffmpeg-args";
    // Each argument goes on its own line and a -- line ends the run; exec then replaces the
    // wrapper with FFmpeg, so the exit status is FFmpeg's own.
    write_executable(wrapper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                  log.string() + "'\necho -- >> '" + log.string() + "'\nexec '" +
                                  tools_.ffmpeg->string() + "' \"$@\"\n");
    // Only ffmpeg is swapped; ffprobe stays the real one.
    media::Toolchain logged = tools_;
    logged.ffmpeg = wrapper;
    state_->toolchain = std::make_shared<const media::Toolchain>(logged);
    return log;
  }

  // The arguments of each logged run.
  static std::vector<std::vector<std::string>> runs(const fs::path& log) {
    // Starts with one open run that fills until a -- line opens the next; the last run, always
    // left empty, is dropped. For example, "a\nb\n--\n" gives {{a, b}}, and a missing log gives no
    // runs.
    std::vector<std::vector<std::string>> out(1);
    std::string text = fs::exists(log) ? read_file(log) : "";
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line == "--") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

  // endMs is sent only when end is given, so both frame marks and a range without an end can be
  // built.
  ordered_json add_mark(const std::string& asset, const std::string& kind, std::uint64_t start,
                        std::optional<std::uint64_t> end = std::nullopt, const std::string& label = "") {
    ordered_json args = {{"assetId", asset}, {"kind", kind}, {"startMs", start}, {"label", label}};
    if (end) args["endMs"] = *end;
    return value("video_mark_add", args);
  }

  // A call that runs FFmpeg: the fixture's ten seconds are too short on a loaded machine.
  Answer slow_call(const std::string& command, const ordered_json& args) {
    testing::PendingCall pending;
    EXPECT_TRUE(dispatch_command(*state_, pending.make(command, args)));
    // On timeout the failure is recorded and a default Answer is returned, so the test goes on to
    // its other checks.
    if (!pending.ready_within(std::chrono::seconds(180))) {
      ADD_FAILURE() << command << ": no answer within 180 s";
      return Answer{};
    }
    return pending.answer.get();
  }

  // look defaults to JSON null and is always sent as a field.
  ordered_json export_to(const fs::path& destination, const ordered_json& look = nullptr) {
    const Answer answer = slow_call(
        "video_export", {{"assetId", kVideo}, {"destination", destination.string()}, {"look", look}});
    EXPECT_TRUE(answer.resolved) << answer.value.dump();
    return answer.value;
  }

  media::Toolchain tools_;
  fs::path media_;
};

TEST_F(VideoCommands, EveryPerVideoCommandRefusesPhotosHiddenAssetsAndBadIdentifiers) {
  add_asset(kPhoto, kCatalog, (media_ / "photo.jpg").string(), "IMAGE");
  add_catalog(kOtherCatalog);
  add_session("aaaaaaaa-0000-4000-8000-000000000002", std::string(kOtherCatalog), std::string("B"));
  add_asset(kHidden, kOtherCatalog, (media_ / "hidden.mp4").string(), "VIDEO");

  // Each command with the other arguments it needs besides assetId.
  const std::vector<std::pair<std::string, ordered_json>> commands = {
      {"video_playback_path", ordered_json::object()},
      {"video_frame", {{"positionMs", 0}}},
      {"video_probe", ordered_json::object()},
      {"video_marks_list", ordered_json::object()},
      {"video_mark_add", {{"kind", "FRAME"}, {"startMs", 0}, {"label", ""}}},
      {"video_mark_remove", {{"markId", "x"}}},
      {"video_export", {{"destination", (dir_.path() / "out").string()}}},
  };
  for (const auto& [name, extra] : commands) {
    // Lambdas cannot capture structured bindings before C++20, so extra is bound again in the
    // capture list.
    auto with = [&, &extra = extra](const std::string& id) {
      ordered_json args = extra;
      args["assetId"] = id;
      return args;
    };
    // A photo gets its own message, a hidden asset and an unknown id share one message, and a
    // malformed id gets another.
    EXPECT_EQ(rejection(name, with(kPhoto)), invalid("Ese archivo no es un video.")) << name;
    EXPECT_EQ(rejection(name, with(kHidden)), invalid("Ese video no está disponible.")) << name;
    EXPECT_EQ(rejection(name, with("11111111-0000-4000-8000-0000000000ff")),
              invalid("Ese video no está disponible."))
        << name;
    EXPECT_EQ(rejection(name, with("not-a-uuid")), invalid("Ese identificador de archivo no es válido."))
        << name;
  }
  // After all the refusals there is no export folder and no mark.
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM video_marks"), "0");
}

TEST_F(VideoCommands, PlaybackAndFramesOfAVideoAndOfOneThatMoved) {
  // 70 s long, so 65.25 s lies inside the clip.
  const fs::path clip = add_clip(kVideo, "clip.mp4", 70);
  add_asset(kMoved, kCatalog, (media_ / "gone.mp4").string(), "VIDEO");
  const fs::path log = logging_ffmpeg();

  EXPECT_EQ(value("video_playback_path", {{"assetId", kVideo}}), clip.string());
  // Asking for the playback path also adds the file to the host's media allow-list.
  EXPECT_EQ(host_.allowed_media(), std::vector<fs::path>{clip});

  const ordered_json frame = slow_call("video_frame", {{"assetId", kVideo}, {"positionMs", 65250}}).value;
  EXPECT_EQ(frame.at("positionMs"), 65250);
  // The frame comes back as a base64 JPEG data URL.
  EXPECT_EQ(frame.at("dataUrl").get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  const auto args = runs(log);
  ASSERT_EQ(args.size(), 1u);
  // Eleven arguments: the ten checked here, then the output path, which is left unchecked.
  ASSERT_EQ(args[0].size(), 11u);
  // 65250 ms becomes -ss 65.250, seconds with three decimals, placed before -i.
  EXPECT_EQ(std::vector<std::string>(args[0].begin(), args[0].begin() + 10),
            (std::vector<std::string>{"-v", "error", "-ss", "65.250", "-i", clip.string(), "-frames:v", "1",
                                      "-q:v", "2"}));

  // Past the end FFmpeg writes nothing: a toolchain failure, and the scratch folder stays empty.
  EXPECT_EQ(core::write_json(slow_call("video_frame", {{"assetId", kVideo}, {"positionMs", 500000}}).value),
            kDefaultToolchain);
  // No frame file is left in video-frames after the failed run.
  EXPECT_TRUE(names_in(dir_.path() / "video-frames").empty());

  // A moved file: both commands say so, each in its own words.
  EXPECT_EQ(rejection("video_playback_path", {{"assetId", kMoved}}),
            invalid("El archivo de video ya no está disponible en su ubicación."));
  // For a frame, the moved file gets only the generic invalid-input payload.
  EXPECT_EQ(rejection("video_frame", {{"assetId", kMoved}, {"positionMs", 0}}), kDefaultInvalid);

  // The media server refusing the file is a local-resource failure.
  host_.refuse_media(true);
  auto refused = call("video_playback_path", {{"assetId", kVideo}});
  ASSERT_TRUE(refused && !refused->resolved);
  EXPECT_EQ(refused->value.at("code"), "LOCAL_RESOURCE");

  // Negative or fractional positions never reach the command.
  for (const ordered_json& position : {ordered_json(-1), ordered_json(1.5), ordered_json("1")}) {
    auto bad = call("video_frame", {{"assetId", kVideo}, {"positionMs", position}});
    ASSERT_TRUE(bad && !bad->resolved);
    EXPECT_TRUE(bad->value.is_string()) << bad->value.dump();
  }
}

TEST_F(VideoCommands, MediaAllowListsOnlyPlayableRegularFilesByAbsolutePath) {
  // Mixed-case names show that extensions match regardless of case: CLIP.MP4, a.M2TS and song.FLAC
  // pass, while mp3 for video, opus for audio and a name with no extension are refused.
  for (const char* name : {"CLIP.MP4", "a.M2TS", "clip.mp3", "song.FLAC", "song.opus", "noext"}) {
    write_file(media_ / name, "x");
  }
  fs::create_directory(media_ / "x.mp4");
  const std::string no_video = invalid("Ese archivo no es un video que Lumivane pueda reproducir.");
  const std::string no_audio = invalid("Ese archivo no es un audio que Lumivane pueda reproducir.");
  struct Case {
    const char* command;
    std::string path;
    std::string refusal;  // empty: allowed
  };
  // A directory named x.mp4, a missing file and a relative path are refused even though they carry
  // a video extension.
  for (const Case& c : std::vector<Case>{
           {"media_allow_video", (media_ / "CLIP.MP4").string(), ""},
           {"media_allow_video", (media_ / "a.M2TS").string(), ""},
           {"media_allow_video", (media_ / "x.mp4").string(), no_video},
           {"media_allow_video", (media_ / "clip.mp3").string(), no_video},
           {"media_allow_video", (media_ / "noext").string(), no_video},
           {"media_allow_video", (media_ / "missing.mp4").string(), no_video},
           {"media_allow_video", "media/CLIP.MP4", no_video},
           {"media_allow_audio", (media_ / "song.FLAC").string(), ""},
           {"media_allow_audio", (media_ / "song.opus").string(), no_audio},
           {"media_allow_audio", "song.FLAC", no_audio},
       }) {
    if (c.refusal.empty()) {
      // An allowed path answers null.
      EXPECT_EQ(value(c.command, {{"path", c.path}}), nullptr) << c.path;
    } else {
      EXPECT_EQ(rejection(c.command, {{"path", c.path}}), c.refusal) << c.path;
    }
  }
  // Only the three allowed files are on the allow-list, in the order they were allowed.
  EXPECT_EQ(host_.allowed_media(),
            (std::vector<fs::path>{media_ / "CLIP.MP4", media_ / "a.M2TS", media_ / "song.FLAC"}));
}

TEST_F(VideoCommands, MarksKeepTheirRules) {
  // These asset files never exist on disk, and marks are still added and listed for them.
  add_asset(kVideo, kCatalog, (media_ / "a.mp4").string(), "VIDEO");
  add_asset(kOtherVideo, kCatalog, (media_ / "b.mp4").string(), "VIDEO");

  // A range must end after its start; a refusal stores nothing.
  EXPECT_EQ(
      rejection("video_mark_add",
                {{"assetId", kVideo}, {"kind", "RANGE"}, {"startMs", 1000}, {"endMs", 1000}, {"label", ""}}),
      kDefaultInvalid);
  EXPECT_EQ(
      rejection("video_mark_add", {{"assetId", kVideo}, {"kind", "RANGE"}, {"startMs", 1000}, {"label", ""}}),
      kDefaultInvalid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM video_marks"), "0");
  const ordered_json range = add_mark(kVideo, "RANGE", 1000, 1001);
  EXPECT_EQ(range.at("endMs"), 1001);

  // A frame drops its end.
  const ordered_json frame = add_mark(kVideo, "FRAME", 1000, 5000, "  Beso  ");
  EXPECT_EQ(frame.at("endMs"), nullptr);
  EXPECT_EQ(frame.at("label"), "Beso");
  EXPECT_EQ(scalar("SELECT end_ms FROM video_marks WHERE id = ?1", {frame.at("id").get<std::string>()}),
            "null");
  std::vector<std::string> keys;
  for (const auto& [key, v] : frame.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "assetId", "kind", "startMs", "endMs", "label", "createdAt"}));

  // Labels: trimmed, then 120 characters (not bytes).
  const std::string ascii(130, 'x');
  EXPECT_EQ(add_mark(kVideo, "FRAME", 7, std::nullopt, "  " + ascii + "\t").at("label"),
            std::string(120, 'x'));
  std::string accented;
  // In UTF-8 each é takes two bytes, so 130 of them are 260 bytes; the cut keeps 120 characters
  // (240 bytes) and never splits one.
  for (int i = 0; i < 130; ++i) accented += "é";
  std::string accented120;
  for (int i = 0; i < 120; ++i) accented120 += "é";
  EXPECT_EQ(add_mark(kVideo, "FRAME", 8, std::nullopt, accented).at("label"), accented120);

  // Equal starts come by creation; the list carries the requested video's id.
  const ordered_json listed = value("video_marks_list", {{"assetId", kVideo}});
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].at("startMs"), 7);
  EXPECT_EQ(listed[1].at("startMs"), 8);
  EXPECT_EQ(listed[2].at("id"), range.at("id"));
  EXPECT_EQ(listed[3].at("id"), frame.at("id"));
  EXPECT_EQ(listed[3].at("assetId"), kVideo);

  // Another video's mark, or an id that is no UUID, removes nothing.
  EXPECT_EQ(value("video_mark_remove", {{"assetId", kOtherVideo}, {"markId", frame.at("id")}}), false);
  EXPECT_EQ(value("video_mark_remove", {{"assetId", kVideo}, {"markId", "nope"}}), false);
  EXPECT_EQ(value("video_mark_remove", {{"assetId", kVideo}, {"markId", frame.at("id")}}), true);
  EXPECT_EQ(value("video_mark_remove", {{"assetId", kVideo}, {"markId", frame.at("id")}}), false);

  // Kinds and times are checked before the command runs.
  for (const ordered_json& bad :
       {ordered_json{{"kind", "SCENE"}, {"startMs", 0}}, ordered_json{{"kind", "FRAME"}, {"startMs", -1}},
        ordered_json{{"kind", "FRAME"}, {"startMs", 0.5}}}) {
    // An unknown kind, a negative start and a fractional start all fail decoding before the
    // command runs.
    ordered_json args = bad;
    args["assetId"] = kVideo;
    args["label"] = "";
    auto answer = call("video_mark_add", args);
    ASSERT_TRUE(answer && !answer->resolved);
    EXPECT_TRUE(answer->value.is_string()) << answer->value.dump();
  }

  // 500 marks at most.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 496)\n"
      "INSERT INTO video_marks (id, asset_id, kind, start_ms, end_ms, label, created_at)\n"
      "SELECT 'bulk-' || i, ?1, 'FRAME', i, NULL, '', ?2 FROM n",
      {std::string(kVideo), std::string(kStamp)});
  // kVideo still has three marks (at 7, at 8 and the range at 1000), and 496 bulk rows bring the
  // count to 499. One more add reaches the 500 limit, and the next is refused.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM video_marks WHERE asset_id = ?1", {std::string(kVideo)}), "499");
  add_mark(kVideo, "FRAME", 1);
  EXPECT_EQ(
      rejection("video_mark_add", {{"assetId", kVideo}, {"kind", "FRAME"}, {"startMs", 2}, {"label", ""}}),
      kDefaultInvalid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM video_marks WHERE asset_id = ?1", {std::string(kVideo)}), "500");
}

TEST_F(VideoCommands, ExportWritesNamedClipsStillsAndThePlanAndNeverReplacesAFile) {
  // The name shows how output names are made safe: the space and the í each become one underscore,
  // giving Boda_Mar_a. The 72 s length covers the 65.25–70 s range.
  add_clip(kVideo, "Boda María.MP4", 72);
  const fs::path source = media_ / "Boda María.MP4";
  // The range is 4750 ms long, which gives -ss 65.250 -t 4.750 in the cut.
  const ordered_json range = add_mark(kVideo, "RANGE", 65250, 70000);
  const ordered_json frame = add_mark(kVideo, "FRAME", 1500);
  const fs::path out = dir_.path() / "entregas" / "clips";
  const fs::path log = logging_ffmpeg();

  const ordered_json first = export_to(out);
  EXPECT_EQ(first.at("succeeded"), 2);
  EXPECT_EQ(first.at("failed"), 0);
  // The plan file takes the safe source name plus _lumivane-video-plan.json.
  EXPECT_EQ(first.at("planFile"), "Boda_Mar_a_lumivane-video-plan.json");
  ASSERT_EQ(first.at("items").size(), 2u);
  const ordered_json& still = first.at("items")[0];
  const ordered_json& clip = first.at("items")[1];
  // 1500 ms is written as 00h00m01s500; a clip name joins its start and end, 00h01m05s250 and
  // 00h01m10s000.
  EXPECT_EQ(still.at("fileName"), "Boda_Mar_a_frame-00h00m01s500.jpg");
  EXPECT_EQ(still.at("verifiedDurationMs"), nullptr);
  EXPECT_EQ(clip.at("fileName"), "Boda_Mar_a_clip-00h01m05s250-00h01m10s000.mp4");
  EXPECT_EQ(clip.at("markId"), range.at("id"));
  // The duration measured on the written clip must be within 1500 ms of the 4750 ms asked for.
  EXPECT_NEAR(clip.at("verifiedDurationMs").get<double>(), 4750, 1500);
  EXPECT_EQ(clip.at("byteSize").get<std::uint64_t>(),
            fs::file_size(out / clip.at("fileName").get<std::string>()));

  const auto args = runs(log);
  ASSERT_EQ(args.size(), 2u);  // the still, then the clip
  const std::vector<std::string>& cut = args[1];
  // 21 fixed arguments plus the output path; -n makes FFmpeg refuse to overwrite an existing file.
  ASSERT_EQ(cut.size(), 22u);
  EXPECT_EQ(std::vector<std::string>(cut.begin(), cut.end() - 1),
            (std::vector<std::string>{
                "-v", "error",         "-n",      "-ss",     "65.250",  "-t",        "4.750",
                "-i", source.string(), "-c:v",    "libx264", "-preset", "veryfast",  "-crf",
                "20", "-pix_fmt",      "yuv420p", "-c:a",    "aac",     "-movflags", "+faststart"}));
  // FFmpeg writes a hidden name beside the final one; only a finished file takes the final name.
  const fs::path written = cut.back();
  EXPECT_EQ(written.parent_path(), out);
  // The written name starts with .lumivane- and keeps the .mp4 extension.
  EXPECT_EQ(written.filename().string().rfind(".lumivane-", 0), 0u);
  EXPECT_EQ(written.extension(), ".mp4");

  // The plan lists the same outputs as the report.
  const auto plan = nlohmann::json::parse(read_file(out / "Boda_Mar_a_lumivane-video-plan.json"));
  EXPECT_EQ(plan.at("outputs")[1].at("fileName"), clip.at("fileName"));
  EXPECT_EQ(plan.at("outputs")[1].at("verifiedDurationMs"), clip.at("verifiedDurationMs"));
  EXPECT_EQ(plan.at("source").at("fileName"), "Boda María.MP4");

  // Again into the same folder: every name moves on to "-2", the first files stay as they were.
  const std::string first_clip = read_file(out / clip.at("fileName").get<std::string>());
  const ordered_json second = export_to(out);
  // Every name already in the folder gets -2 before its extension, the plan file included.
  EXPECT_EQ(second.at("items")[0].at("fileName"), "Boda_Mar_a_frame-00h00m01s500-2.jpg");
  EXPECT_EQ(second.at("items")[1].at("fileName"), "Boda_Mar_a_clip-00h01m05s250-00h01m10s000-2.mp4");
  EXPECT_EQ(second.at("planFile"), "Boda_Mar_a_lumivane-video-plan-2.json");
  EXPECT_EQ(read_file(out / clip.at("fileName").get<std::string>()), first_clip);
  EXPECT_EQ(
      names_in(out),
      (std::set<std::string>{
          "Boda_Mar_a_frame-00h00m01s500.jpg", "Boda_Mar_a_frame-00h00m01s500-2.jpg",
          "Boda_Mar_a_clip-00h01m05s250-00h01m10s000.mp4", "Boda_Mar_a_clip-00h01m05s250-00h01m10s000-2.mp4",
          "Boda_Mar_a_lumivane-video-plan.json", "Boda_Mar_a_lumivane-video-plan-2.json"}));
  (void)frame;
}

TEST_F(VideoCommands, SlowMotionDoublesTheVerifiedLength) {
  add_clip(kVideo, "clip.mp4", 6);
  // 250–5000 ms is 4750 ms; at speed 0.5 the clip plays twice as long, about 9500 ms.
  add_mark(kVideo, "RANGE", 250, 5000);
  // A neutral look apart from speed; every field must be present.
  ordered_json look = {{"brightness", 0}, {"contrast", 1}, {"saturation", 1},    {"warmth", 0},
                       {"vignette", 0},   {"sharpen", 0},  {"grayscale", false}, {"speed", 0.5}};
  const ordered_json report = export_to(dir_.path() / "out", look);
  ASSERT_EQ(report.at("succeeded"), 1) << report.dump();
  EXPECT_NEAR(report.at("items")[0].at("verifiedDurationMs").get<double>(), 9500, 1500);

  // A look without all of its fields never reaches the export.
  look.erase("speed");
  auto refused = call("video_export", {{"assetId", kVideo}, {"destination", "/tmp"}, {"look", look}});
  ASSERT_TRUE(refused && !refused->resolved);
  // The decoding refusal names the missing field.
  EXPECT_NE(refused->value.get<std::string>().find("missing field `speed`"), std::string::npos);
}

TEST_F(VideoCommands, ExportFailuresPerItemAndForTheWholeCall) {
  const fs::path source = add_clip(kVideo, "clip.mp4", 3);
  add_mark(kVideo, "FRAME", 500);
  add_mark(kVideo, "RANGE", 1000, 2000);

  // Without FFmpeg every item fails with the installation text; the plan is still written.
  media::Toolchain no_ffmpeg = tools_;
  // The toolchain keeps ffprobe but has no ffmpeg.
  no_ffmpeg.ffmpeg.reset();
  state_->toolchain = std::make_shared<const media::Toolchain>(no_ffmpeg);
  const fs::path bare = dir_.path() / "bare";
  const ordered_json missing = export_to(bare);
  EXPECT_EQ(missing.at("succeeded"), 0);
  EXPECT_EQ(missing.at("failed"), 2);
  for (const auto& item : missing.at("items")) {
    EXPECT_EQ(item.at("error"), "ffmpeg no está instalado o no está en el PATH");
    EXPECT_EQ(item.at("ok"), false);
    // Failed items report byteSize 0.
    EXPECT_EQ(item.at("byteSize"), 0);
  }
  // Only the plan file is in the folder.
  EXPECT_EQ(names_in(bare), std::set<std::string>{"clip_lumivane-video-plan.json"});

  // FFmpeg failing leaves nothing but the plan.
  const fs::path failing = dir_.path() / "ffmpeg-fails";
  // A script that exits 1 stands in for a failing FFmpeg; no partial output is left behind.
  write_executable(failing, "#!/bin/sh\nexit 1\n");
  media::Toolchain broken = tools_;
  broken.ffmpeg = failing;
  state_->toolchain = std::make_shared<const media::Toolchain>(broken);
  const fs::path crashed = dir_.path() / "crashed";
  const ordered_json failed = export_to(crashed);
  for (const auto& item : failed.at("items")) {
    EXPECT_EQ(item.at("error"), "FFmpeg no pudo procesar este video (códec no compatible o archivo dañado)");
  }
  EXPECT_EQ(names_in(crashed), std::set<std::string>{"clip_lumivane-video-plan.json"});

  // A source moved away fails every item with its own sentence.
  state_->toolchain = std::make_shared<const media::Toolchain>(tools_);
  // The catalogue still points at the old path after the rename, so every item fails.
  fs::rename(source, media_ / "elsewhere.mp4");
  const ordered_json moved = export_to(dir_.path() / "moved");
  for (const auto& item : moved.at("items")) {
    EXPECT_EQ(item.at("error"), "El archivo de video ya no está disponible en su ubicación.");
  }

  // Whole-call refusals.
  const std::string choose = invalid("Elige una carpeta donde exportar.");
  // An empty path, a relative one and a ./ path all get the same refusal.
  for (const char* destination : {"", "relative/out", "./out"}) {
    EXPECT_EQ(rejection("video_export", {{"assetId", kVideo}, {"destination", destination}}), choose)
        << destination;
  }
  write_file(dir_.path() / "a-file", "x");
  // An existing regular file as destination gets the generic invalid-input payload.
  EXPECT_EQ(
      rejection("video_export", {{"assetId", kVideo}, {"destination", (dir_.path() / "a-file").string()}}),
      kDefaultInvalid);
  // A video with no marks is refused, and the destination folder is never created.
  add_asset(kOtherVideo, kCatalog, (media_ / "unmarked.mp4").string(), "VIDEO");
  EXPECT_EQ(
      rejection("video_export", {{"assetId", kOtherVideo}, {"destination", (dir_.path() / "x").string()}}),
      invalid("Primero marca al menos un momento o un tramo."));
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

TEST_F(VideoCommands, TwoExportsAtOnceIntoOneFolderKeepEveryFinishedFile) {
  add_clip(kVideo, "clip.mp4", 4);
  add_mark(kVideo, "FRAME", 500);
  add_mark(kVideo, "RANGE", 1000, 3000);
  const fs::path out = dir_.path() / "shared";
  testing::PendingCall a;
  testing::PendingCall b;
  // Both calls use identical arguments and the same folder and run at the same time.
  const ordered_json args = {{"assetId", kVideo}, {"destination", out.string()}, {"look", nullptr}};
  ASSERT_TRUE(dispatch_command(*state_, a.make("video_export", args)));
  ASSERT_TRUE(dispatch_command(*state_, b.make("video_export", args)));
  ASSERT_TRUE(a.ready_within(std::chrono::seconds(120)));
  ASSERT_TRUE(b.ready_within(std::chrono::seconds(120)));
  std::set<std::string> reported;
  for (const auto* call : {&a, &b}) {
    const auto answer = call->answer.get();
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    EXPECT_EQ(answer.value.at("succeeded"), 2) << answer.value.dump();
    for (const auto& item : answer.value.at("items")) reported.insert(item.at("fileName").get<std::string>());
    reported.insert(answer.value.at("planFile").get<std::string>());
  }
  // Six distinct names, two items and a plan from each call, so neither call reused a name the
  // other had taken.
  EXPECT_EQ(reported.size(), 6u);
  EXPECT_EQ(names_in(out), reported);  // nothing else, no temporary file left
}

}  // namespace
}  // namespace lumivane::desktop
