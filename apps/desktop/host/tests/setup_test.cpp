/*
 * Tests setup_app, which builds the AppState from a host and an environment map. The tests cover
 * where the data folder goes, what a first start creates, whether the identity variables turn on
 * authentication and remote sign-out, and what is logged. A data folder that cannot be created
 * must stop setup with a local-resource error before later steps run. default_data_dir is checked
 * on its own against XDG_DATA_HOME and HOME.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::LogCapture;
using testing::TempDir;

// The three identity variables; with them present the state carries an auth part, and without them
// auth stays null.
const std::map<std::string, std::string> kIdentity = {
    {"VITE_IDENTITY_PLATFORM_API_KEY", "key-123"},
    {"VITE_RUMA_ID_PROJECT_ID", "project-1"},
    {"VITE_RUMA_ID_TENANT_ID", "tenant-1"},
};

// base is taken by value, so the caller's map is untouched; insert keeps base's value when a key
// is in both maps.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& more) {
  base.insert(more.begin(), more.end());
  return base;
}

TEST(Setup, FirstStartCreatesOnlyTheDataFolderAndBuildsALocalOnlyState) {
  TempDir dir;
  // Two levels that do not exist yet, so setup must create missing parents.
  const fs::path data = dir.path() / "nested" / "data";
  LogCapture log("info");
  HeadlessHostServices host;
  auto state = setup_app(host, env_of({{"LUMIVANE_DATA_DIR", data.string()}}));
  ASSERT_TRUE(state.has_value()) << state.error().message;
  const AppState& s = **state;

  EXPECT_TRUE(fs::is_regular_file(data / "lumivane-catalog.db"));
  // Only the catalogue file is made; the previews and telemetry paths are set in the state, but
  // their folders are not created.
  EXPECT_FALSE(fs::exists(data / "previews"));
  EXPECT_FALSE(fs::exists(data / "telemetry"));
  EXPECT_EQ(s.data_dir, data);
  EXPECT_EQ(*s.previews, data / "previews");
  EXPECT_EQ(s.config.app_env, "production");
  ASSERT_NE(s.cancel, nullptr);
  EXPECT_EQ(s.auth, nullptr);
  ASSERT_NE(s.recorder, nullptr);
  // The recorder exists but is off, and its output path still points into the telemetry folder.
  EXPECT_FALSE(s.recorder->enabled());
  EXPECT_EQ(s.recorder->settings().path, data / "telemetry" / "execution-record.v1.jsonl");
  // On a first start the stored session reads back empty.
  EXPECT_FALSE((**s.session->read()).has_value());
  EXPECT_FALSE(s.catalog->is_poisoned());

  const auto started = log.matching("starting Lumivane");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find(" INFO lumivane_desktop_lib: starting Lumivane environment=production data_dir=" +
                            data.string()),
            std::string::npos)
      << started[0];
  // Without identity variables setup warns exactly once that authentication is off and never
  // reaches the remote-logout warning.
  const auto local_only = log.matching("authentication is not configured");
  ASSERT_EQ(local_only.size(), 1u);
  EXPECT_NE(local_only[0].find(" WARN lumivane_desktop_lib::state: "), std::string::npos);
  EXPECT_TRUE(log.matching("remote logout").empty());
}

TEST(Setup, ADataFolderThatCannotBeCreatedFailsThroughTheCatalogue) {
  TempDir dir;
  // A regular file stands where a folder is needed, so the data folder under it can never be
  // created.
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  LogCapture log("warn");
  // A monitor is given so the window size would be recorded if setup got that far; it stays unset
  // because setup stops at the catalogue.
  HeadlessHostServices host(MonitorInfo{1920, 1080, 1});
  auto state = setup_app(host, env_of({{"LUMIVANE_DATA_DIR", (blocker / "data").string()}}));
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error().code, core::IpcErrorCode::LocalResource);
  EXPECT_EQ(log.matching("catalog operation failed").size(), 1u);
  EXPECT_FALSE(host.last_size().has_value()) << "nothing after the failure runs";
}

TEST(Setup, SignInWithoutABaseUrlHasNoRemoteSignOut) {
  TempDir dir;
  LogCapture log("warn");
  HeadlessHostServices host;
  auto state = setup_app(host, env_of(with(kIdentity, {{"LUMIVANE_DATA_DIR", dir.path().string()}})));
  ASSERT_TRUE(state.has_value());
  const auto& auth = (*state)->auth;
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth->store.service(), "Lumivane");
  EXPECT_EQ(auth->store.account(), "oidc-session");
  EXPECT_EQ(auth->remote_logout, nullptr);
  // Fixed defaults: a 300 s sign-in window and a 30 s limit per identity request.
  EXPECT_EQ(auth->sign_in_window, std::chrono::seconds(300));
  ASSERT_NE(auth->identity, nullptr);
  EXPECT_EQ(auth->identity->api_key, "key-123");
  EXPECT_EQ(auth->identity->scopes, (std::vector<std::string>{"openid", "profile", "email"}));
  EXPECT_EQ(auth->identity->http.request_limit(), std::chrono::seconds(30));

  const auto warned = log.matching("remote logout is not configured");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find(" WARN lumivane_desktop_lib::state: remote logout is not configured "
                           "category=remote_logout_not_configured"),
            std::string::npos)
      << warned[0];
  EXPECT_TRUE(log.matching("authentication is not configured").empty());
}

TEST(Setup, SignInWithABaseUrlRevokesAtTheServicesRoot) {
  TempDir dir;
  LogCapture log("warn");
  HeadlessHostServices host;
  auto state = setup_app(
      host, env_of(with(kIdentity, {{"LUMIVANE_DATA_DIR", dir.path().string()},
                                    {"VITE_API_BASE_URL", "https://api.example.test:8443/base/v2?x=1"}})));
  ASSERT_TRUE(state.has_value());
  const auto& auth = (*state)->auth;
  ASSERT_NE(auth, nullptr);
  ASSERT_NE(auth->remote_logout, nullptr);
  EXPECT_EQ(auth->remote_logout->revoke_endpoint, "https://api.example.test:8443/v1/auth/revoke");
  EXPECT_EQ(auth->remote_logout->http.request_limit(), std::chrono::seconds(15));
  EXPECT_EQ(auth->remote_logout->pending.service(), "Lumivane");
  EXPECT_EQ(auth->remote_logout->pending.account(), "pending-remote-revocation");
  // With both identity and base URL set nothing is logged at warn level; front() is evaluated only
  // when the check fails, which means lines is not empty then.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();

  // app_info reports the configured authentication to the front end.
  const auto info = app_info(**state);
  EXPECT_EQ((*info)["authConfigured"], true);
}

TEST(Setup, DefaultDataFolderFollowsTheXdgRules) {
  // An absolute XDG_DATA_HOME wins, a relative one falls back to HOME/.local/share, and with
  // neither variable the folder is the current directory.
  EXPECT_EQ(default_data_dir(env_of({{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}})),
            fs::path("/xdg/com.rumaxel.lumivane"));
  EXPECT_EQ(default_data_dir(env_of({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}})),
            fs::path("/home/u/.local/share/com.rumaxel.lumivane"));
  EXPECT_EQ(default_data_dir(env_of({{"HOME", "/home/u"}})),
            fs::path("/home/u/.local/share/com.rumaxel.lumivane"));
  EXPECT_EQ(default_data_dir(env_of({})), fs::path("."));
}

}  // namespace
}  // namespace lumivane::desktop
