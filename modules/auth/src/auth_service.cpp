/*
 * Runs the desktop sign-in flow, session refresh and remote logout over a session store, an
 * identity platform client and an optional remote-logout client. Sign-in binds a loopback
 * listener, asks the platform for an authorization address, opens it in the browser, waits for the
 * redirect, checks its state and exchanges the redirect for a session that is then persisted.
 * Revocation saves a pending marker before posting it. An interrupted logout is therefore retried
 * by the next refresh, which clears the stored session instead of restoring it while a marker is
 * pending or cannot be read. Concurrent refresh calls share one in-flight result, and an eventfd
 * lets quit() end a sign-in wait from another thread.
 */
#include "lumivane/auth/auth_service.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "lumivane/core/log.h"

namespace lumivane::auth {
namespace {

constexpr std::string_view kFlowTarget = "lumivane_auth::flow";
constexpr std::string_view kLogoutTarget = "lumivane_auth::logout";
constexpr std::string_view kRefreshTarget = "lumivane_auth::refresh";

// Statuses treated as transient are request timeout, too early, too many requests and every 5xx;
// any other reply ends the logout for good.
bool retried_status(long status) {
  return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

// Runs after a failed or transient post, once the marker is already saved with this attempt
// counted. Below three attempts the marker stays for a later retry. From three on it is cleared so
// retries stop, and a clear that fails is reported as a delete failure.
RemoteLogoutResult note_retry(const PendingRevocationStore& pending, std::uint8_t attempts) {
  if (attempts < 3) {
    LV_LOG_WARN(kLogoutTarget, "remote logout remains pending", {"category", "remote_logout_pending"},
                {"attempts", attempts});
    return {RemoteOutcome::Pending, std::nullopt};
  }
  if (!pending.clear()) return {RemoteOutcome::Ended, PendingStoreFailure::Delete};
  LV_LOG_WARN(kLogoutTarget, "remote logout retry budget exhausted",
              {"category", "remote_logout_retry_exhausted"}, {"attempts", attempts});
  return {RemoteOutcome::Ended, std::nullopt};
}

// The `state` value of an address's query, decoded as the redirect's query is.
std::optional<std::string> state_of(std::string_view uri) {
  const auto question = uri.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = uri.substr(question + 1);
  // Cuts a fragment off so it cannot become part of the last value.
  query = query.substr(0, query.find('#'));
  const auto values = decode_query(query);
  const auto it = values.find("state");
  // An empty state counts as absent, so sign_in treats it as a mismatch.
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

// The attempt is counted and the marker saved before the post, so a crash mid-request still leaves
// a marker to retry; the count stops at 255 instead of wrapping. A marker from revoke goes out
// with 1, and the third failed send reaches 3, where note_retry gives up. Any non-retried status
// clears the marker, but only 204 counts as revoked.
RemoteLogoutResult RemoteLogoutClient::send(PendingRevocation marker) const {
  if (marker.attempts < 255) ++marker.attempts;
  if (!pending.save(marker)) return {RemoteOutcome::Ended, PendingStoreFailure::Write};
  const auto reply = http.post({revoke_url, {{"Authorization", "Bearer " + marker.id_token}}, ""});
  if (!reply || retried_status(reply->status)) return note_retry(pending, marker.attempts);
  if (!pending.clear()) return {RemoteOutcome::Ended, PendingStoreFailure::Delete};
  if (reply->status == 204) {
    LV_LOG_INFO(kLogoutTarget, "remote logout succeeded", {"category", "remote_logout_succeeded"});
    return {RemoteOutcome::Revoked, std::nullopt};
  }
  LV_LOG_WARN(kLogoutTarget, "remote logout ended without retry", {"category", "remote_logout_terminal"},
              {"status", reply->status});
  return {RemoteOutcome::Ended, std::nullopt};
}

// When eventfd creation fails, quit_fd_ is negative: quit() then does nothing and the receiver
// ignores that poll slot.
AuthService::AuthService(SessionStore store, std::shared_ptr<RemoteLogoutClient> remote_logout,
                         std::shared_ptr<IdentityPlatformClient> identity,
                         std::chrono::milliseconds sign_in_window)
    : store_(std::move(store)),
      remote_logout_(std::move(remote_logout)),
      identity_(std::move(identity)),
      sign_in_window_(sign_in_window),
      quit_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AuthService::~AuthService() {
  if (quit_fd_ >= 0) ::close(quit_fd_);
}

// Adds one to the eventfd counter, which makes it readable and so wakes a waiting
// loopback_redirect_receiver with a Cancelled result; a failed write is ignored.
void AuthService::quit() const {
  if (quit_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(quit_fd_, &one, sizeof one);
}

tl::expected<AuthSession, AuthError> AuthService::sign_in(const BrowserOpener& open_browser,
                                                          const LoopbackBindOptions& bind_options) const {
  // The listener is bound first because the redirect address carries the port that was actually
  // bound.
  auto listener = loopback_bind_candidate(bind_options);
  if (!listener) return tl::unexpected(std::move(listener.error()));
  const std::string redirect_uri = listener->redirect_uri();
  auto started = identity_->create_auth_uri(redirect_uri);
  if (!started) return tl::unexpected(std::move(started.error()));
  // The platform's state travels in the sign-in address; the browser must bring the same one back.
  const auto expected_state = state_of(started->auth_uri);

  // A browser that cannot be opened is reported as NotConfigured.
  if (auto opened = open_browser(started->auth_uri); !opened)
    return tl::unexpected(
        AuthError{AuthErrorKind::NotConfigured, "could not open the system browser: " + opened.error()});
  const std::uint16_t port = listener->port();
  LV_LOG_INFO(kFlowTarget, "waiting for the authorization redirect", {"port", port});

  // The listener is moved into the receiver, which owns the socket from here on.
  auto callback = loopback_redirect_receiver(std::move(*listener), sign_in_window_, quit_fd_);
  if (!callback) return tl::unexpected(std::move(callback.error()));
  // The provider's error is checked before the state: access_denied means the user declined and
  // becomes Cancelled.
  if (callback->error) {
    if (*callback->error == "access_denied") return tl::unexpected(AuthError{AuthErrorKind::Cancelled, ""});
    return tl::unexpected(
        AuthError{AuthErrorKind::Provider,
                  *callback->error + ": " + callback->error_description.value_or("no description")});
  }
  // A missing state on either side fails as a mismatch, so an authorization address without a
  // state can never complete sign-in.
  if (!expected_state || !callback->state || *callback->state != *expected_state)
    return tl::unexpected(AuthError{AuthErrorKind::StateMismatch, ""});
  if (!callback->code)
    return tl::unexpected(AuthError{AuthErrorKind::Provider, "the authorization response carried no code"});

  // The whole callback address is sent as the request URI, together with the session id from
  // createAuthUri.
  auto reply = identity_->sign_in_with_idp(callback->callback_url, started->session_id);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  AuthSession session = session_from_sign_in(*reply, unix_now());
  // The session is returned only after it is stored; a store failure loses it.
  if (auto saved = persist_signed_in_session(store_, session, unix_now()); !saved)
    return tl::unexpected(std::move(saved.error()));
  LV_LOG_INFO(kFlowTarget, "sign-in complete", {"category", "sign_in_complete"});
  return session;
}

// Returns nothing without a token and Ended without a remote client. The marker is saved with zero
// attempts, then send saves it again with one. Any store failure on either save is logged and
// reported as Ended. A save that works followed by a 503 gives Pending.
std::optional<RemoteOutcome> AuthService::revoke(const std::optional<std::string>& id_token) const {
  if (!id_token) return std::nullopt;
  if (!remote_logout_) return RemoteOutcome::Ended;
  const PendingRevocation marker{*id_token, 0};
  bool persisted = remote_logout_->pending.save(marker).has_value();
  RemoteOutcome outcome = RemoteOutcome::Ended;
  if (persisted) {
    const auto sent = remote_logout_->send(marker);
    outcome = sent.outcome;
    persisted = !sent.store_failure;
  }
  if (!persisted) {
    LV_LOG_WARN(kLogoutTarget, "remote logout could not be persisted",
                {"category", "remote_logout_secure_store_failed"});
    return RemoteOutcome::Ended;
  }
  return outcome;
}

tl::expected<std::optional<AuthSession>, AuthError> AuthService::refresh_session() const {
  // The first caller publishes a shared future and runs refresh_once without holding the lock.
  // Callers arriving meanwhile wait on that future and get the same result.
  std::unique_lock hold(refresh_mutex_);
  if (running_refresh_) {
    auto shared = *running_refresh_;
    hold.unlock();
    return shared.get();
  }
  std::promise<RefreshResult> promise;
  running_refresh_ = promise.get_future().share();
  hold.unlock();
  RefreshResult result = refresh_once();
  // The lock is taken back before publishing and resetting, so a later caller either sees the
  // running future or starts a fresh refresh.
  hold.lock();
  promise.set_value(result);
  running_refresh_.reset();
  return result;
}

AuthService::RefreshResult AuthService::refresh_once() const {
  if (remote_logout_) {
    auto marker = remote_logout_->pending.load();
    // The load result wraps an optional marker. A failed load, or a marker that is present, both
    // end the stored session. Only a loaded marker is sent again, and "processed" means only that
    // send hit no store failure.
    if (!marker || *marker) {
      bool processed = false;
      if (marker) processed = !remote_logout_->send(**marker).store_failure;
      if (auto cleared = store_.clear(); !cleared) return tl::unexpected(std::move(cleared.error()));
      if (processed) {
        LV_LOG_INFO(kRefreshTarget, "processed pending remote logout before restore",
                    {"category", "remote_logout_retry_processed"});
      } else {
        LV_LOG_WARN(kRefreshTarget, "pending remote logout could not be processed",
                    {"category", "remote_logout_retry_failed"});
      }
      return std::optional<AuthSession>();
    }
  }
  auto stored = store_.load();
  if (!stored) return tl::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<AuthSession>();
  const PersistedSession& record = **stored;

  auto reply = identity_->refresh(record.refresh_token);
  // A reply for a different user is handled like a refused token.
  if (!reply || reply->user_id != record.user.subject) {
    // A refused token and an unreachable platform end the stored session alike.
    LV_LOG_INFO(kRefreshTarget, "stored refresh token was rejected; clearing it",
                {"category", "refresh_token_exchange"});
    if (auto cleared = store_.clear(); !cleared) return tl::unexpected(std::move(cleared.error()));
    return std::optional<AuthSession>();
  }
  const std::int64_t now = unix_now();
  // The stored user profile is kept and only the tokens and the expiry are replaced; the expiry is
  // now plus the parsed expires_in.
  AuthSession session{now + parse_expires_in(reply->expires_in), reply->id_token, record.user,
                      reply->refresh_token};
  if (auto saved = persist_signed_in_session(store_, session, now); !saved)
    return tl::unexpected(std::move(saved.error()));
  return std::optional<AuthSession>(std::move(session));
}

// Fresh only while the expiry is more than 120 s away. With now 1000, an expiry of 1121 is fresh
// and 1120 is not. A session without an expiry is never fresh.
bool id_token_still_fresh(const AuthSession& session, std::int64_t now) {
  return session.expires_at.has_value() && now + 120 < *session.expires_at;
}

}  // namespace lumivane::auth
