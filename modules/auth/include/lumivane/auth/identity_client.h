#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/auth/auth_model.h"
#include "lumivane/http/http_client.h"

namespace lumivane::auth {

// The identity platform's provider id of its Google account provider.
inline constexpr std::string_view kGoogleProviderId = "google.com";

struct CreateAuthUriResponse {
  std::string auth_uri;
  std::string session_id;
};

struct SignInWithIdpResponse {
  std::string id_token;
  std::string refresh_token;
  std::string expires_in;
  std::string local_id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> photo_url;
};

struct SecureTokenResponse {
  std::string id_token;
  std::string refresh_token;
  std::string expires_in;
  std::string user_id;
};

// The identity platform's account and secure-token calls. The key is a secret: it travels only in the query
// of the request address, which is never logged.
struct IdentityPlatformClient {
  std::string accounts_url;  // https base of the account methods
  std::string token_url;     // https base of the secure-token endpoint
  std::string api_key;
  std::string tenant_id;
  std::vector<std::string> scopes;
  http::HttpClient http;

  // Provider errors; the detail names the step, never a token.
  tl::expected<CreateAuthUriResponse, AuthError> create_auth_uri(std::string_view redirect_uri) const;
  // Token-exchange errors.
  tl::expected<SignInWithIdpResponse, AuthError> sign_in_with_idp(std::string_view request_uri,
                                                                  std::string_view session_id) const;
  // Token-exchange errors.
  tl::expected<SecureTokenResponse, AuthError> refresh(std::string_view refresh_token) const;
};

// The exact request bodies (keys in ascending byte order, compact).
std::string create_auth_uri_body(std::string_view redirect_uri, const std::vector<std::string>& scopes,
                                 std::string_view tenant_id);
std::string sign_in_with_idp_body(std::string_view request_uri, std::string_view session_id,
                                  std::string_view tenant_id);
std::string secure_token_body(std::string_view refresh_token);

// Strict readers of the replies; nothing when malformed.
std::optional<CreateAuthUriResponse> decode_create_auth_uri(std::string_view body);
std::optional<SignInWithIdpResponse> decode_sign_in_with_idp(std::string_view body);
std::optional<SecureTokenResponse> decode_secure_token(std::string_view body);

// The signed-in session made of a sign-in reply at `now`.
AuthSession session_from_sign_in(const SignInWithIdpResponse& reply, std::int64_t now);

}  // namespace lumivane::auth
