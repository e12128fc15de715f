#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/auth/auth_model.h"

namespace lumivane::auth {

// The only ports the identity platform redirects to, tried in this order.
inline constexpr std::array<std::uint16_t, 5> kRegisteredLoopbackPorts{47821, 38177, 29143, 19267, 51823};

// What the browser brought back to the redirect address. Empty query values count as absent.
struct RedirectCallback {
  std::string callback_url;  // "http://127.0.0.1:<port>" + the request target exactly as sent
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// A listening socket on 127.0.0.1. Move-only; dropping it closes the port.
class LoopbackListener {
 public:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/oauth/callback"
  std::string redirect_uri() const;

 private:
  int fd_;
  std::uint16_t port_;
};

struct LoopbackBindOptions {
  std::vector<std::uint16_t> ports{kRegisteredLoopbackPorts.begin(), kRegisteredLoopbackPorts.end()};
  // How long a port in use is retried (every 50 ms) before the next one.
  std::chrono::milliseconds in_use_wait{1500};
  // The system's bind; tests put a refusal in its place.
  std::function<int(int, const sockaddr*, socklen_t)> bind_socket =
      [](int fd, const sockaddr* address, socklen_t length) { return ::bind(fd, address, length); };
};

// Binds the first free port of the list. Loopback errors.
tl::expected<LoopbackListener, AuthError> loopback_bind_candidate(const LoopbackBindOptions& options = {});

// Serves the listener until a request for "/oauth/callback" arrives (other paths get 404), the window passes
// (timeout) or `quit_fd` becomes readable (cancelled). Several connections are served at once; a connection
// whose head is over 8 KiB or not complete within 5 s is dropped. The listener is closed on return.
tl::expected<RedirectCallback, AuthError> loopback_redirect_receiver(LoopbackListener listener,
                                                                     std::chrono::milliseconds window,
                                                                     int quit_fd);

// Query decoding of the redirect: "+" is a space, %XX a byte, a lone "%" stays, invalid UTF-8 becomes U+FFFD.
std::string decode_query_component(std::string_view text);
// Pieces split on "&" (empty ones skipped), key and value split at the first "="; a later key wins.
std::map<std::string, std::string> decode_query(std::string_view query);

// The page the browser shows after the redirect.
std::string redirect_result_page(bool success);

}  // namespace lumivane::auth
