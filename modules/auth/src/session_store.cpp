/*
 * Keeps the signed-in session and a pending-revocation marker as JSON text in credential-store
 * entries, each store working through its entry_'s get_secret, set_secret and delete_secret.
 * SessionStore reports failures as AuthError and reads an unreadable record as no session, leaving
 * it in place. PendingRevocationStore reports bare PendingStoreFailure codes and deletes an
 * unreadable marker. Both refuse a payload over kStoredSecretLimit before writing, and
 * persist_signed_in_session saves only when the provider issued a refresh token.
 */
#include "lumivane/auth/session_store.h"

#include "lumivane/core/log.h"

namespace lumivane::auth {
namespace {

constexpr std::string_view kTarget = "lumivane_auth::store";

}  // namespace

tl::expected<std::optional<PersistedSession>, AuthError> SessionStore::load() const {
  auto secret = entry_.get_secret();
  if (!secret)
    return tl::unexpected(
        auth_state_invalid("could not read the credential store: " + secret.error().message));
  // An absent entry is not an error; it reads as signed out.
  if (!*secret) return std::optional<PersistedSession>();
  auto record = decode_persisted_session(**secret);
  // A record that fails to decode is logged and reported as no session, but the entry is not
  // deleted, so it stays until the next save overwrites it.
  if (!record) {
    LV_LOG_WARN(kTarget, "discarding an unreadable stored session", {"category", "stored_session_decode"});
    return std::optional<PersistedSession>();
  }
  return record;
}

tl::expected<void, AuthError> SessionStore::save(const PersistedSession& record) const {
  const std::string payload = encode_persisted_session(record);
  // The limit applies to the whole encoded JSON, so the user fields and saved_at count too. With a
  // 2560-byte limit, a 2561-byte encoding is refused.
  const bool fits = payload.size() <= kStoredSecretLimit;
  LV_LOG_INFO(kTarget, "credential store fit", {"refresh_token_bytes", record.refresh_token.size()},
              {"payload_bytes", payload.size()}, {"limit_bytes", kStoredSecretLimit},
              {"verdict", fits ? "PASS" : "FAIL"});
  // Refusing before set_secret means an oversized record never replaces the one already stored.
  if (!fits) {
    return tl::unexpected(auth_state_invalid("session payload is " + std::to_string(payload.size()) +
                                             " bytes; the OS credential store accepts at most " +
                                             std::to_string(kStoredSecretLimit)));
  }
  if (auto written = entry_.set_secret(payload); !written)
    return tl::unexpected(
        auth_state_invalid("could not write to the credential store: " + written.error().message));
  return {};
}

tl::expected<void, AuthError> SessionStore::clear() const {
  if (auto removed = entry_.delete_secret(); !removed)
    return tl::unexpected(
        auth_state_invalid("could not clear the credential store: " + removed.error().message));
  return {};
}

tl::expected<std::optional<PendingRevocation>, PendingStoreFailure> PendingRevocationStore::load() const {
  auto secret = entry_.get_secret();
  if (!secret) return tl::unexpected(PendingStoreFailure::Read);
  if (!*secret) return std::optional<PendingRevocation>();
  auto marker = decode_pending_revocation(**secret);
  if (!marker) {
    // An unreadable marker is deleted so later loads do not keep failing on it. The caller still
    // gets Read, or Delete when the removal itself fails.
    if (!entry_.delete_secret()) return tl::unexpected(PendingStoreFailure::Delete);
    return tl::unexpected(PendingStoreFailure::Read);
  }
  return marker;
}

tl::expected<void, PendingStoreFailure> PendingRevocationStore::save(const PendingRevocation& marker) const {
  const std::string payload = encode_pending_revocation(marker);
  // The size test short-circuits, so an oversized marker is never written. Both cases report Write
  // with no further detail.
  if (payload.size() > kStoredSecretLimit || !entry_.set_secret(payload))
    return tl::unexpected(PendingStoreFailure::Write);
  return {};
}

tl::expected<void, PendingStoreFailure> PendingRevocationStore::clear() const {
  if (!entry_.delete_secret()) return tl::unexpected(PendingStoreFailure::Delete);
  return {};
}

tl::expected<void, AuthError> persist_signed_in_session(const SessionStore& store, const AuthSession& session,
                                                        std::int64_t now) {
  // Nothing is saved and success is returned, so the session lives only in memory; any record
  // saved earlier is left untouched.
  if (!session.refresh_token) {
    LV_LOG_WARN(kTarget, "provider issued no refresh token; the session ends with this process");
    return {};
  }
  // saved_at is the caller's `now`, stored beside the refresh token and user.
  return store.save(PersistedSession{*session.refresh_token, session.user, now});
}

}  // namespace lumivane::auth
