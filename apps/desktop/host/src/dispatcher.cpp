/*
 * Routes a named command to its body through one table that pairs each command name with its mode
 * (sync or async), the arguments it requires and the function that runs it. dispatch_command finds
 * the entry and checks every listed argument's JSON shape, rejecting with the host's
 * argument-error text on the first mismatch. It then either runs a sync body at once or spawns an
 * async task. Async tasks get a cancel token from the shared state and a responder that answers at
 * most once, so the failure handler cannot answer a second time. Table entries without a body
 * still have their arguments checked, then answer as unavailable.
 */
#include "lumivane/desktop/dispatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "lumivane/core/log.h"
#include "lumivane/core/video_mark_kind.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/auth_commands.h"
#include "lumivane/desktop/catalog_commands.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/edit_commands.h"
#include "lumivane/desktop/environment_commands.h"
#include "lumivane/desktop/export_commands.h"
#include "lumivane/desktop/index_folder_command.h"
#include "lumivane/desktop/media_commands.h"
#include "lumivane/desktop/preview_commands.h"
#include "lumivane/desktop/project_commands.h"
#include "lumivane/desktop/session_analyse_command.h"
#include "lumivane/desktop/session_commands.h"
#include "lumivane/desktop/session_import_command.h"
#include "lumivane/desktop/session_review_commands.h"
#include "lumivane/desktop/smartcut_command.h"
#include "lumivane/desktop/video_commands.h"
#include "lumivane/desktop/video_export_command.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::desktop {
namespace {

using nlohmann::ordered_json;

// JSON shape an argument must have. Enumerations travel as text; shapes owned by other parts of the program
// (looks, rescue items) are only required to be present.
enum class ArgType {
  Text,
  Bool,
  Number,
  // An integer from 0 to 4294967295; floats are refused even when whole.
  U32,
  // Any non-negative integer; floats are refused.
  U64,
  // An array whose items are all strings; an empty array fits.
  TextList,
  // Any array; its items are not checked.
  List,
  Object,
  PreviewSize,
  // Any value except null.
  Any,
  // Accepted when session_status_argument accepts it; otherwise a string is an unknown variant and
  // anything else is a type mismatch.
  Status,
  Verdict,
  MarkKind,
  // An object with the VideoLook fields checked by video_look_mismatch.
  Look
};

// One argument a command requires; a command's list is checked in order and the first failure is
// reported.
struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;  // may be left out or sent as null
};

using SyncBody = CommandResult (*)(AppState&, const ordered_json& args);
using AsyncBody = Task<void> (*)(std::shared_ptr<AppState>, CommandCall);

// The sync and async helpers set only the body that matches entry.mode.
struct CommandDef {
  CommandEntry entry;
  std::span<const ArgSpec> args;
  SyncBody sync = nullptr;  // synchronous commands; null: this build lacks the command's part of the program
  AsyncBody async = nullptr;  // asynchronous commands; null: likewise
};

// ---- argument tables -------------------------------------------------------------------------------------

constexpr ArgType kText = ArgType::Text;
// Short names that keep each argument table below on one line.
constexpr ArgType kBool = ArgType::Bool;
constexpr ArgType kNumber = ArgType::Number;
constexpr ArgType kU32 = ArgType::U32;
constexpr ArgType kU64 = ArgType::U64;
constexpr ArgType kMarkKind = ArgType::MarkKind;
constexpr ArgType kLook = ArgType::Look;
constexpr ArgType kTexts = ArgType::TextList;
constexpr ArgType kList = ArgType::List;
constexpr ArgType kObject = ArgType::Object;
constexpr ArgType kAny = ArgType::Any;
constexpr ArgType kPreviewSize = ArgType::PreviewSize;
constexpr ArgType kStatus = ArgType::Status;
constexpr ArgType kVerdict = ArgType::Verdict;
// Passed as the third ArgSpec field to mark an argument optional.
constexpr bool kOptional = true;

// Each table lists a command's arguments in check order; keys a table does not list are never
// checked.
constexpr ArgSpec kCatalogId[] = {{"catalogId", kText}};
constexpr ArgSpec kIndexFolder[] = {
    {"path", kText}, {"probeMetadata", kBool}, {"sessionId", kText, kOptional}};
constexpr ArgSpec kListAssets[] = {{"catalogId", kText}, {"limit", kU32, kOptional}};
constexpr ArgSpec kAssetPreview[] = {{"assetId", kText}, {"size", kPreviewSize}};
constexpr ArgSpec kSessionImport[] = {{"paths", kTexts}, {"sessionId", kText}, {"probeMetadata", kBool}};
constexpr ArgSpec kSessionAssets[] = {{"sessionId", kText}, {"assetIds", kTexts}};
constexpr ArgSpec kExportZip[] = {
    {"sessionId", kText}, {"assetIds", kTexts}, {"edited", kList}, {"destination", kText}};
constexpr ArgSpec kName[] = {{"name", kText}};
constexpr ArgSpec kSessionId[] = {{"sessionId", kText}};
constexpr ArgSpec kSessionRename[] = {{"sessionId", kText}, {"name", kText}};
constexpr ArgSpec kSessionStatus[] = {{"sessionId", kText}, {"status", kStatus}};
constexpr ArgSpec kSessionDecide[] = {{"sessionId", kText}, {"assetId", kText}, {"verdict", kVerdict}};
constexpr ArgSpec kSessionExport[] = {{"sessionId", kText}, {"destination", kText}};
constexpr ArgSpec kSessionBest[] = {{"sessionId", kText}, {"count", kNumber}, {"ai", kList, kOptional}};
constexpr ArgSpec kBestPrepare[] = {{"sessionId", kText}, {"count", kNumber}};
constexpr ArgSpec kWhat[] = {{"what", kText}};
constexpr ArgSpec kAssetId[] = {{"assetId", kText}};
constexpr ArgSpec kVideoFrame[] = {{"assetId", kText}, {"positionMs", kU64}};
// `endMs` may be absent or null; whether a given kind needs it is not checked here.
constexpr ArgSpec kMarkAdd[] = {
    {"assetId", kText}, {"kind", kMarkKind}, {"startMs", kU64}, {"endMs", kU64, kOptional}, {"label", kText}};
constexpr ArgSpec kMarkRemove[] = {{"assetId", kText}, {"markId", kText}};
// A `look` that is present and not null must still be a complete VideoLook.
constexpr ArgSpec kVideoExport[] = {{"assetId", kText}, {"destination", kText}, {"look", kLook, kOptional}};
constexpr ArgSpec kSmartcut[] = {{"path", kText}, {"targetSeconds", kU32}};
constexpr ArgSpec kPath[] = {{"path", kText}};
constexpr ArgSpec kEditorOpen[] = {{"sessionId", kText}, {"projectId", kText, kOptional}};
constexpr ArgSpec kId[] = {{"id", kText}};
constexpr ArgSpec kProjectSave[] = {
    {"id", kText, kOptional}, {"sessionId", kText}, {"name", kText}, {"json", kText}};
constexpr ArgSpec kAutoCreate[] = {{"sessionId", kText},
                                   {"targetSeconds", kU32},
                                   {"style", kText},
                                   {"effect", kText, kOptional},
                                   {"title", kText, kOptional}};
// `options` must be an object when sent; its contents are not checked.
constexpr ArgSpec kRender[] = {{"json", kText},
                               {"destination", kText},
                               {"quality", kText},
                               {"fileName", kText},
                               {"options", kObject, kOptional}};
constexpr ArgSpec kFollow[] = {{"path", kText}, {"inMs", kNumber}, {"durationMs", kNumber}};
constexpr ArgSpec kMusic[] = {{"style", kText}, {"seconds", kNumber}};
constexpr ArgSpec kLut[] = {{"key", kText}, {"cube", kText}};
constexpr ArgSpec kSticker[] = {{"key", kText}, {"pngBase64", kText}};
constexpr ArgSpec kVideoBake[] = {{"assetId", kText}, {"key", kText}, {"jpegBase64", kText}};
constexpr ArgSpec kEditSave[] = {{"assetId", kText}, {"params", kText, kOptional}};
constexpr ArgSpec kEditExport[] = {{"assetId", kText}, {"destination", kText}, {"jpegBase64", kText}};
constexpr ArgSpec kImageForEdit[] = {{"assetId", kText}, {"maxEdge", kNumber}};
// Numbers accept integers and floats alike; `quality` and `maxEdge` get no range check here.
constexpr ArgSpec kConvert[] = {{"paths", kTexts},
                                {"destination", kText},
                                {"target", kText},
                                {"quality", kNumber},
                                {"maxEdge", kNumber, kOptional}};
constexpr ArgSpec kConvertAssets[] = {{"assetIds", kTexts},
                                      {"destination", kText},
                                      {"target", kText},
                                      {"quality", kNumber},
                                      {"maxEdge", kNumber, kOptional}};
constexpr ArgSpec kRescueScan[] = {{"source", kText}, {"deep", kBool}};
constexpr ArgSpec kRescueRecover[] = {{"source", kText}, {"items", kList}, {"destination", kText}};
constexpr ArgSpec kAiRun[] = {{"assetId", kText}, {"skillId", kText}};
constexpr ArgSpec kAssetIds[] = {{"assetIds", kTexts}};
constexpr ArgSpec kAiImage[] = {{"assetId", kText}, {"kind", kText}, {"style", kText, kOptional}};
constexpr ArgSpec kAiImageSave[] = {
    {"assetId", kText}, {"kind", kText}, {"style", kText, kOptional}, {"destination", kText}};

// ---- bodies -----------------------------------------------------------------------------------------------

CommandResult run_app_info(AppState& state, const ordered_json&) {
  // The run_* adapters give each body the SyncBody signature; most ignore both the state they do
  // not need and the arguments.
  return app_info(state);
}
CommandResult run_task_cancel(AppState& state, const ordered_json&) {
  return task_cancel(state);
}
CommandResult run_diagnostics_fail(AppState&, const ordered_json&) {
  return diagnostics_fail();
}
CommandResult run_zip_progress(AppState&, const ordered_json&) {
  return session_export_zip_progress();
}
CommandResult run_editor_launch(AppState&, const ordered_json&) {
  return editor_launch();
}
CommandResult run_analyse_progress(AppState&, const ordered_json&) {
  return session_analyse_progress();
}
CommandResult run_best_progress(AppState&, const ordered_json&) {
  return session_best_progress();
}
CommandResult run_smartcut_progress(AppState&, const ordered_json&) {
  return smartcut_progress_snapshot();
}
CommandResult run_render_progress(AppState&, const ordered_json&) {
  return project_render_progress();
}
CommandResult run_rescue_progress(AppState&, const ordered_json&) {
  return tool_rescue_progress();
}
CommandResult run_ai_batch_progress(AppState&, const ordered_json&) {
  return ai_batch_progress_snapshot();
}
CommandResult run_environment_restart(AppState& state, const ordered_json&) {
  return environment_restart(state);
}
// The two media_allow adapters are the only ones that forward the arguments; their `path` has
// already been checked against kPath.
CommandResult run_media_allow_video(AppState& state, const ordered_json& args) {
  return media_allow_video(state, args);
}
CommandResult run_media_allow_audio(AppState& state, const ordered_json& args) {
  return media_allow_audio(state, args);
}
CommandResult run_captions_progress(AppState&, const ordered_json&) {
  return captions_progress_snapshot();
}

// A synchronous command whose part of the application is not in this build: answered at once with the
// unavailable error.
constexpr SyncBody kUnavailableSync = nullptr;

// ---- the table --------------------------------------------------------------------------------------------

constexpr CommandMode kSync = CommandMode::Sync;
constexpr CommandMode kAsync = CommandMode::Async;

// Builds a sync entry; with no argument table the command has no checked arguments.
CommandDef sync(std::string_view name, SyncBody body, std::span<const ArgSpec> args = {}) {
  return CommandDef{{name, kSync}, args, body, nullptr};
}
// A body left null is replaced by unavailable_task at dispatch, so the command still checks its
// arguments and then answers unavailable.
CommandDef async(std::string_view name, std::span<const ArgSpec> args = {}, AsyncBody body = nullptr) {
  return CommandDef{{name, kAsync}, args, nullptr, body};
}

const std::vector<CommandDef>& command_defs() {
  // Built once, on the first call, and kept for the program's life. find_command takes the first
  // entry with a name, so a later duplicate would never be reached; command_table lists the
  // entries in this order.
  static const std::vector<CommandDef> table = {
      // application shell and command layer
      sync("app_info", run_app_info),
      sync("task_cancel", run_task_cancel),
      sync("diagnostics_fail", run_diagnostics_fail),
      sync("session_export_zip_progress", run_zip_progress),
      sync("editor_launch", run_editor_launch),
      // catalogue and ingest
      async("catalog_index_folder", kIndexFolder, catalog_index_folder_command),
      async("catalog_list", {}, catalog_list_command),
      async("catalog_list_active", {}, catalog_list_active_command),
      async("catalog_list_archived", {}, catalog_list_archived_command),
      async("catalog_list_assets", kListAssets, catalog_list_assets_command),
      async("catalog_archive", kCatalogId, catalog_archive_command),
      async("catalog_restore", kCatalogId, catalog_restore_command),
      // still media and previews
      async("asset_preview", kAssetPreview, asset_preview_command),
      async("preview_cache_prune", {}, preview_cache_prune_command),
      // sessions, analysis and curation
      sync("session_analyse_progress", run_analyse_progress),
      sync("session_best_progress", run_best_progress),
      async("session_analyse", kSessionId, session_analyse_command),
      async("session_best", kSessionBest),
      async("session_best_candidates", kSessionId),
      async("session_best_get", kSessionId),
      async("session_best_prepare", kBestPrepare),
      async("session_create", kName, session_create_command),
      async("session_curate", kSessionId, session_curate_command),
      async("session_decide", kSessionDecide, session_decide_command),
      async("session_export", kSessionExport, session_export_command),
      async("session_export_zip", kExportZip, session_export_zip_command),
      async("session_exports", kSessionId, session_exports_command),
      async("session_get", kSessionId, session_get_command),
      async("session_import", kSessionImport, session_import_command),
      async("session_list", {}, session_list_command),
      async("session_metrics", kSessionId, session_metrics_command),
      async("session_remove_assets", kSessionAssets, session_remove_assets_command),
      async("session_rename", kSessionRename, session_rename_command),
      async("session_review", kSessionId, session_review_command),
      async("session_set_status", kSessionStatus, session_set_status_command),
      // media toolchain and video clips
      sync("environment_restart", run_environment_restart),
      sync("media_allow_audio", run_media_allow_audio, kPath),
      sync("media_allow_video", run_media_allow_video, kPath),
      sync("smartcut_progress", run_smartcut_progress),
      async("environment_check", {}, environment_check_command),
      async("environment_install", kWhat, environment_install_command),
      async("media_toolchain_status", {}, media_toolchain_status_command),
      async("smartcut_analyse", kSmartcut, smartcut_analyse_command),
      async("video_export", kVideoExport, video_export_command),
      async("video_frame", kVideoFrame, video_frame_command),
      async("video_list", kSessionId, video_list_command),
      async("video_mark_add", kMarkAdd, video_mark_add_command),
      async("video_mark_remove", kMarkRemove, video_mark_remove_command),
      async("video_marks_list", kAssetId, video_marks_list_command),
      async("video_playback_path", kAssetId, video_playback_path_command),
      async("video_probe", kAssetId, video_probe_command),
      // video projects and editor workspace
      async("editor_open", kEditorOpen),
      async("project_auto_create", kAutoCreate),
      async("project_delete", kId, project_delete_command),
      async("project_get", kId, project_get_command),
      async("project_list", kSessionId, project_list_command),
      async("project_save", kProjectSave, project_save_command),
      // video rendering and picture engines
      sync("project_render_progress", run_render_progress),
      async("project_render", kRender),
      async("video_encoders"),
      // editor timeline, panels and media services
      async("lut_bake", kLut),
      async("media_beats", kPath),
      async("media_follow", kFollow),
      async("media_proxy", kPath),
      async("media_waveform", kPath),
      async("music_generate", kMusic),
      async("sticker_bake", kSticker),
      async("system_fonts"),
      async("video_bake", kVideoBake),
      // photo studio and file tools
      sync("tool_rescue_progress", run_rescue_progress),
      async("asset_image_for_edit", kImageForEdit),
      async("edit_export_image", kEditExport),
      async("edit_get", kAssetId, edit_get_command),
      async("edit_save", kEditSave, edit_save_command),
      async("tool_convert", kConvert),
      async("tool_convert_assets", kConvertAssets),
      async("tool_rescue_recover", kRescueRecover),
      async("tool_rescue_scan", kRescueScan),
      // accounts and sign-in
      async("auth_status", {}, auth_status_command),
      async("auth_restore", {}, auth_restore_command),
      async("auth_sign_in", {}, auth_sign_in_command),
      async("auth_sign_out", {}, auth_sign_out_command),
      // AI features
      sync("ai_batch_progress", run_ai_batch_progress),
      sync("ai_image_styles", kUnavailableSync),
      sync("ai_skills", kUnavailableSync),
      sync("captions_progress", run_captions_progress),
      async("ai_cache_clear"),
      async("ai_compare", kAssetIds),
      async("ai_critique_many", kAssetIds),
      async("ai_image", kAiImage),
      async("ai_image_save", kAiImageSave),
      async("ai_run", kAiRun),
      async("ai_status"),
      async("captions_transcribe"),
  };
  return table;
}

// A linear scan over the table on each dispatch, by exact, case-sensitive name.
const CommandDef* find_command(std::string_view name) {
  for (const auto& def : command_defs()) {
    if (def.entry.name == name) return &def;
  }
  return nullptr;
}

// ---- argument checks --------------------------------------------------------------------------------------

std::string describe(const ordered_json& value) {
  // Renders a value for argument-error text: scalars show their value, arrays and objects only
  // their kind.
  switch (value.type()) {
    case ordered_json::value_t::null:
      return "null";
    case ordered_json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
      // For example, 42 reads as integer `42`.
      return "integer `" + value.dump() + "`";
    case ordered_json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case ordered_json::value_t::string:
      // Strings keep their JSON quotes and escapes; invalid UTF-8 is replaced instead of making
      // dump throw.
      return "string " + value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    case ordered_json::value_t::array:
      return "sequence";
    case ordered_json::value_t::object:
      return "map";
    // Covers the remaining JSON types, such as binary and discarded.
    default:
      return "value";
  }
}

// The "expected ..." half of a generic type-mismatch message.
std::string_view expected_text(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a string";
    case ArgType::Bool:
      return "a boolean";
    case ArgType::Number:
      return "a number";
    case ArgType::U32:
      return "u32";
    case ArgType::U64:
      return "u64";
    case ArgType::MarkKind:
      return "enum VideoMarkKind";
    case ArgType::Look:
      return "struct VideoLook";
    case ArgType::TextList:
    case ArgType::List:
      return "a sequence";
    case ArgType::Object:
      return "a map";
    case ArgType::PreviewSize:
      return "enum PreviewSize";
    case ArgType::Any:
      return "a value";
    case ArgType::Status:
      return "a session status";
    case ArgType::Verdict:
      return "enum Verdict";
  }
  // Reached only for a value outside the enumeration, since each enumerator returns inside the
  // switch.
  return "a value";
}

// Why an object is not a VideoLook: a missing field or a field of the wrong JSON type. Other keys are
// ignored.
std::optional<std::string> video_look_mismatch(const ordered_json& look) {
  // Every field except `grayscale`, which must be a boolean.
  static constexpr std::string_view kNumbers[] = {"brightness", "contrast", "saturation", "warmth",
                                                  "vignette",   "sharpen",  "speed"};
  // Fields are checked in this order and the first problem is returned, so a look missing both
  // `contrast` and `speed` reports `contrast`.
  for (std::string_view field :
       {"brightness", "contrast", "saturation", "warmth", "vignette", "sharpen", "grayscale", "speed"}) {
    const std::string key(field);
    if (!look.contains(key)) return "missing field `" + key + "`";
    const auto& value = look.at(key);
    const bool numeric = std::find(std::begin(kNumbers), std::end(kNumbers), field) != std::end(kNumbers);
    // Integers count as numbers, so 1 and 1.0 both fit.
    if (numeric && !value.is_number()) return "invalid type: " + describe(value) + ", expected f64";
    if (!numeric && !value.is_boolean()) return "invalid type: " + describe(value) + ", expected a boolean";
  }
  return std::nullopt;
}

// The reason `value` does not fit `type`, or nothing when it fits.
std::optional<std::string> type_mismatch(ArgType type, const ordered_json& value) {
  // Cases that set `fits` fall through to the generic invalid-type message below; cases that
  // return build a more specific one.
  bool fits = false;
  switch (type) {
    case ArgType::Text:
      fits = value.is_string();
      break;
    case ArgType::Bool:
      fits = value.is_boolean();
      break;
    case ArgType::Number:
      fits = value.is_number();
      break;
    case ArgType::U32:
      // Both integer kinds are range-checked: -1 gives "invalid value: integer `-1`, expected
      // u32", as does 4294967296, while 1.5 breaks to "invalid type: floating point `1.5`,
      // expected u32".
      if (value.is_number_unsigned() || value.is_number_integer()) {
        const bool in_range = value.is_number_unsigned()
                                  ? value.get<std::uint64_t>() <= 4294967295u
                                  : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 4294967295;
        if (in_range) return std::nullopt;
        return "invalid value: " + describe(value) + ", expected u32";
      }
      break;
    case ArgType::U64:
      // An unsigned number always fits; a signed one fits when it is zero or more.
      if (value.is_number_unsigned()) return std::nullopt;
      if (value.is_number_integer()) {
        if (value.get<std::int64_t>() >= 0) return std::nullopt;
        return "invalid value: " + describe(value) + ", expected u64";
      }
      break;
    case ArgType::MarkKind:
      // A non-string breaks to the invalid-type message naming enum VideoMarkKind.
      if (!value.is_string()) break;
      if (core::parse_mark_kind(value.get<std::string>())) return std::nullopt;
      return "unknown variant `" + value.get<std::string>() + "`, expected `FRAME` or `RANGE`";
    case ArgType::Look:
      if (!value.is_object()) break;
      return video_look_mismatch(value);
    case ArgType::TextList:
      if (!value.is_array()) break;
      // The first non-string item is reported; later items are not looked at.
      for (const auto& item : value) {
        if (!item.is_string()) return "invalid type: " + describe(item) + ", expected a string";
      }
      fits = true;
      break;
    case ArgType::List:
      fits = value.is_array();
      break;
    case ArgType::Object:
      fits = value.is_object();
      break;
    case ArgType::PreviewSize:
      if (!value.is_string()) break;
      if (media::parse_preview_size(value.get<std::string>())) return std::nullopt;
      return "unknown variant `" + value.get<std::string>() + "`, expected `GRID` or `LOUPE`";
    case ArgType::Any:
      // Null does not reach here for an optional argument; for a required one it fails as "invalid
      // type: null, expected a value".
      fits = !value.is_null();
      break;
    case ArgType::Verdict:
      if (!value.is_string()) break;
      // get_ref reads the string in place, without a copy.
      if (const auto& text = value.get_ref<const std::string&>();
          text == "ACCEPTED" || text == "REJECTED" || text == "UNDECIDED") {
        return std::nullopt;
      }
      return "unknown variant `" + value.get<std::string>() +
             "`, expected one of `ACCEPTED`, `REJECTED`, `UNDECIDED`";
    case ArgType::Status:
      if (session_status_argument(value)) return std::nullopt;
      if (value.is_string()) {
        return "unknown variant `" + value.get<std::string>() +
               "`, expected one of `DRAFT`, `INGESTING`, `ANALYSING`, `REVIEWING`, `EXPORTED`, `FAILED`, "
               "`ARCHIVED`";
      }
      break;
  }
  if (fits) return std::nullopt;
  return "invalid type: " + describe(value) + ", expected " + std::string(expected_text(type));
}

// The host's argument-error text for the first argument of `def` that is missing or of the wrong shape.
std::optional<std::string> check_arguments(const CommandDef& def, const ordered_json& args) {
  // Arguments are checked in table order and only the first problem is returned; keys the table
  // does not list are ignored.
  for (const auto& arg : def.args) {
    const std::string key(arg.key);
    // A non-object `args` counts as having no keys: it fails on the first required argument, or
    // passes when every argument is optional or there are none.
    const bool present = args.is_object() && args.contains(key);
    const std::string prefix =
        "invalid args `" + key + "` for command `" + std::string(def.entry.name) + "`: ";
    // An optional argument that is absent or null is skipped; a required one that is present but
    // null goes on to the type check and is refused there, e.g. "invalid type: null, expected a
    // string".
    if (!present || args.at(key).is_null()) {
      if (arg.optional) continue;
      if (!present) {
        // e.g. "invalid args `catalogId` for command `catalog_archive`: command catalog_archive
        // missing required key catalogId".
        return prefix + "command " + std::string(def.entry.name) + " missing required key " + key;
      }
    }
    if (auto reason = type_mismatch(arg.type, args.at(key))) return prefix + *reason;
  }
  return std::nullopt;
}

// ---- answering --------------------------------------------------------------------------------------------

// Makes the responder answer at most once, so a task that fails after answering cannot answer again.
struct OnceResponder {
  // The real responder, reached only through claim().
  Responder inner;
  // Shared by the resolve and reject closures, so one answer of either kind blocks every later
  // one.
  std::atomic<bool> answered{false};
  // exchange returns the old flag, so this is true only for the first caller, even when calls come
  // from several threads.
  bool claim() { return !answered.exchange(true); }
};

// Both closures hold the same shared OnceResponder, which lives as long as any copy of the
// returned responder or of the failure handler.
Responder once(const std::shared_ptr<OnceResponder>& shared) {
  return Responder{
      [shared](ordered_json value) {
        if (shared->claim()) shared->inner.resolve(std::move(value));
      },
      [shared](ordered_json value) {
        if (shared->claim()) shared->inner.reject(std::move(value));
      },
  };
}

// Async body used when a table entry has none: answers with command_unavailable at once.
Task<void> unavailable_task(std::shared_ptr<AppState> /*state*/, CommandCall call) {
  answer(call.responder, tl::unexpected(command_unavailable(call.name)));
  co_return;
}

}  // namespace

// Built once from command_defs in table order; the static vector keeps the returned span valid.
std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> entries = [] {
    std::vector<CommandEntry> out;
    for (const auto& def : command_defs()) out.push_back(def.entry);
    return out;
  }();
  return entries;
}

// Text for a name with no table entry; dispatch_command only returns false in that case.
std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

// Returns false only for an unknown name, and leaves the call untouched then; every other path
// answers the call or hands it on before returning true.
bool dispatch_command(AppState& state, CommandCall&& call) {
  const CommandDef* def = find_command(call.name);
  if (def == nullptr) return false;

  if (auto problem = check_arguments(*def, call.args)) {
    // An argument error is rejected with a bare JSON string, not an IPC error object, and no body
    // runs.
    call.responder.reject(ordered_json(*problem));
    return true;
  }

  if (def->entry.mode == CommandMode::Sync) {
    // Sync commands run on the calling thread and are answered before dispatch returns.
    if (def->sync == kUnavailableSync) {
      answer(call.responder, tl::unexpected(command_unavailable(call.name)));
    } else {
      answer(call.responder, def->sync(state, call.args));
    }
    return true;
  }

  // Each async call gets a token on the shared cancel state before the call is moved into the
  // task.
  call.cancel = core::CancelToken(state.cancel);
  auto shared = std::make_shared<OnceResponder>();
  // The original responder moves into the shared wrapper, and the call carries the once-only
  // version instead.
  shared->inner = std::move(call.responder);
  call.responder = once(shared);
  // Copied because `call` is moved into the body below, while the failure handler still needs the
  // name for its log line.
  const std::string name = call.name;
  // shared_from_this requires the AppState to be owned by a shared_ptr already.
  AsyncBody body = def->async != nullptr ? def->async : &unavailable_task;
  // The handler given to spawn logs the failure and rejects with a default Internal error; claim()
  // keeps it silent when the task has already answered.
  spawn(body(state.shared_from_this(), std::move(call)), [shared, name] {
    LV_LOG_ERROR("lumivane_desktop_lib::commands", "command task failed", {"command", name});
    if (shared->claim()) {
      shared->inner.reject(
          core::ipc_error_to_json(core::command_error_default(core::IpcErrorCode::Internal)));
    }
  });
  return true;
}

}  // namespace lumivane::desktop
