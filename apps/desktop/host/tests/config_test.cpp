/*
 * Checks how runtime configuration is built from an environment lookup merged with compiled-in
 * build values. It covers trimming of Unicode white space, invalid UTF-8 counting as unset, an
 * identity config only when key, project id and tenant id are all present, scope splitting, and an
 * API base URL that is accepted only as https with a host and otherwise logs one error. FakeEnv
 * supplies the values and records the order of reads, so tests can also pin which variables are
 * consulted. LogCapture collects every log line written during a case. Table-driven suites cover
 * read_runtime_config, env_or_default, make_identity_platform_config and the execution record
 * settings, with each case's name becoming its test name.
 */
#include "lumivane/desktop/config.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/core/log.h"

namespace lumivane::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Env = std::map<std::string, std::string>;

// An environment of fixed values that remembers which names were read, in order.
struct FakeEnv {
  // Names mapped to values; a name absent from the map makes the lookup return nullopt, while a
  // name mapped to "" returns an empty string, so cases can tell unset from empty.
  Env values;
  // Every name passed to the lookup, repeats included, in call order; tests compare it with
  // ElementsAre to pin the order of reads.
  std::vector<std::string> reads;

  // The returned callable captures this, so the FakeEnv must outlive every call of the lookup;
  // each test keeps it as a local for that reason.
  EnvLookup lookup() {
    return [this](std::string_view name) -> std::optional<std::string> {
      // Recorded before the search, so reads of names that are missing are counted too.
      reads.emplace_back(name);
      auto it = values.find(std::string(name));
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

// What a fully configured build compiles in.
BuildConfigValues configured_build() {
  // Positional fields: app env, API key, project id, tenant id, scope text, API base URL, and two
  // trailing values left empty.
  return BuildConfigValues{"production",           "AIzaSyBuildTimeKey-0123456789abcdefghi",
                           "lumivane-build",       "tenant-build",
                           "openid profile email", "https://api.lumivane.test/service/", {}, {}};
}

// What a default build compiles in: local-only.
BuildConfigValues local_only_build() {
  // Only the app env and scope text are set, so the build alone yields neither an identity config
  // nor an API base URL.
  return BuildConfigValues{"production", {}, {}, {}, "openid profile email", {}, {}, {}};
}

// Every log line written while it lives, without the time stamp.
class LogCapture {
 public:
  LogCapture() {
    log::install(log::Settings{*log::Filter::parse("trace"), false, [this](std::string_view line) {
                                 // Keeps everything but the first 28 characters and the last one;
                                 // a 100-character line keeps positions 28 through 98, which is 71
                                 // characters. A line shorter than 28 characters would make substr
                                 // throw.
                                 lines_.emplace_back(line.substr(28, line.size() - 29));
                               }});
  }
  ~LogCapture() {
    // Swaps in a default filter and a sink that discards lines, so no later log call writes into
    // lines_ after this object is gone.
    log::install(log::Settings{log::Filter(), false, [](std::string_view) {}});
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The single error line expected whenever an API base URL is refused, whether it came from the
// environment or the build.
const std::string kInvalidUrlLine =
    "ERROR lumivane_desktop_lib::config: API base URL is invalid; remote logout is disabled "
    "category=api_base_url_invalid";

// One row of the runtime table: the build values and environment given, and the app env, identity
// config, API base URL text and captured log lines expected back.
struct ConfigCase {
  const char* name;
  BuildConfigValues build;
  Env env;
  std::string app_env;
  // nullopt when the identity config must be absent.
  std::optional<IdentityPlatformConfig> identity;
  std::optional<std::string> api_base_url;
  // Compared in order and in full, so any extra line fails the case.
  std::vector<std::string> log_lines;
};

// The identity expected from configured_build(); the default list is the build's scope text split
// on spaces, and cases that only change scopes pass their own list.
IdentityPlatformConfig build_identity(std::vector<std::string> scopes = {"openid", "profile", "email"}) {
  return IdentityPlatformConfig{"AIzaSyBuildTimeKey-0123456789abcdefghi", "lumivane-build", "tenant-build",
                                std::move(scopes)};
}

class RuntimeConfigCases : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(RuntimeConfigCases, ReadsTheExpectedConfiguration) {
  const ConfigCase& c = GetParam();
  // Copies the case's environment, so each run reads its own map and starts with an empty read
  // record.
  FakeEnv env{c.env, {}};
  // Created before the read so every line logged during it is captured; it is destroyed at the end
  // of the test.
  LogCapture log;
  const RuntimeConfig config = read_runtime_config(env.lookup(), c.build);

  EXPECT_EQ(config.app_env, c.app_env);
  EXPECT_EQ(config.identity, c.identity);
  // ASSERT ends the test when presence differs, so the dereference below runs only when both sides
  // hold a URL.
  ASSERT_EQ(config.api_base_url.has_value(), c.api_base_url.has_value());
  if (config.api_base_url) {
    EXPECT_EQ(config.api_base_url->text(), *c.api_base_url);
    // Every accepted URL must report a lower-case scheme, including the case that gave HTTPS in
    // capitals.
    EXPECT_EQ(config.api_base_url->scheme(), "https");
  }
  EXPECT_THAT(log.lines(), ElementsAreArray(c.log_lines));
}

// A non-blank, trimmed environment value wins over the build value; a blank or invalid UTF-8 one
// falls back to the build. A refused URL leaves no API base URL while the identity stays. The last
// case shows trimming, scheme lower-casing and the removal of a/.. from the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeConfigCases,
    ::testing::Values(
        ConfigCase{"no_variable_uses_build_values",
                   configured_build(),
                   {},
                   "production",
                   build_identity(),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"local_only_build_logs_nothing",
                   local_only_build(),
                   {},
                   "production",
                   std::nullopt,
                   std::nullopt,
                   {}},
        ConfigCase{
            "no_app_env_anywhere", BuildConfigValues{}, {}, "development", std::nullopt, std::nullopt, {}},
        ConfigCase{"blank_app_env_keeps_build_value",
                   configured_build(),
                   {{"VITE_APP_ENV", "   "}},
                   "production",
                   build_identity(),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{
            "unicode_white_space_is_trimmed",
            configured_build(),
            {{"VITE_APP_ENV", "\u3000\u00a0 staging\t\n\u2029"},
             {"VITE_IDENTITY_PLATFORM_API_KEY", "  env-key\u0085"},
             {"VITE_RUMA_ID_PROJECT_ID", "\u2003env-project"},
             {"VITE_RUMA_ID_TENANT_ID", "env-tenant\u202f"}},
            "staging",
            IdentityPlatformConfig{"env-key", "env-project", "env-tenant", {"openid", "profile", "email"}},
            "https://api.lumivane.test/service/",
            {}},
        // U+200B (zero width space) and U+180E are not white space and stay part of the value.
        ConfigCase{"format_characters_are_not_trimmed",
                   configured_build(),
                   {{"VITE_APP_ENV", "\u200bqa\u180e"}},
                   "\u200bqa\u180e",
                   build_identity(),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"invalid_utf8_counts_as_unset",
                   configured_build(),
                   {{"VITE_APP_ENV", "st\xff"},
                    {"VITE_IDENTITY_PLATFORM_API_KEY", "\xc0\xaf"},
                    {"VITE_API_BASE_URL", "https://x.test/\xed\xa0\x80"}},
                   "production",
                   build_identity(),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"scopes_split_on_tab_and_space",
                   configured_build(),
                   {{"VITE_OIDC_SCOPES", "  openid\t email  "}},
                   "production",
                   build_identity({"openid", "email"}),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"scopes_split_on_unicode_white_space",
                   configured_build(),
                   {{"VITE_OIDC_SCOPES", "openid\u00a0profile\u2003\u2003email\u3000offline_access"}},
                   "production",
                   build_identity({"openid", "profile", "email", "offline_access"}),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"blank_scopes_fall_back_to_default",
                   local_only_build(),
                   {{"VITE_IDENTITY_PLATFORM_API_KEY", "k"},
                    {"VITE_RUMA_ID_PROJECT_ID", "p"},
                    {"VITE_RUMA_ID_TENANT_ID", "t"},
                    {"VITE_OIDC_SCOPES", " \t "}},
                   "production",
                   IdentityPlatformConfig{"k", "p", "t", {"openid", "profile", "email"}},
                   std::nullopt,
                   {}},
        ConfigCase{"scopes_without_openid_are_accepted",
                   configured_build(),
                   {{"VITE_OIDC_SCOPES", "email"}},
                   "production",
                   build_identity({"email"}),
                   "https://api.lumivane.test/service/",
                   {}},
        ConfigCase{"missing_identity_key_means_no_identity_silently",
                   local_only_build(),
                   {{"VITE_IDENTITY_PLATFORM_API_KEY", "k"}, {"VITE_RUMA_ID_TENANT_ID", "t"}},
                   "production",
                   std::nullopt,
                   std::nullopt,
                   {}},
        ConfigCase{"plain_http_url_is_refused",
                   configured_build(),
                   {{"VITE_API_BASE_URL", "http://api.lumivane.test"}},
                   "production",
                   build_identity(),
                   std::nullopt,
                   {kInvalidUrlLine}},
        ConfigCase{"text_that_is_no_url_is_refused",
                   configured_build(),
                   {{"VITE_API_BASE_URL", "not a url"}},
                   "production",
                   build_identity(),
                   std::nullopt,
                   {kInvalidUrlLine}},
        ConfigCase{"relative_reference_is_refused",
                   configured_build(),
                   {{"VITE_API_BASE_URL", "//api.lumivane.test/v1"}},
                   "production",
                   build_identity(),
                   std::nullopt,
                   {kInvalidUrlLine}},
        ConfigCase{"https_without_host_is_refused",
                   local_only_build(),
                   {{"VITE_API_BASE_URL", "https://"}},
                   "production",
                   std::nullopt,
                   std::nullopt,
                   {kInvalidUrlLine}},
        ConfigCase{"invalid_build_url_is_refused_too",
                   BuildConfigValues{"production", {}, {}, {}, {}, "ftp://files.lumivane.test/", {}, {}},
                   {},
                   "production",
                   std::nullopt,
                   std::nullopt,
                   {kInvalidUrlLine}},
        ConfigCase{"scheme_is_lower_cased_and_url_trimmed",
                   local_only_build(),
                   {{"VITE_API_BASE_URL", " \tHTTPS://api.lumivane.test:8443/a/../v1?x=1\n"}},
                   "production",
                   std::nullopt,
                   "https://api.lumivane.test:8443/v1?x=1",
                   {}}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(RuntimeConfigReading, ReadsKeysInOrderAndStopsAtTheFirstMissingIdentityKey) {
  FakeEnv configured;
  // With nothing in the environment, all nine names are read, in this fixed order.
  read_runtime_config(configured.lookup(), configured_build());
  EXPECT_THAT(configured.reads,
              ElementsAre("VITE_APP_ENV", "VITE_IDENTITY_PLATFORM_API_KEY", "VITE_RUMA_ID_PROJECT_ID",
                          "VITE_RUMA_ID_TENANT_ID", "VITE_OIDC_SCOPES", "VITE_API_BASE_URL",
                          "LUMIVANE_IDENTITY_ACCOUNTS_URL", "LUMIVANE_IDENTITY_TOKEN_URL", "LUMIVANE_TLS_CA_FILE"));

  // Only the API key is set and the build has no identity values, so the missing project id ends
  // the identity reads. The tenant id and scopes are never looked up, while the API URL and the
  // three names after it still are.
  FakeEnv local_only{{{"VITE_IDENTITY_PLATFORM_API_KEY", "k"}}, {}};
  read_runtime_config(local_only.lookup(), local_only_build());
  EXPECT_THAT(local_only.reads, ElementsAre("VITE_APP_ENV", "VITE_IDENTITY_PLATFORM_API_KEY",
                                            "VITE_RUMA_ID_PROJECT_ID", "VITE_API_BASE_URL",
                                            "LUMIVANE_IDENTITY_ACCOUNTS_URL", "LUMIVANE_IDENTITY_TOKEN_URL",
                                            "LUMIVANE_TLS_CA_FILE"));
}

// One env_or_default case: the variable, the build default and the expected result, where nullopt
// means unset.
struct EnvOrDefaultCase {
  const char* name;
  std::optional<std::string> variable;
  std::optional<std::string> build;
  std::optional<std::string> expected;
};

class EnvOrDefault : public ::testing::TestWithParam<EnvOrDefaultCase> {};

TEST_P(EnvOrDefault, ReturnsTrimmedValueOrFallback) {
  const EnvOrDefaultCase& c = GetParam();
  FakeEnv env;
  if (c.variable) env.values["KEY"] = *c.variable;
  std::optional<std::string_view> build;
  // The build default is a view into the case's string, which lives for the whole test.
  if (c.build) build = *c.build;
  // The result is the trimmed variable when it is non-blank valid UTF-8, otherwise the trimmed
  // build value when that is non-blank, otherwise nullopt.
  EXPECT_EQ(env_or_default(env.lookup(), "KEY", build), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvOrDefault,
    ::testing::Values(EnvOrDefaultCase{"absent_uses_trimmed_build", std::nullopt, " built\u00a0", "built"},
                      EnvOrDefaultCase{"absent_without_build", std::nullopt, std::nullopt, std::nullopt},
                      EnvOrDefaultCase{"blank_build_is_none", std::nullopt, "\u2028 \u205f", std::nullopt},
                      EnvOrDefaultCase{"empty_variable_uses_build", "", "built", "built"},
                      EnvOrDefaultCase{"blank_variable_uses_build", "\u1680\r\n\v\f", "built", "built"},
                      EnvOrDefaultCase{"variable_overrides_build", "\u2000env\u200a", "built", "env"},
                      EnvOrDefaultCase{"inner_white_space_kept", " a \u3000 b ", std::nullopt, "a \u3000 b"},
                      EnvOrDefaultCase{"invalid_utf8_uses_build", "env\x80", "built", "built"},
                      EnvOrDefaultCase{"truncated_sequence_is_unset", "\xe3\x80", std::nullopt,
                                       std::nullopt}),
    [](const ::testing::TestParamInfo<EnvOrDefaultCase>& info) { return std::string(info.param.name); });

// Arguments for make_identity_platform_config and the exact error text expected for the first one
// that fails.
struct IdentityCheckCase {
  const char* name;
  std::string api_key;
  std::string project_id;
  std::string tenant_id;
  std::vector<std::string> scopes;
  std::string error;
};

class IdentityCheck : public ::testing::TestWithParam<IdentityCheckCase> {};

// The first two cases also leave the following values blank or empty, so the message shows the
// checks run in the order key, project id, tenant id, scopes.
TEST_P(IdentityCheck, RefusesTheFirstInvalidValue) {
  const IdentityCheckCase& c = GetParam();
  auto result = make_identity_platform_config(c.api_key, c.project_id, c.tenant_id, c.scopes);
  ASSERT_FALSE(result.has_value());
  // Every refusal has the InvalidConfiguration kind; only the display text tells them apart.
  EXPECT_EQ(result.error().kind, core::CoreErrorKind::InvalidConfiguration);
  EXPECT_EQ(core::core_error_display(result.error()), c.error);
}

// The no_scope message names openid, yet scopes_without_openid_are_accepted shows that any
// non-empty list passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityCheck,
    ::testing::Values(
        IdentityCheckCase{"api_key_first",
                          " ",
                          "",
                          "",
                          {},
                          "invalid configuration: the Identity Platform API key is empty"},
        IdentityCheckCase{"project_id",
                          "k",
                          "\u3000",
                          "",
                          {},
                          "invalid configuration: the Identity Platform project id is empty"},
        IdentityCheckCase{"tenant_id",
                          "k",
                          "p",
                          "\t",
                          {"openid"},
                          "invalid configuration: the Identity Platform tenant id is empty"},
        IdentityCheckCase{
            "no_scope", "k", "p", "t", {}, "invalid configuration: at least the `openid` scope is required"}),
    [](const ::testing::TestParamInfo<IdentityCheckCase>& info) { return std::string(info.param.name); });

TEST(IdentityCheck, StoresTrimmedValues) {
  // White space around each string, including U+00A0, is trimmed before it is stored; the scope
  // list is stored as given.
  auto result = make_identity_platform_config(" k\u00a0", "\tp", "t ", {"openid"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (IdentityPlatformConfig{"k", "p", "t", {"openid"}}));
}

TEST(ApiBaseUrl, ResolvesAnAbsolutePathKeepingSchemeHostAndPort) {
  auto base = ParsedUrl::parse("https://api.lumivane.test:8443/service/v0/?q=1#f");
  ASSERT_TRUE(base.has_value());
  // An absolute path replaces the base's path, query and fragment, while the scheme, host and port
  // are kept.
  auto revoke = base->resolve("/v1/auth/revoke");
  ASSERT_TRUE(revoke.has_value());
  EXPECT_EQ(revoke->text(), "https://api.lumivane.test:8443/v1/auth/revoke");
  EXPECT_EQ(revoke->host(), "api.lumivane.test");
}

TEST(ApiBaseUrl, EmbeddedNulIsNoUrl) {
  // The length is given explicitly: 14 characters before the NUL, the NUL, and 10 after it make
  // 25. Without it, the view would end at the NUL and hide the trailing text.
  EXPECT_FALSE(ParsedUrl::parse(std::string_view("https://a.test\0.evil.test", 25)).has_value());
}

TEST(DataDirOverride, RawValueEmptyCountsAsUnset) {
  FakeEnv unset;
  // data_dir_override reads LUMIVANE_DATA_DIR; both unset and empty give nullopt.
  EXPECT_EQ(data_dir_override(unset.lookup()), std::nullopt);
  FakeEnv empty{{{"LUMIVANE_DATA_DIR", ""}}, {}};
  EXPECT_EQ(data_dir_override(empty.lookup()), std::nullopt);
  // Neither trimmed nor checked for UTF-8: a path is any bytes.
  FakeEnv raw{{{"LUMIVANE_DATA_DIR", " /srv/fotos\xff "}}, {}};
  // The value becomes the path byte for byte, including the spaces and the 0xff byte.
  EXPECT_EQ(data_dir_override(raw.lookup()), std::filesystem::path(" /srv/fotos\xff "));
}

TEST(ExecutionRecordSettings, DefaultsWhenNothingIsSet) {
  FakeEnv env;
  const catalog::ExecutionRecordSettings settings =
      read_execution_record_settings(env.lookup(), "/data/lumivane", "staging");
  EXPECT_EQ(settings, (catalog::ExecutionRecordSettings{
                          false, "/data/lumivane/telemetry/execution-record.v1.jsonl", std::nullopt,
                          "unassigned", "unassigned", "staging", std::nullopt}));
  // All six names are read, in this order, even when none is set.
  EXPECT_THAT(env.reads, ElementsAre("EXECUTION_RECORD_ENABLED", "EXECUTION_RECORD_PATH",
                                     "EXECUTION_COMPUTE_RATE_MICROS_PER_HOUR", "EXECUTION_OWNER_NAMESPACE",
                                     "EXECUTION_ECOSYSTEM_ID", "EXECUTION_RATE_CARD_ID"));
}

TEST(ExecutionRecordSettings, ValuesAreTakenUnchanged) {
  FakeEnv env{{{"EXECUTION_RECORD_ENABLED", "tRuE"},
               {"EXECUTION_RECORD_PATH", " /var/record \xfe.jsonl"},
               {"EXECUTION_COMPUTE_RATE_MICROS_PER_HOUR", "+250"},
               {"EXECUTION_OWNER_NAMESPACE", ""},
               {"EXECUTION_ECOSYSTEM_ID", " eco "},
               {"EXECUTION_RATE_CARD_ID", ""}},
              {}};
  const catalog::ExecutionRecordSettings settings =
      read_execution_record_settings(env.lookup(), "/data", "production");
  // Only the enabled flag ignores letter case, and the rate accepts a leading plus. Path, owner,
  // ecosystem and rate card keep spaces, odd bytes and emptiness as given, so an empty rate card
  // id is an empty string, not absent.
  EXPECT_EQ(settings, (catalog::ExecutionRecordSettings{true, " /var/record \xfe.jsonl", 250, "", " eco ",
                                                        "production", ""}));
}

TEST(ExecutionRecordSettings, InvalidUtf8CountsAsUnsetAndEmptyPathAsDefault) {
  FakeEnv env{{{"EXECUTION_RECORD_PATH", ""},
               {"EXECUTION_COMPUTE_RATE_MICROS_PER_HOUR", "\xff"},
               {"EXECUTION_OWNER_NAMESPACE", "ns\xc3"},
               {"EXECUTION_ECOSYSTEM_ID", "\xed\xbf\xbf"},
               {"EXECUTION_RATE_CARD_ID", "\x80"}},
              {}};
  const catalog::ExecutionRecordSettings settings =
      read_execution_record_settings(env.lookup(), "/data", "production");
  // Invalid UTF-8 makes the rate, owner, ecosystem and rate card unset, so each takes its default,
  // and an empty path also gives the default path.
  EXPECT_EQ(settings, (catalog::ExecutionRecordSettings{false, "/data/telemetry/execution-record.v1.jsonl",
                                                        std::nullopt, "unassigned", "unassigned",
                                                        "production", std::nullopt}));
}

// A test name from a raw value: its letters and digits, prefixed by the case's index.
template <typename Param>
std::string value_name(const ::testing::TestParamInfo<Param>& info) {
  // The index prefix keeps names unique and non-empty even when a value has no letters or digits;
  // e.g. index 8 with "" gives v8_, and index 1 with TRUE gives v1_TRUE.
  std::string name = "v" + std::to_string(info.index) + "_";
  // Each byte is tested alone, so every byte of a multi-byte UTF-8 sequence is dropped for falling
  // outside the ASCII ranges.
  for (const char c : std::string_view(info.param.first)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name.push_back(c);
  }
  return name;
}

class RecordEnabled : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// Enabled only for the exact word true in any letter case; surrounding spaces, extra letters,
// other words or an empty value leave it off.
TEST_P(RecordEnabled, OnlyTrueInAnyCase) {
  FakeEnv env{{{"EXECUTION_RECORD_ENABLED", GetParam().first}}, {}};
  EXPECT_EQ(read_execution_record_settings(env.lookup(), "/d", "production").enabled, GetParam().second)
      << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordEnabled,
                         ::testing::Values(std::pair{"true", true}, std::pair{"TRUE", true},
                                           std::pair{"True", true}, std::pair{"yes", false},
                                           std::pair{"1", false}, std::pair{" true", false},
                                           std::pair{"true ", false}, std::pair{"truee", false},
                                           std::pair{"", false}),
                         [](const auto& info) { return value_name(info); });

class ComputeRate : public ::testing::TestWithParam<std::pair<const char*, std::optional<std::uint64_t>>> {};

// Accepts one optional plus and decimal digits, leading zeros allowed, up to UINT64_MAX. A minus
// (even -0), a second plus, spaces, other characters, empty text and non-ASCII input give nullopt.
TEST_P(ComputeRate, ParsesUnsignedDecimal) {
  FakeEnv env{{{"EXECUTION_COMPUTE_RATE_MICROS_PER_HOUR", GetParam().first}}, {}};
  EXPECT_EQ(read_execution_record_settings(env.lookup(), "/d", "production").compute_rate_micros_per_hour,
            GetParam().second)
      << GetParam().first;
}

// 18446744073709551615 equals UINT64_MAX and parses, while one more, 18446744073709551616,
// overflows and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeRate,
    ::testing::Values(
        std::pair{"+250", std::optional<std::uint64_t>(250)}, std::pair{"0", std::optional<std::uint64_t>(0)},
        std::pair{"007", std::optional<std::uint64_t>(7)},
        std::pair{"18446744073709551615", std::optional<std::uint64_t>(UINT64_MAX)},
        std::pair{"18446744073709551616", std::optional<std::uint64_t>()},
        std::pair{"99999999999999999999", std::optional<std::uint64_t>()},
        std::pair{"-5", std::optional<std::uint64_t>()}, std::pair{"-0", std::optional<std::uint64_t>()},
        std::pair{"12a", std::optional<std::uint64_t>()}, std::pair{"", std::optional<std::uint64_t>()},
        std::pair{"+", std::optional<std::uint64_t>()}, std::pair{"++1", std::optional<std::uint64_t>()},
        std::pair{" 5", std::optional<std::uint64_t>()}, std::pair{"5 ", std::optional<std::uint64_t>()},
        std::pair{"\xd9\xa5", std::optional<std::uint64_t>()}),
    [](const auto& info) { return value_name(info); });

}  // namespace
}  // namespace lumivane::desktop
