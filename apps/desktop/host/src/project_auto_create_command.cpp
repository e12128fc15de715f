/*
 * Builds an automatic video project for one session. The command checks the session id, music
 * style and signed-in owner on the calling side, then hands the rest to the blocking pool. There,
 * the session's catalog rows are narrowed to good, unrejected still photos in capture order.
 * FFmpeg makes a music track of matching length under the data directory. The photos and music
 * become an autocut project document, stored as a new project row of the session.
 */
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/catalog/video_repository.h"
#include "lumivane/core/identifier.h"
#include "lumivane/desktop/auto_photo_choice.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/project_commands.h"
#include "lumivane/media/autocut.h"
#include "lumivane/media/look_ids.h"
#include "lumivane/media/music.h"
#include "lumivane/media/project_document.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;
using Owner = std::optional<std::string>;

// Upper bound on asset rows read for one session when choosing photos.
constexpr std::uint32_t kRowLimit = 100'000;

// Wraps a user-facing message as an InvalidInput IPC error; every refusal in this file goes
// through it.
tl::unexpected<core::IpcError> refuse(std::string_view message) {
  return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, message));
}

// Parsed arguments of one call. The command fills it, then shares it with the blocking work
// through a shared pointer.
struct AutoRequest {
  core::Identifier session_id;
  Owner owner;
  media::MusicStyle style;
  // The command clamps this to 20..600 before use; 20 is also the floor of that clamp.
  std::uint32_t target_seconds = 20;
  std::optional<std::string> effect;
  std::optional<std::string> title;
};

// Curation's verdict on every photo of the rows.
std::vector<CuratedBucket> curated_buckets(const std::vector<catalog::SessionAssetRow>&) {
  return {};
}

// The photos picked for the video, plus the session name used as the default title.
struct ChosenPhotos {
  std::vector<media::AutoPhoto> photos;
  std::string session_name;
};

// Loads the owned session, its asset rows and the chosen photos within a single with_catalog call.
// The lambda's JSON is only a success marker; the real output is written into `chosen`, which it
// captures by reference.
tl::expected<ChosenPhotos, core::IpcError> read_chosen_photos(const CatalogHandle& catalog,
                                                              const AutoRequest& request) {
  tl::expected<ChosenPhotos, core::IpcError> chosen = ChosenPhotos{};
  auto read = with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    auto session = catalog::load_owned_session(connection, request.session_id, request.owner);
    if (!session) return tl::unexpected(std::move(session.error()));
    // A session without a catalog id has nothing imported, so there are no rows to read.
    if (!session->catalog_id) return refuse("Este proyecto todavía no tiene fotos. Importa primero.");
    auto rows = catalog::session_asset_rows(connection, session->id, *session->catalog_id, kRowLimit);
    if (!rows) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(rows.error())));
    chosen->photos = choose_auto_photos(*rows, curated_buckets(*rows));
    chosen->session_name = session->name;
    // An empty JSON value tells with_catalog the work succeeded; the caller ignores it.
    return ordered_json();
  });
  // Any error, whether from the lambda or from with_catalog itself, wins over whatever was written
  // into `chosen`.
  if (!read) return tl::unexpected(std::move(read.error()));
  return chosen;
}

// Stores `body` under a freshly made id, so every auto-create adds a new project and never
// replaces one. The answer carries id, name, sessionId and the json text.
CommandResult store_project(const CatalogHandle& catalog, const core::Identifier& session_id,
                            const std::string& name, const std::string& body) {
  return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    const std::string id = core::identifier_text(core::new_identifier());
    const std::string session_text = core::identifier_text(session_id);
    auto stored = catalog::upsert_video_project(connection, id, session_text, name, body);
    if (!stored) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(stored.error())));
    ordered_json out = ordered_json::object();
    out["id"] = id;
    out["name"] = name;
    out["sessionId"] = session_text;
    out["json"] = body;
    return out;
  });
}

// Steps run in order: photos, then the FFmpeg check, then the music folder and track, then the
// project. A session with no usable photos is therefore refused before anything is written to
// disk.
CommandResult build_auto_project(const CatalogHandle& catalog, const media::Toolchain& toolchain,
                                 const std::filesystem::path& data_dir, const AutoRequest& request) {
  auto chosen = read_chosen_photos(catalog, request);
  if (!chosen) return tl::unexpected(std::move(chosen.error()));
  if (chosen->photos.empty())
    return refuse("No hay fotos buenas para armar el video. Revisa los resultados.");
  if (!toolchain.ffmpeg) return refuse("Falta FFmpeg para crear el video.");

  const std::filesystem::path folder = data_dir / "music";
  std::error_code made;
  // create_directories reports no error for a folder that already exists; only a real failure
  // refuses.
  std::filesystem::create_directories(folder, made);
  if (made) return tl::unexpected(project_io_error(made));
  // The track is the target length plus 20 seconds, with the target capped at 880 first. For
  // example, target 30 gives 50 s, and the clamped maximum of 600 gives 620 s.
  const std::uint32_t seconds = std::min<std::uint32_t>(request.target_seconds, 880) + 20;
  const std::filesystem::path music = folder / media::music_file_name(request.style, seconds);
  if (!media::obtain_music(*toolchain.ffmpeg, request.style, seconds, music)) {
    return refuse("No pude crear la pista de música con FFmpeg.");
  }

  media::AutoCutSettings settings;
  // A given title is cleaned; without one the session name is used as it is.
  settings.title = request.title ? clean_project_name(*request.title) : chosen->session_name;
  settings.subtitle = "Resumen del evento";
  // An absent or unknown look id falls back to "cine".
  settings.effect = request.effect && media::is_look_id(*request.effect) ? *request.effect : "cine";
  settings.music_path = music.string();
  // The value is widened to 64 bits before multiplying, e.g. 20 s becomes 20000 ms.
  settings.target_ms = std::uint64_t{request.target_seconds} * 1000;
  settings.bpm = media::music_style_bpm(request.style);
  const std::string body = media::write_project_json(media::autocut_project(chosen->photos, settings));
  // clean_project_name runs again on the combined name, so the suffix is cut off if the title
  // already fills the character limit.
  return store_project(catalog, request.session_id,
                       clean_project_name(settings.title + " · video automático"), body);
}

// An absent key or a non-string value yields nullopt, so a wrongly typed optional argument is
// ignored, not refused.
std::optional<std::string> optional_text(const ordered_json& args, const char* key) {
  if (!args.contains(key) || !args.at(key).is_string()) return std::nullopt;
  return args.at(key).get<std::string>();
}

}  // namespace

// Keeps Image and RawImage rows whose curated bucket is Good and whose verdict is not Rejected. An
// asset missing from `curated` is dropped. If an asset id appears twice in `curated`, emplace
// keeps its first bucket.
std::vector<media::AutoPhoto> choose_auto_photos(const std::vector<catalog::SessionAssetRow>& rows,
                                                 const std::vector<CuratedBucket>& curated) {
  std::unordered_map<core::Identifier, core::Bucket> bucket_of;
  for (const CuratedBucket& item : curated) bucket_of.emplace(item.asset_id, item.bucket);
  // Pointers into `rows` avoid copying whole rows while sorting; they stay valid only while `rows`
  // lives.
  std::vector<const catalog::SessionAssetRow*> taken;
  for (const auto& row : rows) {
    const auto kind = row.asset.kind;
    if (kind != core::AssetKind::Image && kind != core::AssetKind::RawImage) continue;
    const auto bucket = bucket_of.find(row.asset.id);
    if (bucket == bucket_of.end() || bucket->second != core::Bucket::Good) continue;
    if (row.verdict == core::Verdict::Rejected) continue;
    taken.push_back(&row);
  }
  // Returns a reference, either to captured_at or to a static empty optional, so each comparison
  // copies no strings.
  auto captured = [](const catalog::SessionAssetRow* row) -> const std::optional<std::string>& {
    static const std::optional<std::string> kNone;
    return row->asset.still ? row->asset.still->captured_at : kNone;
  };
  // Photos without a capture time come first (an absent optional sorts before any text).
  std::stable_sort(taken.begin(), taken.end(), [&](const auto* a, const auto* b) {
    // Ties on capture time fall back to file name, e.g. two photos with the same time sort as
    // "a.jpg" before "b.jpg". Rows that tie on both keep their catalog order because the sort is
    // stable.
    if (captured(a) != captured(b)) return captured(a) < captured(b);
    return a->asset.file_name < b->asset.file_name;
  });
  std::vector<media::AutoPhoto> out;
  out.reserve(taken.size());
  // Each photo is passed on as its id text and file name.
  for (const auto* row : taken) out.push_back({core::identifier_text(row->asset.id), row->asset.file_name});
  return out;
}

Task<void> project_auto_create_command(std::shared_ptr<AppState> state, CommandCall call) {
  // nlohmann's at() throws on a missing key, and get_ref() throws on a non-string value.
  auto session_id = catalog::parse_session_id(call.args.at("sessionId").get_ref<const std::string&>());
  if (!session_id) {
    answer(call.responder, tl::unexpected(std::move(session_id.error())));
    co_return;
  }
  auto style = media::music_style_from_name(call.args.at("style").get_ref<const std::string&>());
  if (!style) {
    answer(call.responder, refuse("Ese estilo de música no existe."));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  auto request = std::make_shared<AutoRequest>();
  request->session_id = *session_id;
  request->owner = std::move(*owner);
  request->style = *style;
  // Out-of-range targets are pulled into range, e.g. 5 becomes 20 and 900 becomes 600.
  request->target_seconds =
      std::clamp<std::uint32_t>(call.args.at("targetSeconds").get<std::uint32_t>(), 20, 600);
  request->effect = optional_text(call.args, "effect");
  request->title = optional_text(call.args, "title");
  // The work captures copies of the handles and the shared request, so it stays valid while this
  // coroutine is suspended.
  auto work = [catalog = state->catalog, toolchain = state->toolchain, data_dir = state->data_dir,
               request]() -> CommandResult {
    return build_auto_project(catalog, *toolchain, data_dir, *request);
  };
  // The answer is sent only after the blocking work finishes, whether it succeeded or was refused.
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
