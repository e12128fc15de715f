#include <gtest/gtest.h>

#include <barrier>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/auth/auth_service.h"
#include "lumivane/test_support/fake_peer.h"
#include "lumivane/test_support/temp_dir.h"
#include "memory_store.h"

namespace lumivane::auth {
namespace {

using Outcome = tl::expected<std::optional<AuthSession>, AuthError>;

int token_exchanges(const std::filesystem::path& log) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(R"("name": "token")") != std::string::npos) ++count;
  return count;
}

// Four users of the ID token arrive while the platform answers slowly: one exchange, one rotated token kept,
// one session for all of them. A rotated token sent twice would be refused and end the stored session.
TEST(RefreshSessionTest, ConcurrentCallersShareOneExchange) {
  const test_support::TempDir folder;
  const test_support::FakePeer peer({"python3", LUMIVANE_FAKES_DIR "/identity_fake_server.py",
                                     folder.path().string(), "--plan", R"({"token": [{"stall": 1.5}]})",
                                     "--refresh-token", "rt-seed"});
  auto memory = std::make_shared<MemoryStore>();
  const SessionStore store(CredentialEntry(memory, kCredentialService, "oidc-session"));
  ASSERT_TRUE(store.save(PersistedSession{"rt-seed", AuthUser{"u-1", "ana@example.test", "Ana", {}}, 1}));
  auto http =
      http::HttpClient::create({std::chrono::seconds(30), std::chrono::seconds(10), 1 << 20, peer.ca_file()});
  ASSERT_TRUE(http.has_value());
  auto identity = std::make_shared<IdentityPlatformClient>(
      IdentityPlatformClient{peer.base(), peer.base(), "key", "tenant", {"openid"}, std::move(*http)});
  const AuthService service(store, nullptr, identity, std::chrono::seconds(1));

  std::vector<Outcome> outcomes(4);
  std::barrier start(4);
  std::vector<std::thread> users;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    users.emplace_back([&, i] {
      start.arrive_and_wait();
      outcomes[i] = service.refresh_session();
    });
  }
  for (auto& user : users) user.join();

  const std::filesystem::path log = folder.path() / "requests.jsonl";
  EXPECT_EQ(token_exchanges(log), 1);
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_EQ((*outcome)->id_token, (*outcomes[0])->id_token);
    EXPECT_EQ((*outcome)->user.email, "ana@example.test");
  }
  const auto kept = store.load();
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ((*kept)->refresh_token, (*outcomes[0])->refresh_token);
  EXPECT_NE((*kept)->refresh_token, "rt-seed");

  // The shared outcome is not a cache: a later caller exchanges the rotated token.
  const Outcome later = service.refresh_session();
  ASSERT_TRUE(later.has_value() && later->has_value());
  EXPECT_NE((*later)->id_token, (*outcomes[0])->id_token);
  EXPECT_EQ(token_exchanges(log), 2);
}

}  // namespace
}  // namespace lumivane::auth
