/*
 * Builds the desktop host's runtime configuration from an environment lookup, falling back to
 * values compiled into the build. Text settings go through env_or_default, which drops invalid
 * UTF-8 and blank values before trying the build value. Endpoint URLs are then parsed with
 * libcurl's URL API and kept only when their scheme is https. Invalid identity or URL settings are
 * logged and left unset, which turns the feature off instead of returning an error.
 * Execution-record settings are read separately, against the data directory and app environment.
 */
#include "lumivane/desktop/config.h"

#include <curl/curl.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"
#include "lumivane/core/white_space.h"

namespace lumivane::desktop {
namespace {

using core::split_white_space;
using core::trim_white_space;

// Log target for every message this file emits.
constexpr std::string_view kTarget = "lumivane_desktop_lib::config";
// Used when no scopes are configured; split on white space before validation.
constexpr std::string_view kDefaultScopes = "openid profile email";
// Fallback for the owner namespace and ecosystem id of execution records.
constexpr std::string_view kUnassigned = "unassigned";

// A variable that holds valid UTF-8, as is; anything else counts as unset.
std::optional<std::string> read_text(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> raw = env(name);
  if (!raw || !core::is_valid_utf8(*raw)) return std::nullopt;
  return raw;
}

// Only `a` is folded to lower case, so this matches only when `b` is already lower case: ("TRUE",
// "true") matches, ("true", "TRUE") does not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// An optional plus sign, then one or more ASCII digits, nothing else; nothing when it does not fit.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // "+" alone is empty once the sign is dropped and yields nothing; a minus sign fails the digit
  // test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying when value*10+digit would pass the u64 maximum:
    // "18446744073709551615" parses, "18446744073709551616" fails on its last digit.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Turns an empty compiled value into nothing, so a blank build setting behaves as unset.
std::optional<std::string> non_empty(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Frees a curl URL handle with curl_url_cleanup when the owning unique_ptr is destroyed.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::optional<std::string> url_part(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  // curl allocates the part's text; it is copied into a std::string and then released with
  // curl_free.
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

BuildConfigValues compiled_build_values() {
  return BuildConfigValues{
      non_empty(LUMIVANE_BUILD_VITE_APP_ENV),
      non_empty(LUMIVANE_BUILD_VITE_IDENTITY_PLATFORM_API_KEY),
      non_empty(LUMIVANE_BUILD_VITE_RUMA_ID_PROJECT_ID),
      non_empty(LUMIVANE_BUILD_VITE_RUMA_ID_TENANT_ID),
      non_empty(LUMIVANE_BUILD_VITE_OIDC_SCOPES),
      non_empty(LUMIVANE_BUILD_VITE_API_BASE_URL),
      non_empty(LUMIVANE_BUILD_IDENTITY_ACCOUNTS_URL),
      non_empty(LUMIVANE_BUILD_IDENTITY_TOKEN_URL),
  };
}

// A URL counts as parsed only when curl can render it whole and report both a scheme and a host;
// the stored text is curl's rendering, which can differ from the input.
std::optional<ParsedUrl> ParsedUrl::parse(std::string_view text) {
  CurlUrl handle(curl_url());
  if (!handle) return std::nullopt;
  // curl reads a C string: an embedded NUL would silently cut the URL short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // std::string(text) supplies the terminating NUL that a string_view does not guarantee.
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto full = url_part(handle.get(), CURLUPART_URL);
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!full || !scheme || !host) return std::nullopt;
  ParsedUrl url;
  url.text_ = std::move(*full);
  url.scheme_ = std::move(*scheme);
  url.host_ = std::move(*host);
  return url;
}

// Resolves `reference` against this URL and parses the result again, so the resolved URL must also
// have a scheme and a host.
std::optional<ParsedUrl> ParsedUrl::resolve(std::string_view reference) const {
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  CurlUrl handle(curl_url());
  if (!handle) return std::nullopt;
  // A handle that holds a URL resolves a relative reference against it.
  if (curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto full = url_part(handle.get(), CURLUPART_URL);
  if (!full) return std::nullopt;
  return parse(*full);
}

// The three identifiers are trimmed only when they are valid UTF-8; other text is kept untrimmed
// and only checked for emptiness. The first empty one, in the order key, project, tenant, is the
// error reported.
tl::expected<IdentityPlatformConfig, core::CoreError> make_identity_platform_config(
    std::string_view api_key, std::string_view project_id, std::string_view tenant_id,
    std::vector<std::string> scopes) {
  auto invalid = [](std::string detail) {
    return tl::unexpected(core::CoreError{core::CoreErrorKind::InvalidConfiguration, std::move(detail)});
  };
  const std::pair<std::string_view, const char*> values[] = {
      {api_key, "the Identity Platform API key is empty"},
      {project_id, "the Identity Platform project id is empty"},
      {tenant_id, "the Identity Platform tenant id is empty"},
  };
  IdentityPlatformConfig config;
  std::string* targets[] = {&config.api_key, &config.project_id, &config.tenant_id};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view value = values[i].first;
    const std::string_view trimmed = core::is_valid_utf8(value) ? core::trim_white_space(value) : value;
    if (trimmed.empty()) return invalid(values[i].second);
    *targets[i] = std::string(trimmed);
  }
  // Scopes are not checked one by one; any non-empty list is accepted.
  if (scopes.empty()) return invalid("at least the `openid` scope is required");
  config.scopes = std::move(scopes);
  return config;
}

std::optional<std::string> env_or_default(const EnvLookup& env, std::string_view name,
                                          std::optional<std::string_view> build_value) {
  // A set but blank variable does not hide the build value: an environment value of "  " with a
  // build value " dev " gives "dev".
  if (std::optional<std::string> value = read_text(env, name)) {
    const std::string_view trimmed = core::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (build_value && core::is_valid_utf8(*build_value)) {
    const std::string_view trimmed = core::trim_white_space(*build_value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Taken as is, with no UTF-8 check and no trimming; only an unset or empty value counts as unset.
std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env) {
  std::optional<std::string> raw = env("LUMIVANE_DATA_DIR");
  if (!raw || raw->empty()) return std::nullopt;
  return std::filesystem::path(std::move(*raw));
}

std::string read_app_env(const EnvLookup& env, const BuildConfigValues& build) {
  return env_or_default(env, "VITE_APP_ENV", build.app_env).value_or("development");
}

// A missing identifier returns nothing without a log; only a configuration that
// make_identity_platform_config rejects is logged.
std::optional<IdentityPlatformConfig> read_identity(const EnvLookup& env, const BuildConfigValues& build) {
  const auto api_key = env_or_default(env, "VITE_IDENTITY_PLATFORM_API_KEY", build.identity_platform_api_key);
  if (!api_key) return std::nullopt;
  const auto project_id = env_or_default(env, "VITE_RUMA_ID_PROJECT_ID", build.ruma_id_project_id);
  if (!project_id) return std::nullopt;
  const auto tenant_id = env_or_default(env, "VITE_RUMA_ID_TENANT_ID", build.ruma_id_tenant_id);
  if (!tenant_id) return std::nullopt;
  // Scopes fall back to kDefaultScopes and are split on white space before validation.
  const std::string scopes =
      env_or_default(env, "VITE_OIDC_SCOPES", build.oidc_scopes).value_or(std::string(kDefaultScopes));

  auto config = make_identity_platform_config(*api_key, *project_id, *tenant_id, split_white_space(scopes));
  if (!config) {
    LV_LOG_ERROR(kTarget, "Identity Platform configuration is invalid; sign-in is disabled",
                 {"error", core::core_error_display(config.error())});
    return std::nullopt;
  }
  return std::move(*config);
}

std::optional<ParsedUrl> read_api_base_url(const EnvLookup& env, const BuildConfigValues& build) {
  const auto text = env_or_default(env, "VITE_API_BASE_URL", build.api_base_url);
  if (!text) return std::nullopt;
  std::optional<ParsedUrl> url = ParsedUrl::parse(*text);
  // Only an https scheme is accepted; a parse failure and a wrong scheme share one log line.
  if (!url || url->scheme() != "https") {
    // The URL itself is not logged: it may carry credentials in its user-info part.
    LV_LOG_ERROR(kTarget, "API base URL is invalid; remote logout is disabled",
                 {"category", "api_base_url_invalid"});
    return std::nullopt;
  }
  return url;
}

std::optional<ParsedUrl> read_https_url(const EnvLookup& env, std::string_view name,
                                        const std::optional<std::string>& build_value) {
  const auto text = env_or_default(env, name, build_value);
  if (!text) return std::nullopt;
  std::optional<ParsedUrl> url = ParsedUrl::parse(*text);
  if (!url || url->scheme() != "https") {
    // The variable's name is logged, but not its value.
    LV_LOG_ERROR(kTarget, "an endpoint address is not an https URL; it is ignored", {"variable", name},
                 {"category", "endpoint_url_invalid"});
    return std::nullopt;
  }
  return url;
}

RuntimeConfig read_runtime_config(const EnvLookup& env, const BuildConfigValues& build) {
  RuntimeConfig config;
  config.app_env = read_app_env(env, build);
  config.identity = read_identity(env, build);
  config.api_base_url = read_api_base_url(env, build);
  config.identity_accounts_url =
      read_https_url(env, "LUMIVANE_IDENTITY_ACCOUNTS_URL", build.identity_accounts_url);
  config.identity_token_url = read_https_url(env, "LUMIVANE_IDENTITY_TOKEN_URL", build.identity_token_url);
  // The CA file has no compiled fallback, and choosing it logs a warning on every read of the
  // configuration.
  if (auto ca_file = env_or_default(env, "LUMIVANE_TLS_CA_FILE", std::nullopt)) {
    LV_LOG_WARN(kTarget,
                "trusting the certificate authorities of LUMIVANE_TLS_CA_FILE instead of the system's",
                {"category", "tls_ca_override"});
    config.tls_ca_file = std::move(ca_file);
  }
  return config;
}

catalog::ExecutionRecordSettings read_execution_record_settings(const EnvLookup& env,
                                                                const std::filesystem::path& data_dir,
                                                                std::string_view app_env) {
  catalog::ExecutionRecordSettings settings;
  const auto enabled = read_text(env, "EXECUTION_RECORD_ENABLED");
  // Enabled only for "true" in any ASCII case, with no trimming, so " true" leaves recording off.
  settings.enabled = enabled && equals_ignoring_ascii_case(*enabled, "true");

  // The path skips read_text's UTF-8 check; an unset or empty value uses
  // telemetry/execution-record.v1.jsonl under the data directory.
  std::optional<std::string> path = env("EXECUTION_RECORD_PATH");
  settings.path = (path && !path->empty()) ? std::filesystem::path(std::move(*path))
                                           : data_dir / "telemetry" / "execution-record.v1.jsonl";

  if (const auto rate = read_text(env, "EXECUTION_COMPUTE_RATE_MICROS_PER_HOUR")) {
    // An unparseable rate leaves the rate unset instead of failing.
    settings.compute_rate_micros_per_hour = parse_unsigned(*rate);
  }
  // read_text does not trim, so a blank namespace or ecosystem id is kept as given and not
  // replaced by the fallback.
  settings.owner_namespace = read_text(env, "EXECUTION_OWNER_NAMESPACE").value_or(std::string(kUnassigned));
  settings.ecosystem_id = read_text(env, "EXECUTION_ECOSYSTEM_ID").value_or(std::string(kUnassigned));
  // The environment is copied from the caller's app_env, not read from a variable here.
  settings.environment = std::string(app_env);
  settings.rate_card_id = read_text(env, "EXECUTION_RATE_CARD_ID");
  return settings;
}

}  // namespace lumivane::desktop
