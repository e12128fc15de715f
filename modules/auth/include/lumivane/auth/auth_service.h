#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "lumivane/auth/auth_model.h"
#include "lumivane/auth/identity_client.h"
#include "lumivane/auth/loopback_listener.h"
#include "lumivane/auth/session_store.h"
#include "lumivane/http/http_client.h"

namespace lumivane::auth {

// Result of one revocation attempt.
enum class RemoteOutcome { Revoked, Pending, Ended };

struct RemoteLogoutResult {
  RemoteOutcome outcome = RemoteOutcome::Ended;
  std::optional<PendingStoreFailure> store_failure;
};

// Sends sign-outs to the cloud service's revoke endpoint; one still to be sent waits in `pending`.
struct RemoteLogoutClient {
  std::string revoke_url;
  http::HttpClient http;
  PendingRevocationStore pending;

  // Counts the attempt in the marker before sending; at most three attempts per token.
  RemoteLogoutResult send(PendingRevocation marker) const;
};

// Opens an address in the user's browser; the error text is the opener's.
using BrowserOpener = std::function<tl::expected<void, std::string>(const std::string& uri)>;

// The sign-in machinery, built only when sign-in is configured.
class AuthService {
 public:
  AuthService(SessionStore store, std::shared_ptr<RemoteLogoutClient> remote_logout,
              std::shared_ptr<IdentityPlatformClient> identity, std::chrono::milliseconds sign_in_window);
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  const SessionStore& store() const { return store_; }
  const RemoteLogoutClient* remote_logout() const { return remote_logout_.get(); }
  const IdentityPlatformClient& identity() const { return *identity_; }
  std::chrono::milliseconds sign_in_window() const { return sign_in_window_; }

  // The whole browser sign-in; blocks until the browser came back, the window passed or quit() was called.
  // The session is saved to the keyring before it is returned.
  tl::expected<AuthSession, AuthError> sign_in(const BrowserOpener& open_browser,
                                               const LoopbackBindOptions& bind_options = {}) const;

  // A pending sign-out first (it wins: the stored session is removed), then the stored refresh token is
  // exchanged and the rotated one saved. Nothing: signed out. Callers that arrive while a refresh runs share
  // its outcome, so a rotated token is never sent twice.
  tl::expected<std::optional<AuthSession>, AuthError> refresh_session() const;

  // The remote half of a sign-out for `id_token` (nothing to do without a token): marker, request, budget.
  // Nothing: there was nothing to revoke.
  std::optional<RemoteOutcome> revoke(const std::optional<std::string>& id_token) const;

  // Ends every sign-in waiting for the browser (they fail as cancelled).
  void quit() const;

 private:
  using RefreshResult = tl::expected<std::optional<AuthSession>, AuthError>;
  RefreshResult refresh_once() const;

  SessionStore store_;
  std::shared_ptr<RemoteLogoutClient> remote_logout_;
  std::shared_ptr<IdentityPlatformClient> identity_;
  std::chrono::milliseconds sign_in_window_;
  int quit_fd_ = -1;
  mutable std::mutex refresh_mutex_;
  mutable std::optional<std::shared_future<RefreshResult>> running_refresh_;
};

// A cached ID token is used while more than two minutes remain: now + 120 < expires_at.
bool id_token_still_fresh(const AuthSession& session, std::int64_t now);

}  // namespace lumivane::auth
