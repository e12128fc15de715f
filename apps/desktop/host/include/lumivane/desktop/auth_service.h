#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/auth/credential_store.h"
#include "lumivane/desktop/http_client.h"

namespace lumivane::desktop {

// The signed-in user; `subject` is the stable identifier at the identity platform, the owner of sessions.
struct AuthUser {
  std::string subject;
};

// The signed-in session kept under the session lock.
struct AuthSession {
  AuthUser user;
};

// Talks to the identity platform: copies of the identity settings and an HTTP client with a 30-second limit.
struct IdentityPlatformClient {
  std::string api_key;
  std::string project_id;
  std::string tenant_id;
  std::vector<std::string> scopes;
  HttpClient http;
};

// Sends sign-outs to the cloud service's revoke endpoint; a sign-out still to be sent waits in `pending`.
struct RemoteLogoutClient {
  std::string revoke_endpoint;
  HttpClient http;
  auth::CredentialEntry pending;
};

// Built only when sign-in is configured.
struct AuthService {
  auth::CredentialEntry store;
  std::shared_ptr<RemoteLogoutClient> remote_logout;  // null: remote sign-out not configured
  std::shared_ptr<IdentityPlatformClient> identity;
  std::chrono::seconds sign_in_window{300};
};

inline constexpr std::chrono::seconds kIdentityRequestLimit{30};
inline constexpr std::chrono::seconds kRevokeRequestLimit{15};

}  // namespace lumivane::desktop
