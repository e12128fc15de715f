/*
 * Turns the sign-in records into the texts and JSON that the log, the page and the keyring use,
 * and reads the keyring records back strictly. Both decoders first pass the text through
 * parse_unique_key_object, which refuses duplicate keys and anything that is not one JSON object.
 * They then check each field's presence and type, reading the nested user through read_user and
 * read_optional_text. The encoders write keys in a fixed order with ordered_json and a compact
 * dump, so a record that was encoded here decodes back to the same values.
 */
#include "lumivane/auth/auth_model.h"

#include <chrono>
#include <limits>
#include <set>
#include <vector>

#include "lumivane/core/utf8.h"
#include "lumivane/core/white_space.h"

namespace lumivane::auth {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An absent text becomes JSON null, so the key is still written.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json();
}

// The subject must be a string; the other three may be missing or null. "pictureUrl" is the key
// auth_user_to_json writes, so an encoded user reads back.
std::optional<AuthUser> read_user(const json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto subject = object.find("subject");
  if (subject == object.end() || !subject->is_string()) return std::nullopt;
  AuthUser user{subject->get<std::string>(), {}, {}, {}};
  if (!read_optional_text(object, "email", user.email) || !read_optional_text(object, "name", user.name) ||
      !read_optional_text(object, "pictureUrl", user.picture_url))
    return std::nullopt;
  return user;
}

}  // namespace

// On missing, null or a wrong type, `out` is left as it was; only the wrong type returns false,
// which makes the caller refuse the whole record.
bool read_optional_text(const json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::string_view auth_error_code(AuthErrorKind kind) {
  switch (kind) {
    case AuthErrorKind::NotConfigured:
      return "not_configured";
    case AuthErrorKind::Discovery:
      return "discovery";
    case AuthErrorKind::Loopback:
      return "loopback";
    case AuthErrorKind::StateMismatch:
      return "state_mismatch";
    case AuthErrorKind::Provider:
      return "provider";
    case AuthErrorKind::Timeout:
      return "timeout";
    case AuthErrorKind::Cancelled:
      return "cancelled";
    case AuthErrorKind::TokenExchange:
      return "token_exchange";
    case AuthErrorKind::UserInfo:
      return "user_info";
    case AuthErrorKind::Keychain:
      return "keychain";
    case AuthErrorKind::Domain:
      return "domain";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "domain";
}

std::string auth_error_text(const AuthError& error) {
  // StateMismatch, Timeout and Cancelled ignore the detail and give fixed text.
  switch (error.kind) {
    case AuthErrorKind::NotConfigured:
      return "authentication is not configured: " + error.detail;
    case AuthErrorKind::Discovery:
      return "OIDC discovery failed: " + error.detail;
    case AuthErrorKind::Loopback:
      return "could not start the loopback listener: " + error.detail;
    case AuthErrorKind::StateMismatch:
      return "the authorization response did not match the request we issued";
    case AuthErrorKind::Provider:
      return "the authorization server returned an error: " + error.detail;
    case AuthErrorKind::Timeout:
      return "the authentication window timed out";
    case AuthErrorKind::Cancelled:
      return "authentication was cancelled";
    case AuthErrorKind::TokenExchange:
      return "token exchange failed: " + error.detail;
    case AuthErrorKind::UserInfo:
      return "could not read the user profile: " + error.detail;
    case AuthErrorKind::Keychain:
      return "keychain error: " + error.detail;
    case AuthErrorKind::Domain:
      return "domain error: " + error.detail;
  }
  // Fallback for a kind outside the enumerators: the bare detail.
  return error.detail;
}

AuthError auth_state_invalid(std::string text) {
  return AuthError{AuthErrorKind::Domain, "authentication state is invalid: " + std::move(text)};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t parse_expires_in(std::string_view raw) {
  // Invalid UTF-8 gives 0 before any trimming or digit checks.
  if (!core::is_valid_utf8(raw)) return 0;
  std::string_view text = core::trim_white_space(raw);
  bool negative = false;
  // At most one sign is stripped, so "+-5" fails at the '-' digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number so that the full signed range is readable.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    // Refuses the step when value * 10 - digit would drop below kMin. Integer division truncates
    // toward zero, which rounds this negative bound up, so the test is exact. For "3600" value
    // runs 0, -3, -36, -360, -3600, and 3600 is returned.
    if (value < (kMin + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  // A negative lifetime is refused only after every character passed as a digit, so "-5" and "-0"
  // both give 0.
  if (negative) return 0;
  // kMin has no positive counterpart, so "9223372036854775808" gives 0 while "9223372036854775807"
  // returns the int64 maximum.
  if (value == kMin) return 0;
  return -value;
}

AuthStatus signed_out_status() {
  return AuthStatus{};
}

AuthStatus auth_status_from_session(const AuthSession& session, std::int64_t now) {
  // Authenticated only while an expiry exists and now is strictly before it; at now == expires_at
  // it is false. The user and expiry are copied in either case.
  return AuthStatus{session.expires_at.has_value() && now < *session.expires_at, session.user,
                    session.expires_at};
}

ordered_json auth_user_to_json(const AuthUser& user) {
  ordered_json out = ordered_json::object();
  out["subject"] = user.subject;
  out["email"] = text_or_null(user.email);
  out["name"] = text_or_null(user.name);
  out["pictureUrl"] = text_or_null(user.picture_url);
  return out;
}

ordered_json auth_status_to_json(const AuthStatus& status) {
  ordered_json out = ordered_json::object();
  out["authenticated"] = status.authenticated;
  // Both keys are always present and are null when absent, in a fixed order.
  out["user"] = status.user ? auth_user_to_json(*status.user) : ordered_json();
  out["expiresAt"] = status.expires_at ? ordered_json(*status.expires_at) : ordered_json();
  return out;
}

std::optional<json> parse_unique_key_object(std::string_view text) {
  // A stack of key sets, one per open object. Sibling objects may reuse a key because each
  // object's set is popped at its end.
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      seen.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (event == json::parse_event_t::key && !seen.empty()) {
      if (!seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    // Returning true keeps every value; the callback only records duplicates.
    return true;
  };
  // With exceptions off, malformed text or trailing content yields a discarded value instead of
  // throwing.
  json value = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  // A valid array or scalar at the top is refused too.
  if (value.is_discarded() || duplicate || !value.is_object()) return std::nullopt;
  return value;
}

std::string encode_persisted_session(const PersistedSession& record) {
  ordered_json out = ordered_json::object();
  out["refresh_token"] = record.refresh_token;
  out["user"] = auth_user_to_json(record.user);
  out["saved_at"] = record.saved_at;
  // Compact output; invalid UTF-8 in a string is replaced with U+FFFD instead of throwing.
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<PersistedSession> decode_persisted_session(std::string_view text) {
  const auto value = parse_unique_key_object(text);
  if (!value) return std::nullopt;
  const auto token = value->find("refresh_token");
  const auto user = value->find("user");
  const auto saved_at = value->find("saved_at");
  // Only the presence of "user" is checked here; its shape is left to read_user.
  if (token == value->end() || !token->is_string() || user == value->end() || saved_at == value->end() ||
      !saved_at->is_number_integer())
    return std::nullopt;
  // The library keeps integers above the int64 maximum as unsigned; they are refused here rather
  // than wrapped by get<std::int64_t>. Negative saved_at values pass.
  if (saved_at->is_number_unsigned() &&
      saved_at->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  auto person = read_user(*user);
  if (!person) return std::nullopt;
  return PersistedSession{token->get<std::string>(), std::move(*person), saved_at->get<std::int64_t>()};
}

std::string encode_pending_revocation(const PendingRevocation& marker) {
  ordered_json out = ordered_json::object();
  out["id_token"] = marker.id_token;
  out["attempts"] = marker.attempts;
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<PendingRevocation> decode_pending_revocation(std::string_view text) {
  const auto value = parse_unique_key_object(text);
  if (!value) return std::nullopt;
  const auto token = value->find("id_token");
  const auto attempts = value->find("attempts");
  // Non-negative integers parse as unsigned, so this refuses negative numbers and floats such as
  // 1.0. Values above 255 are refused because they do not fit the uint8 counter.
  if (token == value->end() || !token->is_string() || attempts == value->end() ||
      !attempts->is_number_unsigned() || attempts->get<std::uint64_t>() > 255)
    return std::nullopt;
  return PendingRevocation{token->get<std::string>(),
                           static_cast<std::uint8_t>(attempts->get<std::uint64_t>())};
}

}  // namespace lumivane::auth
