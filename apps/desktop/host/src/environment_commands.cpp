/*
 * Answers environment commands for the desktop host. The check command probes the local media
 * toolchain and the cloud service's readiness endpoint on the blocking pool. It then combines both
 * results with the current sign-in state into a list of items for the caller. The install command
 * accepts only FFmpeg, installs it through PackageKit's `pkcon`, and judges success by resolving
 * the tools again afterwards. The restart command asks the host, when present, to restart the
 * process.
 */
#include "lumivane/desktop/environment_commands.h"

#include <chrono>

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/http/http_client.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;

constexpr std::string_view kTarget = "lumivane_desktop_lib::commands::environment";

bool signed_in(const AppState& state) {
  // A failed read lock counts as signed out, the same as an empty session.
  auto guard = state.session->read();
  return guard && (**guard).has_value();
}

tl::unexpected<core::IpcError> refuse(std::string_view message) {
  return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, message));
}

}  // namespace

media::CloudCheck check_cloud_service(const std::optional<ParsedUrl>& api_base_url,
                                      const std::optional<std::string>& ca_file) {
  // Every failure here returns false with a user-facing message instead of an error value, so the
  // check always produces a reportable result.
  if (!api_base_url) return {false, "Esta copia no tiene configurado el servicio de Lumivane."};
  // The readiness path is resolved relative to the configured base URL.
  const auto address = api_base_url->resolve("readyz");
  if (!address) return {false, "Dirección inválida."};
  http::HttpClientSettings settings;
  // Both the connect and request limits are eight seconds, which bounds how long an unreachable or
  // hung service can stall the check.
  settings.request_limit = std::chrono::seconds(8);
  settings.connect_limit = std::chrono::seconds(8);
  settings.ca_file = ca_file;
  auto client = http::HttpClient::create(std::move(settings));
  if (!client) return {false, "Sin cliente de red."};
  const auto status = client->get_status(address->text());
  if (!status) return {false, "Sin conexión con el servicio. Revisa tu internet."};
  // Only 2xx counts as connected; for example, a 503 reply gives "El servicio respondió 503.".
  if (*status < 200 || *status > 299) return {false, fmt::format("El servicio respondió {}.", *status)};
  return {true, "Conectado."};
}

Task<void> environment_check_command(std::shared_ptr<AppState> state, CommandCall call) {
  using Facts = std::pair<media::EnvironmentProbe, media::CloudCheck>;
  auto work = [toolchain = state->toolchain,
               base = state->config.api_base_url]() -> tl::expected<Facts, core::IpcError> {
    try {
      auto probe = media::probe_environment(*toolchain);
      // The CA file comes from the LUMIVANE_TLS_CA_FILE environment variable, which is read each
      // time the check runs.
      auto cloud = check_cloud_service(base, core::process_env_lookup()("LUMIVANE_TLS_CA_FILE"));
      return Facts{probe, std::move(cloud)};
    } catch (...) {
      return tl::unexpected(core::command_error(IpcErrorCode::Internal, "environment check"));
    }
  };
  auto facts = co_await run_blocking(call.name, std::move(work));
  if (!facts) {
    answer(call.responder, tl::unexpected(std::move(facts.error())));
    co_return;
  }
  // Sign-in state is read after the blocking work returns, on the coroutine side rather than
  // inside the pool task.
  const auto items = media::environment_items(facts->first, facts->second, signed_in(*state));
  answer(call.responder, media::environment_to_json(items));
}

Task<void> environment_install_command(std::shared_ptr<AppState> /*state*/, CommandCall call) {
  // Any value other than "ffmpeg" is refused before any work is scheduled.
  if (call.args.at("what").get<std::string>() != "ffmpeg") {
    answer(call.responder, refuse("Eso no lo puede instalar Lumivane."));
    co_return;
  }
  // The lookup for `pkcon` runs before scheduling, so a machine without PackageKit gets an
  // immediate refusal naming the apt command.
  const auto pkcon = media::find_pkcon();
  if (!pkcon) {
    answer(
        call.responder,
        refuse(
            "Este equipo no tiene PackageKit. Instala el paquete «ffmpeg» de Debian (por ejemplo: sudo apt "
            "install ffmpeg)."));
    co_return;
  }
  auto work = [pkcon = *pkcon]() -> CommandResult {
    try {
      const auto code = media::install_ffmpeg_with_pkcon(pkcon);
      if (!code) {
        LV_LOG_ERROR(kTarget, "could not start pkcon", {"error", code.error().display()});
        return refuse("No pude iniciar PackageKit.");
      }
      // Whatever pkcon answered, what counts is whether both tools can be found now.
      const media::Toolchain fresh = media::resolve_tool();
      // Both ffmpeg and ffprobe must resolve; finding only one of them counts as a failed install.
      if (fresh.ffmpeg && fresh.ffprobe) return nlohmann::ordered_json(true);
      // The `pkcon` exit code is logged only when it ran but the tools are still missing.
      LV_LOG_WARN(kTarget, "pkcon did not leave ffmpeg installed", {"code", *code});
      return refuse("No se pudo instalar FFmpeg. Revisa tu conexión y vuelve a intentarlo.");
    } catch (...) {
      return tl::unexpected(core::command_error(IpcErrorCode::Internal, "environment install"));
    }
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

CommandResult environment_restart(AppState& state) {
  // Without a host this does nothing, yet it still replies with empty JSON.
  if (state.host != nullptr) state.host->restart_process();
  return nlohmann::ordered_json();
}

}  // namespace lumivane::desktop
