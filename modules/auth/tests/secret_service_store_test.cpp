#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lumivane/auth/credential_store.h"

namespace lumivane::auth {
namespace {

// Needs a Secret Service on the session bus; the test target starts its own (dbus-run-session with an
// unlocked gnome-keyring), so the user's own keyring is never touched.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the user's own keyring: only the private one scripts/with-keyring starts.
    const char* private_keyring = std::getenv("LUMIVANE_PRIVATE_KEYRING");
    if (private_keyring == nullptr || std::string(private_keyring) != "1")
      GTEST_SKIP() << "refusing to touch a keyring outside scripts/with-keyring";
  }
};

TEST_F(SecretServiceStoreTest, EntriesAreKeptApartByAccountAndSurviveANewHandle) {
  const auto store = secret_service_store();
  const CredentialEntry session(store, kCredentialService, "oidc-session-test");
  const CredentialEntry pending(store, kCredentialService, "pending-remote-revocation-test");

  ASSERT_TRUE(session.delete_secret().has_value()) << "removing a missing entry succeeds";
  ASSERT_TRUE(pending.delete_secret().has_value());
  auto empty = session.get_secret();
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_FALSE(empty->has_value());

  ASSERT_TRUE(session.set_secret("{\"token\":\"a\"}").has_value());
  ASSERT_TRUE(pending.set_secret("revoke-me").has_value());
  ASSERT_TRUE(session.set_secret("{\"token\":\"b\"}").has_value()) << "a second write replaces the first";

  const CredentialEntry again(secret_service_store(), kCredentialService, "oidc-session-test");
  EXPECT_EQ(again.get_secret().value(), std::optional<std::string>("{\"token\":\"b\"}"));
  EXPECT_EQ(pending.get_secret().value(), std::optional<std::string>("revoke-me"));

  ASSERT_TRUE(session.delete_secret().has_value());
  EXPECT_FALSE(session.get_secret().value().has_value());
  EXPECT_EQ(pending.get_secret().value(), std::optional<std::string>("revoke-me"));
  ASSERT_TRUE(pending.delete_secret().has_value());
}

}  // namespace
}  // namespace lumivane::auth
