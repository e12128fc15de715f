/*
 * Builds the setup checklist of four items: FFmpeg, the face detector, the cloud service and the
 * account. `probe_environment` gathers the facts: whether the stored toolchain has both ffmpeg and
 * ffprobe, whether a fresh lookup through `env` would find them, whether a face detector is
 * available and whether `pkcon` is on the PATH. `environment_items` turns those facts, the cloud
 * check and the sign-in state into user-facing Spanish text with ok, fixable and restart flags,
 * and `environment_to_json` serialises the list with an overall `ready` flag.
 * `install_ffmpeg_with_pkcon` runs the package install non-interactively and reports its exit
 * code.
 */
#include "lumivane/media/environment.h"

#include <charconv>

#include "lumivane/media/face_check.h"
#include "lumivane/media/tool_runner.h"

namespace lumivane::media {
namespace {

EnvironmentItem item(std::string id, std::string label, std::string purpose) {
  EnvironmentItem out;
  out.id = std::move(id);
  out.label = std::move(label);
  out.purpose = std::move(purpose);
  return out;
}

}  // namespace

EnvironmentProbe probe_environment(const Toolchain& stored, const core::EnvLookup& env) {
  EnvironmentProbe probe;
  probe.toolchain_in_state = stored.ffmpeg.has_value() && stored.ffprobe.has_value();
  // A fresh resolution can find tools installed after the stored toolchain was resolved. That case
  // is what produces the restart advice.
  const Toolchain fresh = resolve_tool(env);
  probe.toolchain_resolvable = fresh.ffmpeg.has_value() && fresh.ffprobe.has_value();
  probe.face_detector_ok = face_detector_available();
  probe.pkcon_present = find_pkcon(env).has_value();
  return probe;
}

std::vector<EnvironmentItem> environment_items(const EnvironmentProbe& probe, const CloudCheck& cloud,
                                               bool signed_in) {
  EnvironmentItem ffmpeg = item(
      "ffmpeg", "FFmpeg", "Leer y exportar video, audio, subtítulos, miniaturas y el seguimiento de cámara.");
  // The cases are checked in priority order: tools in the stored state, tools found only by a
  // fresh lookup, a package manager able to install them, and finally manual instructions.
  if (probe.toolchain_in_state) {
    ffmpeg.ok = true;
    ffmpeg.detail = "Instalado.";
  } else if (probe.toolchain_resolvable) {
    ffmpeg.detail = "Ya está instalado: reinicia Lumivane para usarlo.";
    ffmpeg.restart = true;
  } else if (probe.pkcon_present) {
    ffmpeg.detail = "Falta. Lumivane puede instalarlo (gratuito, unos 100 MB).";
    // `fixable` marks the case that `install_ffmpeg_with_pkcon` can handle.
    ffmpeg.fixable = true;
  } else {
    ffmpeg.detail =
        "Falta. Instala el paquete «ffmpeg» de Debian (por ejemplo: sudo apt install ffmpeg) y vuelve aquí.";
  }

  EnvironmentItem faces = item("faces", "Detector de rostros",
                               "Encuadrar caras, ojos cerrados, las mejores fotos y seguir a la persona.");
  faces.ok = probe.face_detector_ok;
  faces.detail = faces.ok
                     ? "Disponible."
                     : "Este equipo no lo ofrece (falta el paquete «opencv-data»); lo demás funciona igual.";

  EnvironmentItem service =
      item("cloud", "Servicio de Lumivane",
           "Las funciones de IA (revisión de fotos, subtítulos e imágenes) dependen de este servicio.");
  service.ok = cloud.ok;
  // The cloud item takes its state and detail text unchanged from the caller's check.
  service.detail = cloud.detail;

  EnvironmentItem account = item("session", "Cuenta", "La IA se usa con tu cuenta de Google.");
  account.ok = signed_in;
  account.detail = signed_in ? "Sesión iniciada." : "Inicia sesión con Google para usar la IA.";

  // The items are always in this order: ffmpeg, faces, cloud, session.
  return {std::move(ffmpeg), std::move(faces), std::move(service), std::move(account)};
}

nlohmann::ordered_json environment_to_json(const std::vector<EnvironmentItem>& items) {
  bool ready = true;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    // Only a failing ffmpeg or cloud item clears `ready`. A missing face detector or a signed-out
    // account still counts as ready, and an empty list is ready.
    if ((item.id == "ffmpeg" || item.id == "cloud") && !item.ok) ready = false;
    // `ordered_json` keeps keys in insertion order, so every item serialises its fields in the
    // same order.
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["id"] = item.id;
    one["label"] = item.label;
    one["purpose"] = item.purpose;
    one["ok"] = item.ok;
    one["detail"] = item.detail;
    one["fixable"] = item.fixable;
    one["restart"] = item.restart;
    list.push_back(std::move(one));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ready"] = ready;
  out["items"] = std::move(list);
  return out;
}

std::optional<std::filesystem::path> find_pkcon(const core::EnvLookup& env) {
  return find_on_path("pkcon", env);
}

tl::expected<int, MediaError> install_ffmpeg_with_pkcon(const std::filesystem::path& pkcon) {
  auto run = run_tool(pkcon, {"--plain", "--noninteractive", "install", "ffmpeg"}, "pkcon", std::nullopt);
  // A successful run reports 0. Errors other than a failed run pass through unchanged.
  if (run) return 0;
  if (!run.error().is<MediaError::Failed>()) return tl::unexpected(std::move(run.error()));
  // The runner reports a failed exit as "exit code N".
  const std::string& status = std::get<MediaError::Failed>(run.error().value).status;
  constexpr std::string_view prefix = "exit code ";
  int code = -1;
  if (status.starts_with(prefix))
    std::from_chars(status.data() + prefix.size(), status.data() + status.size(), code);
  return code;
}

}  // namespace lumivane::media
