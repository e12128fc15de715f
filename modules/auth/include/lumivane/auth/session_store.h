#pragma once

#include <cstdint>
#include <optional>

#include <tl/expected.hpp>

#include "lumivane/auth/auth_model.h"
#include "lumivane/auth/credential_store.h"

namespace lumivane::auth {

// The largest secret the program stores: the limit of the most restrictive credential store it runs on.
inline constexpr std::size_t kStoredSecretLimit = 2560;

// The keyring entry of the signed-in session. Failures are domain errors; the secret is never logged.
class SessionStore {
 public:
  explicit SessionStore(CredentialEntry entry) : entry_(std::move(entry)) {}
  const CredentialEntry& entry() const { return entry_; }

  // Nothing when no entry exists or it cannot be read as a session (a warning is logged, the entry stays).
  tl::expected<std::optional<PersistedSession>, AuthError> load() const;
  // Refuses a record above the limit before the keyring is touched; the fit event is logged either way.
  tl::expected<void, AuthError> save(const PersistedSession& record) const;
  // A missing entry counts as cleared.
  tl::expected<void, AuthError> clear() const;

 private:
  CredentialEntry entry_;
};

// Failure codes of the pending-revocation entry.
enum class PendingStoreFailure : std::uint8_t { Read = 1, Write = 2, Delete = 3 };

// The keyring entry of a sign-out still to be sent. Logs nothing.
class PendingRevocationStore {
 public:
  explicit PendingRevocationStore(CredentialEntry entry) : entry_(std::move(entry)) {}
  const CredentialEntry& entry() const { return entry_; }

  // An unreadable marker is deleted at once and reported as a read failure (a delete failure if that fails).
  tl::expected<std::optional<PendingRevocation>, PendingStoreFailure> load() const;
  tl::expected<void, PendingStoreFailure> save(const PendingRevocation& marker) const;
  tl::expected<void, PendingStoreFailure> clear() const;

 private:
  CredentialEntry entry_;
};

// Saves the session's refresh token and user with saved_at = `now`; a session without a refresh token lives
// in memory only (a warning says so) and nothing is written.
tl::expected<void, AuthError> persist_signed_in_session(const SessionStore& store, const AuthSession& session,
                                                        std::int64_t now);

}  // namespace lumivane::auth
