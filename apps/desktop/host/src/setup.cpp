/*
 * Builds the shared application state at start. It picks the data folder, reads the runtime
 * config, opens the catalog there, and resolves the media tools, the preview folder, the execution
 * recorder and the optional auth service. Last, it sizes the main window. Auth is built only when
 * identity settings exist. Remote logout is an optional part of auth that also needs an API base
 * URL and its own HTTP client. A catalog that will not open is the only failure setup_app returns;
 * missing auth pieces are logged and left null.
 */
#include <chrono>
#include <utility>

#include "lumivane/auth/credential_store.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/app_state.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateTarget = "lumivane_desktop_lib::state";
constexpr std::string_view kApplicationId = "com.rumaxel.lumivane";

// Returns null, never an error, when identity settings are missing or the identity HTTP client
// can't be created. app_info reports that null as authConfigured false.
std::shared_ptr<const AuthService> build_auth_service(const RuntimeConfig& config) {
  if (!config.identity) {
    LV_LOG_WARN(
        kStateTarget,
        "authentication is not configured: Lumivane runs local-only until VITE_IDENTITY_PLATFORM_API_KEY, "
        "VITE_RUMA_ID_PROJECT_ID and VITE_RUMA_ID_TENANT_ID are set");
    return nullptr;
  }
  const IdentityPlatformConfig& identity_config = *config.identity;
  auto store = auth::secret_service_store();
  // The signed-in session is kept in the secret store under its own entry name, separate from the
  // pending-revocation entry below.
  auth::CredentialEntry session_entry(store, auth::kCredentialService, "oidc-session");

  auto identity_http = HttpClient::create(kIdentityRequestLimit);
  if (!identity_http) {
    LV_LOG_ERROR(kStateTarget, "could not initialise the Identity Platform client",
                 {"error", "authentication is not configured: " + identity_http.error()});
    return nullptr;
  }
  auto identity = std::make_shared<IdentityPlatformClient>(
      IdentityPlatformClient{identity_config.api_key, identity_config.project_id, identity_config.tenant_id,
                             identity_config.scopes, std::move(*identity_http)});

  std::shared_ptr<RemoteLogoutClient> remote_logout;
  // A missing base URL only turns off remote logout. The service is still built, with a null
  // remote_logout.
  if (!config.api_base_url) {
    LV_LOG_WARN(kStateTarget, "remote logout is not configured",
                {"category", "remote_logout_not_configured"});
  } else {
    auth::CredentialEntry pending(store, auth::kCredentialService, "pending-remote-revocation");
    const auto endpoint = config.api_base_url->resolve("/v1/auth/revoke");
    // When the revoke URL does not resolve, no HTTP client is created, and both failures take the
    // same logged branch.
    auto revoke_http = endpoint ? HttpClient::create(kRevokeRequestLimit)
                                : tl::expected<HttpClient, std::string>(tl::unexpect, "no revoke endpoint");
    if (!endpoint || !revoke_http) {
      LV_LOG_ERROR(kStateTarget, "remote logout could not be initialised",
                   {"category", "remote_logout_init"});
    } else {
      remote_logout = std::make_shared<RemoteLogoutClient>(
          RemoteLogoutClient{endpoint->text(), std::move(*revoke_http), std::move(pending)});
    }
  }

  // The 300 seconds is passed as a std::chrono::seconds duration.
  return std::make_shared<const AuthService>(AuthService{std::move(session_entry), std::move(remote_logout),
                                                         std::move(identity), std::chrono::seconds(300)});
}

// Leaves the window unchanged when the host reports no monitor for it.
void size_main_window(HostServices& host) {
  const auto monitor = host.window_monitor("main");
  if (!monitor) return;
  host.resize_and_center("main", main_window_size(*monitor));
}

}  // namespace

fs::path default_data_dir(const EnvLookup& env) {
  // XDG base directories must be absolute; a relative value is ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / kApplicationId;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return fs::path(*home) / ".local" / "share" / kApplicationId;
  }
  // When neither variable can be used, data goes in the current working folder.
  return fs::path(".");
}

tl::expected<std::shared_ptr<AppState>, core::IpcError> setup_app(HostServices& host, const EnvLookup& env) {
  // An override from the environment wins. default_data_dir still runs either way, because
  // value_or takes its argument eagerly.
  fs::path data_dir = data_dir_override(env).value_or(default_data_dir(env));

  RuntimeConfig config = read_runtime_config(env);

  LV_LOG_INFO("lumivane_desktop_lib", "starting Lumivane", {"environment", config.app_env},
              {"data_dir", core::utf8_lossy(data_dir.string())});

  auto connection = catalog::open_catalog_in(data_dir);
  if (!connection) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(connection.error())));

  auto toolchain = std::make_shared<const media::Toolchain>(media::resolve_tool(env));
  auto previews = std::make_shared<const fs::path>(data_dir / "previews");
  auto recorder = std::make_shared<catalog::ExecutionRecorder>(
      read_execution_record_settings(env, data_dir, config.app_env));
  auto auth_service = build_auth_service(config);

  // The state is filled only after every part is built. state->host is a plain pointer, so host
  // must outlive the state.
  auto state = std::make_shared<AppState>();
  state->data_dir = std::move(data_dir);
  state->config = std::move(config);
  state->catalog = std::make_shared<core::PoisonMutex<catalog::CatalogConnection>>(std::move(*connection));
  state->toolchain = std::move(toolchain);
  state->previews = std::move(previews);
  state->recorder = std::move(recorder);
  state->cancel = std::make_shared<core::CancelSource>();
  state->auth = std::move(auth_service);
  state->session = std::make_shared<SessionLock>();
  state->host = &host;

  // Sizing comes after the state is complete. If no monitor is found, setup still succeeds.
  size_main_window(host);
  return state;
}

}  // namespace lumivane::desktop
