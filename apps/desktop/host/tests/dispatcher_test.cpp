/*
 * Checks the desktop command dispatcher from the caller's side: the shape of the command table,
 * exact name matching, the plain-text errors raised while arguments are decoded, and the answers
 * of the commands that need no session data. Most tests go through StateFixture's call helper,
 * which returns an optional Answer whose resolved flag tells a resolved value from a rejection.
 * The unknown-name and overlap tests instead build a CommandCall with PendingCall and hand it to
 * dispatch_command directly. Progress counters are process-wide, so the progress test must put
 * them back to zero for later tests.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/editor_launch.h"
#include "lumivane/desktop/progress.h"

namespace lumivane::desktop {
namespace {

using core::write_json;
using nlohmann::ordered_json;
using testing::Answer;
using testing::PendingCall;
using testing::StateFixture;

// The table size alone cannot prove uniqueness, so names go into a set: 94 entries collapsing to
// 94 set members means no duplicate. Sync entries are gathered separately and compared as a whole
// set, so adding or dropping a synchronous command fails here until expected_sync is updated.
TEST(CommandTable, HoldsNinetyFourUniqueNamesSeventeenOfThemSynchronous) {
  const auto table = command_table();
  EXPECT_EQ(table.size(), 94u);

  std::set<std::string_view> names;
  std::set<std::string_view> sync;
  for (const auto& entry : table) {
    names.insert(entry.name);
    if (entry.mode == CommandMode::Sync) sync.insert(entry.name);
  }
  EXPECT_EQ(names.size(), 94u) << "names must be unique";
  const std::set<std::string_view> expected_sync = {"app_info",
                                                    "task_cancel",
                                                    "diagnostics_fail",
                                                    "session_export_zip_progress",
                                                    "editor_launch",
                                                    "session_analyse_progress",
                                                    "session_best_progress",
                                                    "environment_restart",
                                                    "media_allow_audio",
                                                    "media_allow_video",
                                                    "smartcut_progress",
                                                    "project_render_progress",
                                                    "tool_rescue_progress",
                                                    "ai_batch_progress",
                                                    "ai_image_styles",
                                                    "ai_skills",
                                                    "captions_progress"};
  EXPECT_EQ(sync, expected_sync);
  // Each name may contain only lowercase ASCII letters and underscores; a digit, capital or space
  // fails the check and the name is printed.
  for (auto name : names) {
    EXPECT_TRUE(
        std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        << name << " is not snake_case";
  }
}

// Matching is exact and case-sensitive: a wrong case, a trailing space, camelCase and the empty
// name all miss.
TEST_F(StateFixture, NameIsMatchedExactlyAndAnUnknownCallIsLeftUnanswered) {
  for (const char* name : {"App_info", "APP_INFO", "app_info ", "appInfo", ""}) {
    PendingCall pending;
    CommandCall call = pending.make(name);
    // dispatch_command returns false for an unknown name and must not consume the call, since its
    // name is still read on the next line; the host answers it itself.
    EXPECT_FALSE(dispatch_command(*state_, std::move(call))) << name;
    EXPECT_EQ(call.name, name) << "the call stays with the host";
    // No answer may arrive through the pending call for an unmatched name; 50 ms is only the wait
    // used to notice a stray one.
    EXPECT_FALSE(pending.ready_within(std::chrono::milliseconds(50))) << name;
  }
  // command_not_found_text quotes the name exactly as received, case included.
  EXPECT_EQ(command_not_found_text("App_info"), "command App_info not found");
}

// One row per rejected call: the command, its arguments as JSON text, and the exact error sentence
// expected back.
struct ArgumentCase {
  const char* command;
  const char* args;
  const char* expected;
};

// Lets gtest print the command and argument text for a failing parameter instead of raw bytes.
void PrintTo(const ArgumentCase& param, std::ostream* out) {
  *out << param.command << " " << param.args;
}

class ArgumentErrors : public StateFixture, public ::testing::WithParamInterface<ArgumentCase> {};

// The argument error is a plain text, not a command error: the body (which in this build would answer an
// INTERNAL object) never ran.
TEST_P(ArgumentErrors, RejectWithPlainTextBeforeTheBodyRuns) {
  const auto& param = GetParam();
  // Arguments are parsed here from text, so each case writes its payload as it would arrive over
  // IPC.
  const auto answer = call(param.command, ordered_json::parse(param.args));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->resolved);
  // An argument failure rejects with a JSON string, while command errors are objects, so is_string
  // tells the two apart.
  ASSERT_TRUE(answer->value.is_string()) << write_json(answer->value);
  EXPECT_EQ(answer->value.get<std::string>(), param.expected);
}

// Each message names the top-level key, then the decoding detail. A whole number out of range is
// an invalid value (-1, and 4294967296, which is one past the u32 maximum 4294967295), while a
// fraction is an invalid type. Enum variants match only their exact upper-case spelling. A fault
// inside the nested look object is still reported under look, and a missing nested field is named
// in the detail.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{
            "catalog_list_assets", "{}",
            "invalid args `catalogId` for command `catalog_list_assets`: command catalog_list_assets "
            "missing required key catalogId"},
        ArgumentCase{"catalog_list_assets", R"({"catalogId": 7})",
                     "invalid args `catalogId` for command `catalog_list_assets`: invalid type: integer `7`, "
                     "expected a string"},
        ArgumentCase{"catalog_list_assets", R"({"catalogId": "c", "limit": "ten"})",
                     "invalid args `limit` for command `catalog_list_assets`: invalid type: string \"ten\", "
                     "expected u32"},
        ArgumentCase{
            "session_import", R"({"paths": ["/a", 3], "sessionId": "s", "probeMetadata": true})",
            "invalid args `paths` for command `session_import`: invalid type: integer `3`, expected a "
            "string"},
        ArgumentCase{
            "session_create", R"({"name": null})",
            "invalid args `name` for command `session_create`: invalid type: null, expected a string"},
        ArgumentCase{"catalog_list_assets", R"({"catalogId": "c", "limit": -1})",
                     "invalid args `limit` for command `catalog_list_assets`: invalid value: integer `-1`, "
                     "expected u32"},
        ArgumentCase{"catalog_list_assets", R"({"catalogId": "c", "limit": 2.5})",
                     "invalid args `limit` for command `catalog_list_assets`: invalid type: floating point "
                     "`2.5`, expected u32"},
        ArgumentCase{"catalog_list_assets", R"({"catalogId": "c", "limit": 4294967296})",
                     "invalid args `limit` for command `catalog_list_assets`: invalid value: integer "
                     "`4294967296`, expected u32"},
        ArgumentCase{"media_allow_video", "{}",
                     "invalid args `path` for command `media_allow_video`: command media_allow_video missing "
                     "required key path"},
        ArgumentCase{
            "video_frame", R"({"assetId": "a", "positionMs": -1})",
            "invalid args `positionMs` for command `video_frame`: invalid value: integer `-1`, expected u64"},
        ArgumentCase{
            "video_frame", R"({"assetId": "a", "positionMs": 1.5})",
            "invalid args `positionMs` for command `video_frame`: invalid type: floating point `1.5`, "
            "expected u64"},
        ArgumentCase{
            "video_mark_add", R"({"assetId": "a", "kind": "frame", "startMs": 0, "label": ""})",
            "invalid args `kind` for command `video_mark_add`: unknown variant `frame`, expected `FRAME` "
            "or `RANGE`"},
        ArgumentCase{"video_export",
                     R"({"assetId": "a", "destination": "/d", "look": {"brightness": 0, "contrast": 1,
                        "saturation": 1, "warmth": 0, "vignette": 0, "sharpen": 0, "grayscale": 0, "speed": 1}})",
                     "invalid args `look` for command `video_export`: invalid type: integer `0`, expected a "
                     "boolean"},
        ArgumentCase{"video_export", R"({"assetId": "a", "destination": "/d", "look": {"brightness": 0}})",
                     "invalid args `look` for command `video_export`: missing field `contrast`"}));

// Both an absent limit and limit: null must pass decoding; getting an object back rather than a
// plain string is what shows decoding succeeded.
TEST_F(StateFixture, OptionalArgumentsMayBeLeftOutOrNull) {
  // Past the argument check the command answers with its own (unavailable) error object.
  for (const char* args : {R"({"catalogId": "c"})", R"({"catalogId": "c", "limit": null})"}) {
    const auto answer = call("catalog_list_assets", ordered_json::parse(args));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->value.is_object()) << args;
  }
}

// diagnostics_fail always rejects with the same code and message; the JSON text is compared whole,
// so key order counts too.
TEST_F(StateFixture, DiagnosticsFailRejectsWithTheFixedInternalError) {
  const auto answer = call("diagnostics_fail");
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(write_json(answer->value),
            R"({"code":"INTERNAL","message":"diagnostic failure requested by the caller"})");
}

// The keys come in a fixed order ending with dataDir. The expected dataDir is built the way the
// command must build it: the fixture's temporary folder, made valid UTF-8 with utf8_lossy, then
// written as a JSON string so quotes and escapes match. authConfigured is expected false for the
// fixture's state.
TEST_F(StateFixture, AppInfoAnswersTheBuildConstantsAndTheStateInOrder) {
  const auto answer = call("app_info");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->resolved);
  const std::string data_dir = write_json(ordered_json(core::utf8_lossy(dir_.path().string())));
  EXPECT_EQ(write_json(answer->value),
            R"({"name":"Lumivane","tagline":"AI Photo & Video Studio","vendor":"RUMA GROUP",)"
            R"("identifier":"com.rumaxel.lumivane","version":"0.1.1","environment":"production",)"
            R"("authConfigured":false,"dataDir":)" +
                data_dir + "}");
}

// app_info also works on a bare AppState. The lone byte 0xE9 is not valid UTF-8, so it becomes
// U+FFFD, whose UTF-8 form is EF BF BD; environment comes straight from config.app_env.
TEST(AppInfo, WritesAPathThatIsNotUnicodeWithReplacementCharacters) {
  AppState state;
  state.data_dir = std::filesystem::path("/data/caf\xE9");
  state.config.app_env = "staging";
  const auto info = app_info(state);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((*info)["dataDir"], "/data/caf\xEF\xBF\xBD");
  EXPECT_EQ((*info)["environment"], "staging");
}

// The token is taken from the shared cancel source before any task_cancel, like a job already
// running. Each task_cancel answers null at once, and the token then reads cancelled; the second
// round shows that a repeated cancel still answers normally.
TEST_F(StateFixture, TaskCancelAnswersNullAndReachesTheJobsAlreadyRunning) {
  const core::CancelToken running(state_->cancel);
  for (int round = 0; round < 2; ++round) {
    const auto answer = call("task_cancel");
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->resolved);
    EXPECT_TRUE(answer->value.is_null());
    EXPECT_TRUE(running.cancelled());
  }
  // A token created after the cancel starts uncancelled, so a cancel reaches only jobs that held a
  // token at that moment.
  EXPECT_FALSE(core::CancelToken(state_->cancel).cancelled());
}

// Before anything is stored the answer is a resolved null.
TEST_F(StateFixture, EditorLaunchIsNullUntilStoredThenRepeatsTheStoredLaunch) {
  const auto before = call("editor_launch");
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(before->resolved);
  EXPECT_TRUE(before->value.is_null());

  // Reading the stored launch does not clear it: two reads give the same object, and an absent
  // project id is written as null.
  store_editor_launch(EditorLaunch{"s-1", std::nullopt});
  for (int round = 0; round < 2; ++round) {
    const auto answer = call("editor_launch");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(write_json(answer->value), R"({"sessionId":"s-1","projectId":null})");
  }
  // A later store replaces the earlier launch.
  store_editor_launch(EditorLaunch{"s-2", "p-9"});
  EXPECT_EQ(write_json(call("editor_launch")->value), R"({"sessionId":"s-2","projectId":"p-9"})");
}

// The first snapshot reads zero only because no earlier test leaves the counters changed; the
// resets at the end keep that true for later tests.
TEST_F(StateFixture, ProgressSnapshotsReadTheProcessWideCounters) {
  EXPECT_EQ(write_json(call("session_export_zip_progress")->value),
            R"({"running":false,"done":0,"total":0})");

  // The counters are set directly. The snapshots must report these numbers, with keys in the order
  // shown and untouched fields such as totalBytes still present at zero.
  zip_export_progress().running = true;
  zip_export_progress().total = 12;
  zip_export_progress().done = 5;
  analysis_progress().done = 3;
  analysis_progress().total = 9;
  render_progress().running = true;
  render_progress().percent = 42.5;
  rescue_progress().scanned_bytes = 1024;
  EXPECT_EQ(write_json(call("session_export_zip_progress")->value),
            R"({"running":true,"done":5,"total":12})");
  EXPECT_EQ(write_json(call("session_analyse_progress")->value), R"({"done":3,"total":9})");
  EXPECT_EQ(write_json(call("project_render_progress")->value), R"({"running":true,"percent":42.5})");
  EXPECT_EQ(write_json(call("tool_rescue_progress")->value),
            R"({"running":false,"scannedBytes":1024,"totalBytes":0})");
  // captions_progress reads a counter this test never touched, so it shows its zero state.
  EXPECT_EQ(write_json(call("captions_progress")->value), R"({"running":false,"done":0,"total":0})");

  // Back to zero, since these counters outlive the fixture.
  zip_export_progress().running = false;
  zip_export_progress().total = 0;
  zip_export_progress().done = 0;
  analysis_progress().done = 0;
  analysis_progress().total = 0;
  render_progress().running = false;
  render_progress().percent = 0;
  rescue_progress().scanned_bytes = 0;
}

// Every command of a part this build does not contain answers INTERNAL with an English sentence, never a
// made-up result; the synchronous ones answer at once, the asynchronous ones from their task.
TEST_F(StateFixture, CommandsOfMissingPartsAnswerUnavailable) {
  // ai_skills is one of the synchronous commands and the other three are asynchronous, so both
  // paths meet the same expectation.
  for (const char* name : {"ai_status", "ai_skills", "system_fonts", "video_encoders"}) {
    const auto answer = call(name);
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(write_json(answer->value), std::string(R"({"code":"INTERNAL","message":"the command )") + name +
                                             R"( is not available in this build"})");
  }
}

// Forty calls are all dispatched before any answer is read, so their tasks overlap. Even indices
// go to an unavailable command, and odd ones go to catalog_list, which answers an empty array
// here.
TEST_F(StateFixture, OverlappingAsynchronousCallsAreEachAnsweredOnce) {
  std::vector<PendingCall> calls(40);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const char* name = i % 2 == 0 ? "ai_status" : "catalog_list";
    // A true return means the dispatcher took the call and owes it an answer later.
    ASSERT_TRUE(dispatch_command(*state_, calls[i].make(name)));
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i].ready_within(std::chrono::seconds(10))) << i;
    const Answer answer = calls[i].answer.get();
    if (i % 2 == 0) {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.value["message"], "the command ai_status is not available in this build");
    } else {
      EXPECT_TRUE(answer.resolved);
      EXPECT_EQ(write_json(answer.value), "[]");
    }
  }
  // The short sleep gives any duplicate answer time to land; each call's answer counter must still
  // be exactly 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& pending : calls) EXPECT_EQ(pending.answers->load(), 1);
}

}  // namespace
}  // namespace lumivane::desktop
