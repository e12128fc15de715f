#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumivane::auth {

// The signed-in person. `subject` is the identity platform's user id, also the owner of projects and data.
struct AuthUser {
  std::string subject;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture_url;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// The session held in memory only; its tokens never leave the back end.
struct AuthSession {
  std::optional<std::int64_t> expires_at;  // Unix seconds
  std::string id_token;
  AuthUser user;
  std::optional<std::string> refresh_token;
};

// What the keyring keeps between runs under "oidc-session".
struct PersistedSession {
  std::string refresh_token;
  AuthUser user;
  std::int64_t saved_at = 0;
  friend bool operator==(const PersistedSession&, const PersistedSession&) = default;
};

// A sign-out whose remote revocation has not finished, under "pending-remote-revocation".
struct PendingRevocation {
  std::string id_token;
  std::uint8_t attempts = 0;
  friend bool operator==(const PendingRevocation&, const PendingRevocation&) = default;
};

// The only sign-in record the page receives.
struct AuthStatus {
  bool authenticated = false;
  std::optional<AuthUser> user;
  std::optional<std::int64_t> expires_at;
};

enum class AuthErrorKind {
  NotConfigured,
  Discovery,
  Loopback,
  StateMismatch,
  Provider,
  Timeout,
  Cancelled,
  TokenExchange,
  UserInfo,
  Keychain,
  Domain,
};

// The error of the sign-in code. `detail` fills the kind's text; it may hold the reason of a failure but
// never a token, a key or a code.
struct AuthError {
  AuthErrorKind kind;
  std::string detail;
};

// "not_configured", "state_mismatch", ... (the log's category).
std::string_view auth_error_code(AuthErrorKind kind);
// The display text: "token exchange failed: <detail>", ...
std::string auth_error_text(const AuthError& error);

// A store failure, as the domain kind carries it: "authentication state is invalid: <text>".
AuthError auth_state_invalid(std::string text);

// The current wall clock in whole Unix seconds.
std::int64_t unix_now();

// Lifetime seconds of the platform's replies: trimmed, optional sign, decimal digits; anything else, an
// overflow or a negative value gives 0.
std::int64_t parse_expires_in(std::string_view text);

AuthStatus signed_out_status();
AuthStatus auth_status_from_session(const AuthSession& session, std::int64_t now);

nlohmann::ordered_json auth_user_to_json(const AuthUser& user);
nlohmann::ordered_json auth_status_to_json(const AuthStatus& status);

// Compact JSON of the stored records and their strict readers: a missing key, a duplicate key, a wrong type
// or anything after the object makes the text unreadable; keys of other names are ignored.
std::string encode_persisted_session(const PersistedSession& record);
std::optional<PersistedSession> decode_persisted_session(std::string_view text);
std::string encode_pending_revocation(const PendingRevocation& marker);
std::optional<PendingRevocation> decode_pending_revocation(std::string_view text);

// Reads an optional text member: missing and null leave `out` absent; false for any other type.
bool read_optional_text(const nlohmann::json& object, const char* key, std::optional<std::string>& out);

// A JSON object whose keys are unique at every level; nothing for any other text.
std::optional<nlohmann::json> parse_unique_key_object(std::string_view text);

}  // namespace lumivane::auth
