/*
 * Unit tests for the auth model's helpers and both credential-backed stores, run against
 * MemoryStore so no keyring is needed. They pin how expires_in text is parsed and the expiry and
 * freshness boundaries. They also fix the exact JSON for stored records and provider replies,
 * along with the strict rejections. Finally they show how SessionStore and PendingRevocationStore
 * react to oversized or unreadable data.
 */
#include <gtest/gtest.h>

#include "lumivane/auth/auth_model.h"
#include "lumivane/auth/auth_service.h"
#include "lumivane/auth/identity_client.h"
#include "lumivane/auth/session_store.h"
#include "memory_store.h"

namespace lumivane::auth {
namespace {

TEST(ParseExpiresInTest, OnlyPlainNonNegativeDecimalsCount) {
  // Surrounding whitespace and one leading plus are accepted. A bare sign, trailing letters, hex,
  // a minus or anything past INT64_MAX all give 0, so 9223372036854775807 parses but one more does
  // not.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"3600", 3600},
      {"  3600\t", 3600},
      {"+3600", 3600},
      {"\xC2\xA0"
       "42\xE2\x80\x83",
       42},
      {"-5", 0},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {"12a", 0},
      {"0x10", 0},
      {"99999999999999999999", 0},
      {"9223372036854775807", INT64_C(9223372036854775807)},
      {"9223372036854775808", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_expires_in(text), expected) << text;
}

// A session is authenticated only while now is strictly below expires_at: 999 passes and 1000
// fails, and a session with no expiry never authenticates.
TEST(AuthStatusTest, AuthenticatedOnlyStrictlyBeforeExpiry) {
  AuthSession session{1000, "id", AuthUser{"u", {}, {}, {}}, std::nullopt};
  EXPECT_TRUE(auth_status_from_session(session, 999).authenticated);
  EXPECT_FALSE(auth_status_from_session(session, 1000).authenticated);
  session.expires_at.reset();
  EXPECT_FALSE(auth_status_from_session(session, 0).authenticated);
  // Absent user fields serialise as null under camelCase keys, and the signed-out status still
  // carries all three keys, with null user and expiry.
  EXPECT_EQ(
      auth_status_to_json(auth_status_from_session(AuthSession{1000, "id", AuthUser{"u", {}, {}, {}}, {}}, 1))
          .dump(),
      R"({"authenticated":true,"user":{"subject":"u","email":null,"name":null,"pictureUrl":null},)"
      R"("expiresAt":1000})");
  EXPECT_EQ(auth_status_to_json(signed_out_status()).dump(),
            R"({"authenticated":false,"user":null,"expiresAt":null})");
}

TEST(AuthStatusTest, ACachedIdTokenIsUsedOnlyWhileMoreThanTwoMinutesRemain) {
  const AuthSession session{10'121, "id", AuthUser{"u", {}, {}, {}}, std::nullopt};
  // 10121 minus 10000 leaves 121 s, just over two minutes. At 10001 exactly 120 s remain and the
  // token is stale, so the margin is exclusive. A session with no expiry is never fresh.
  EXPECT_TRUE(id_token_still_fresh(session, 10'000)) << "121 s left";
  EXPECT_FALSE(id_token_still_fresh(session, 10'001)) << "120 s left";
  EXPECT_FALSE(
      id_token_still_fresh(AuthSession{std::nullopt, "id", AuthUser{"u", {}, {}, {}}, std::nullopt}, 0));
}

TEST(StoredRecordsTest, PersistedSessionRoundTripsAndStrictReadingRefusesFaults) {
  const PersistedSession record{"rt", AuthUser{"u", {}, {}, {}}, 77};
  EXPECT_EQ(
      encode_persisted_session(record),
      R"({"refresh_token":"rt","user":{"subject":"u","email":null,"name":null,"pictureUrl":null},"saved_at":77})");
  // Decoding accepts keys in any order and ignores unknown ones such as extra, and missing
  // optional user fields become empty.
  EXPECT_EQ(decode_persisted_session(encode_persisted_session(record)), record);
  EXPECT_EQ(
      decode_persisted_session(R"({"saved_at":1,"extra":[1],"user":{"subject":"s"},"refresh_token":"r"})"),
      (PersistedSession{"r", AuthUser{"s", {}, {}, {}}, 1}));
  // Each text breaks one rule: it is not JSON, lacks saved_at, repeats a key, mistypes email,
  // lacks subject, quotes saved_at, or has text after the object.
  const char* unreadable[] = {
      "not json",
      R"({"refresh_token":"r","user":{"subject":"s"}})",
      R"({"refresh_token":"r","refresh_token":"q","user":{"subject":"s"},"saved_at":1})",
      R"({"refresh_token":"r","user":{"subject":"s","email":3},"saved_at":1})",
      R"({"refresh_token":"r","user":{"email":"e"},"saved_at":1})",
      R"({"refresh_token":"r","user":{"subject":"s"},"saved_at":"1"})",
      R"({"refresh_token":"r","user":{"subject":"s"},"saved_at":1} x)",
  };
  for (const char* text : unreadable) EXPECT_FALSE(decode_persisted_session(text).has_value()) << text;

  // attempts must lie in 0..255, so 255 decodes while 256 and -1 are refused.
  EXPECT_EQ(decode_pending_revocation(R"({"id_token":"t","attempts":255})"), (PendingRevocation{"t", 255}));
  EXPECT_FALSE(decode_pending_revocation(R"({"id_token":"t","attempts":256})").has_value());
  EXPECT_FALSE(decode_pending_revocation(R"({"id_token":"t","attempts":-1})").has_value());
}

TEST(IdentityRepliesTest, RequiredTextsDuplicatesAndOptionalNulls) {
  // localId keeps its spaces, a null email becomes none, photoUrl fills the last user field, and
  // the unknown key k is ignored. expires_at is 100 plus expiresIn 60, giving 160.
  auto ok = decode_sign_in_with_idp(
      R"({"idToken":"i","refreshToken":"r","expiresIn":"60","localId":" u ","email":null,"photoUrl":"p","k":1})");
  ASSERT_TRUE(ok.has_value());
  const AuthSession session = session_from_sign_in(*ok, 100);
  EXPECT_EQ(session.expires_at, 160);
  EXPECT_EQ(session.user, (AuthUser{" u ", std::nullopt, std::nullopt, "p"}));
  // A reply needs refreshToken as a string and expiresIn as quoted text, so a missing or null
  // token, a repeated idToken, or a bare number is malformed.
  const char* malformed[] = {
      R"({"idToken":"i","expiresIn":"60","localId":"u"})",
      R"({"idToken":"i","refreshToken":null,"expiresIn":"60","localId":"u"})",
      R"({"idToken":"i","idToken":"j","refreshToken":"r","expiresIn":"60","localId":"u"})",
      R"({"idToken":"i","refreshToken":"r","expiresIn":60,"localId":"u"})",
  };
  for (const char* text : malformed) EXPECT_FALSE(decode_sign_in_with_idp(text).has_value()) << text;
  // This secure-token reply, whose expires_in is a bare number, is refused.
  EXPECT_FALSE(
      decode_secure_token(R"({"id_token":"i","refresh_token":"r","expires_in":3600,"user_id":"u"})"));
  // The form body escapes + as %2B and / as %2F and writes a space as +.
  EXPECT_EQ(secure_token_body("a+b /c"), "grant_type=refresh_token&refresh_token=a%2Bb+%2Fc");
}

TEST(SessionStoreTest, TheFitCheckRefusesOneByteOverTheLimitBeforeWriting) {
  auto memory = std::make_shared<MemoryStore>();
  const SessionStore store(CredentialEntry(memory, kCredentialService, "oidc-session"));
  const PersistedSession empty{"", AuthUser{"u", {}, {}, {}}, 1};
  // frame is the encoded length with an empty token. A token of kStoredSecretLimit minus frame
  // bytes therefore lands exactly on the limit, and one more byte goes over it.
  const std::size_t frame = encode_persisted_session(empty).size();

  ASSERT_TRUE(store.save(PersistedSession{std::string(kStoredSecretLimit - frame, 'a'), empty.user, 1}));
  EXPECT_EQ(memory->items.at("Lumivane/oidc-session").size(), 2560u);

  auto refused =
      store.save(PersistedSession{std::string(kStoredSecretLimit - frame + 1, 'b'), empty.user, 1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(auth_error_text(refused.error()),
            "domain error: authentication state is invalid: session payload is 2561 bytes; the OS credential "
            "store accepts at most 2560");
  // Only the first save reached the store. The refused one made no write, so the 'a' record
  // survives.
  EXPECT_EQ(memory->writes, 1);
  EXPECT_EQ(decode_persisted_session(memory->items.at("Lumivane/oidc-session"))->refresh_token.front(), 'a')
      << "the old record stays";

  // A record lacking user and saved_at loads as no session without an error, and the entry is
  // kept.
  memory->items["Lumivane/oidc-session"] = R"({"refresh_token":"r"})";
  auto unreadable = store.load();
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_FALSE(unreadable->has_value());
  EXPECT_EQ(memory->items.count("Lumivane/oidc-session"), 1u) << "an unreadable record stays until replaced";
}

// Unlike SessionStore, this store deletes a marker it cannot read (here one without attempts) and
// still reports Read, which leaves the memory store empty.
TEST(PendingStoreTest, AnUnreadableMarkerIsDeletedAndReportedAsAReadFailure) {
  auto memory = std::make_shared<MemoryStore>();
  const PendingRevocationStore store(
      CredentialEntry(memory, kCredentialService, "pending-remote-revocation"));
  EXPECT_EQ(store.load().value(), std::nullopt);
  memory->items["Lumivane/pending-remote-revocation"] = R"({"id_token":"t"})";
  EXPECT_EQ(store.load().error(), PendingStoreFailure::Read);
  EXPECT_TRUE(memory->items.empty());
}

}  // namespace
}  // namespace lumivane::auth
