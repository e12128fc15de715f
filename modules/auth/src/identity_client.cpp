/*
 * Builds the request bodies for the platform's createAuthUri, signInWithIdp and secure-token
 * endpoints, posts them over https with the API key as a `key` query parameter, and decodes the
 * replies into typed responses. JSON bodies use ordered_json, so keys go out in the order they are
 * set, and invalid UTF-8 in a value is replaced instead of throwing. Each client method turns
 * transport failures, non-2xx statuses and malformed or incomplete replies into an AuthError. The
 * kind is Provider for createAuthUri and TokenExchange for the two token calls.
 */
#include "lumivane/auth/identity_client.h"

#include "lumivane/core/utf8.h"
#include "lumivane/core/white_space.h"

namespace lumivane::auth {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Text that is not valid UTF-8 counts as blank, as does text of only white space.
bool blank(std::string_view text) {
  return !core::is_valid_utf8(text) || core::trim_white_space(text).empty();
}

// A required text: present and a JSON string (null is a wrong type).
bool required_text(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Joins the scopes with single spaces, so {"openid","email"} becomes "openid email"; an empty list
// gives an empty string.
std::string join_scopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& scope : scopes) {
    if (!out.empty()) out += ' ';
    out += scope;
  }
  return out;
}

// https_endpoint builds the address from base, path and the key parameter. A base that does not
// give an https address fails before any request is made. A transport failure is returned as its
// message text.
tl::expected<http::HttpReply, std::string> post_json(const http::HttpClient& client, const std::string& base,
                                                     std::string_view path, const std::string& key,
                                                     std::string body, std::string_view content_type) {
  const auto url =
      http::https_endpoint(base, path, std::pair<std::string_view, std::string_view>{"key", key});
  if (!url) return tl::unexpected(std::string("the endpoint address is not an https URL"));
  auto reply = client.post({*url, {{"Content-Type", std::string(content_type)}}, std::move(body)});
  if (!reply) return tl::unexpected(std::move(reply.error().message));
  return std::move(*reply);
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

// Gives "404 Not Found" when a reason phrase is known and only "404" otherwise.
std::string status_text(long status) {
  std::string out = std::to_string(status);
  const auto phrase = http::reason_phrase(status);
  if (!phrase.empty()) {
    out += ' ';
    out += phrase;
  }
  return out;
}

}  // namespace

// dump(-1, ' ', false, ...) writes compact JSON with no indentation, keeps non-ASCII text
// unescaped and replaces invalid UTF-8.
std::string create_auth_uri_body(std::string_view redirect_uri, const std::vector<std::string>& scopes,
                                 std::string_view tenant_id) {
  ordered_json body = ordered_json::object();
  body["authFlowType"] = "CODE_FLOW";
  body["continueUri"] = std::string(redirect_uri);
  body["oauthScope"] = join_scopes(scopes);
  body["providerId"] = std::string(kGoogleProviderId);
  body["tenantId"] = std::string(tenant_id);
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string sign_in_with_idp_body(std::string_view request_uri, std::string_view session_id,
                                  std::string_view tenant_id) {
  ordered_json body = ordered_json::object();
  body["requestUri"] = std::string(request_uri);
  body["returnSecureToken"] = true;
  body["sessionId"] = std::string(session_id);
  body["tenantId"] = std::string(tenant_id);
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The refresh token is form-encoded, so characters such as '&' or '=' cannot break the form.
std::string secure_token_body(std::string_view refresh_token) {
  return "grant_type=refresh_token&refresh_token=" + http::form_encode(refresh_token);
}

// Both fields are optional here, and a missing one becomes an empty string, which
// create_auth_uri's blank check rejects. Decoding fails when read_optional_text refuses either
// field.
std::optional<CreateAuthUriResponse> decode_create_auth_uri(std::string_view body) {
  const auto value = parse_unique_key_object(body);
  if (!value) return std::nullopt;
  CreateAuthUriResponse out;
  std::optional<std::string> auth_uri;
  std::optional<std::string> session_id;
  if (!read_optional_text(*value, "authUri", auth_uri) ||
      !read_optional_text(*value, "sessionId", session_id))
    return std::nullopt;
  out.auth_uri = auth_uri.value_or("");
  out.session_id = session_id.value_or("");
  return out;
}

// The two tokens, expiresIn and localId must be JSON strings, while the profile fields may be
// missing.
std::optional<SignInWithIdpResponse> decode_sign_in_with_idp(std::string_view body) {
  const auto value = parse_unique_key_object(body);
  if (!value) return std::nullopt;
  SignInWithIdpResponse out;
  if (!required_text(*value, "idToken", out.id_token) ||
      !required_text(*value, "refreshToken", out.refresh_token) ||
      !required_text(*value, "expiresIn", out.expires_in) ||
      !required_text(*value, "localId", out.local_id) || !read_optional_text(*value, "email", out.email) ||
      !read_optional_text(*value, "displayName", out.display_name) ||
      !read_optional_text(*value, "photoUrl", out.photo_url))
    return std::nullopt;
  return out;
}

// The secure-token endpoint uses snake_case keys, and all four fields are required strings.
std::optional<SecureTokenResponse> decode_secure_token(std::string_view body) {
  const auto value = parse_unique_key_object(body);
  if (!value) return std::nullopt;
  SecureTokenResponse out;
  if (!required_text(*value, "id_token", out.id_token) ||
      !required_text(*value, "refresh_token", out.refresh_token) ||
      !required_text(*value, "expires_in", out.expires_in) || !required_text(*value, "user_id", out.user_id))
    return std::nullopt;
  return out;
}

// expires_in is relative, so the stored expiry becomes an absolute Unix time in seconds from
// `now`.
AuthSession session_from_sign_in(const SignInWithIdpResponse& reply, std::int64_t now) {
  return AuthSession{now + parse_expires_in(reply.expires_in), reply.id_token,
                     AuthUser{reply.local_id, reply.email, reply.display_name, reply.photo_url},
                     reply.refresh_token};
}

tl::expected<CreateAuthUriResponse, AuthError> IdentityPlatformClient::create_auth_uri(
    std::string_view redirect_uri) const {
  const auto fail = [](std::string detail) {
    return tl::unexpected(AuthError{AuthErrorKind::Provider, std::move(detail)});
  };
  auto reply = post_json(http, accounts_url, "/v1/accounts:createAuthUri", api_key,
                         create_auth_uri_body(redirect_uri, scopes, tenant_id), "application/json");
  if (!reply) return fail(std::move(reply.error()));
  if (!success(reply->status)) return fail("createAuthUri returned HTTP " + status_text(reply->status));
  auto decoded = decode_create_auth_uri(reply->body);
  if (!decoded) return fail("malformed createAuthUri response");
  // An empty or white-space-only address or session id is refused even when the JSON was well
  // formed.
  if (blank(decoded->auth_uri) || blank(decoded->session_id))
    return fail("createAuthUri returned no authorization URI or session");
  // The address is opened in the browser: only an absolute https address is accepted from the network.
  if (!http::https_endpoint(decoded->auth_uri, "")) return fail("malformed createAuthUri response");
  return std::move(*decoded);
}

tl::expected<SignInWithIdpResponse, AuthError> IdentityPlatformClient::sign_in_with_idp(
    std::string_view request_uri, std::string_view session_id) const {
  const auto fail = [](std::string detail) {
    return tl::unexpected(AuthError{AuthErrorKind::TokenExchange, std::move(detail)});
  };
  auto reply = post_json(http, accounts_url, "/v1/accounts:signInWithIdp", api_key,
                         sign_in_with_idp_body(request_uri, session_id, tenant_id), "application/json");
  if (!reply) return fail(std::move(reply.error()));
  if (!success(reply->status))
    return fail("identity platform sign-in returned HTTP " + status_text(reply->status));
  auto decoded = decode_sign_in_with_idp(reply->body);
  if (!decoded) return fail("malformed sign-in response");
  // localId becomes the user subject that refresh replies are later matched against, so it must
  // not be blank.
  if (blank(decoded->local_id)) return fail("identity platform returned no user id");
  return std::move(*decoded);
}

tl::expected<SecureTokenResponse, AuthError> IdentityPlatformClient::refresh(
    std::string_view refresh_token) const {
  const auto fail = [](std::string detail) {
    return tl::unexpected(AuthError{AuthErrorKind::TokenExchange, std::move(detail)});
  };
  auto reply = post_json(http, token_url, "/v1/token", api_key, secure_token_body(refresh_token),
                         "application/x-www-form-urlencoded");
  if (!reply) return fail(std::move(reply.error()));
  // Only the number is shown here, without a reason phrase.
  if (!success(reply->status))
    return fail("secure token exchange returned HTTP " + std::to_string(reply->status));
  auto decoded = decode_secure_token(reply->body);
  if (!decoded) return fail("malformed refresh response");
  return std::move(*decoded);
}

}  // namespace lumivane::auth
