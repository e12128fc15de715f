#pragma once

// The runtime configuration, read once at start-up from the process environment. Several keys have a value
// compiled into the build; the environment only overrides it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/catalog/execution_record.h"
#include "lumivane/core/core_error.h"
#include "lumivane/desktop/env_lookup.h"

namespace lumivane::desktop {

// The values compiled in through the LUMIVANE_VITE_* cache variables. An empty value counts as none.
struct BuildConfigValues {
  std::optional<std::string> app_env;
  std::optional<std::string> identity_platform_api_key;
  std::optional<std::string> ruma_id_project_id;
  std::optional<std::string> ruma_id_tenant_id;
  std::optional<std::string> oidc_scopes;
  std::optional<std::string> api_base_url;
  std::optional<std::string> identity_accounts_url;
  std::optional<std::string> identity_token_url;
};

// The values of this build.
BuildConfigValues compiled_build_values();

// An absolute URL as parsed by libcurl: scheme lower-cased, dot segments removed.
class ParsedUrl {
 public:
  // Nothing when `text` is not an absolute URL.
  static std::optional<ParsedUrl> parse(std::string_view text);

  // Standard reference resolution against this URL (an absolute path replaces the path and keeps scheme, host
  // and port); nothing when the reference does not resolve.
  std::optional<ParsedUrl> resolve(std::string_view reference) const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }

  friend bool operator==(const ParsedUrl& a, const ParsedUrl& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
};

struct IdentityPlatformConfig {
  std::string api_key;
  std::string project_id;
  std::string tenant_id;
  // The OAuth scopes in the order written; each non-empty and free of white space.
  std::vector<std::string> scopes;

  friend bool operator==(const IdentityPlatformConfig&, const IdentityPlatformConfig&) = default;
};

// Checks, in this order, the API key, project id and tenant id (trimmed, not empty) and that at least one
// scope is given; the values are stored trimmed. The error is of kind InvalidConfiguration.
tl::expected<IdentityPlatformConfig, core::CoreError> make_identity_platform_config(
    std::string_view api_key, std::string_view project_id, std::string_view tenant_id,
    std::vector<std::string> scopes);

struct RuntimeConfig {
  std::string app_env;
  // None: sign-in is not configured.
  std::optional<IdentityPlatformConfig> identity;
  // Always https when present. None: remote sign-out (and the cloud service) is not configured.
  std::optional<ParsedUrl> api_base_url;
  // The identity platform's account methods and secure-token endpoint; https. Sign-in needs both.
  std::optional<ParsedUrl> identity_accounts_url;
  std::optional<ParsedUrl> identity_token_url;
  // LUMIVANE_TLS_CA_FILE: PEM authorities trusted instead of the system's (tests only; warned at start).
  std::optional<std::string> tls_ca_file;
};

// The environment value of `name` trimmed of Unicode white space, else the trimmed build-time value; a blank
// or non-UTF-8 variable counts as absent, and a blank build-time value as none.
std::optional<std::string> env_or_default(const EnvLookup& env, std::string_view name,
                                          std::optional<std::string_view> build_value);

// LUMIVANE_DATA_DIR as the environment holds it (not trimmed, any bytes); an empty value counts as unset.
std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env);

// VITE_APP_ENV; "development" when neither the environment nor the build gives one.
std::string read_app_env(const EnvLookup& env, const BuildConfigValues& build);

// The identity platform settings; none when a key is missing (nothing logged) or the settings are invalid (an
// error is logged).
std::optional<IdentityPlatformConfig> read_identity(const EnvLookup& env, const BuildConfigValues& build);

// VITE_API_BASE_URL; none when missing (nothing logged), or when it is no https URL (an error is logged).
std::optional<ParsedUrl> read_api_base_url(const EnvLookup& env, const BuildConfigValues& build);

// An https URL from the environment variable `name` or the build value; none when missing (nothing logged) or
// when it is no https URL (an error is logged).
std::optional<ParsedUrl> read_https_url(const EnvLookup& env, std::string_view name,
                                        const std::optional<std::string>& build_value);

// app_env, identity, api_base_url, the identity endpoints and the CA file, in that order.
RuntimeConfig read_runtime_config(const EnvLookup& env,
                                  const BuildConfigValues& build = compiled_build_values());

// The EXECUTION_* keys; the record path defaults to <data_dir>/telemetry/execution-record.v1.jsonl (nothing
// is created) and the environment is a copy of `app_env`.
catalog::ExecutionRecordSettings read_execution_record_settings(const EnvLookup& env,
                                                                const std::filesystem::path& data_dir,
                                                                std::string_view app_env);

}  // namespace lumivane::desktop
