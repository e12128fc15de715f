#include "lumivane/auth/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"

namespace lumivane::auth {
namespace {

constexpr std::string_view kTarget = "lumivane_auth::loopback";
constexpr std::string_view kCallbackPath = "/oauth/callback";
// A head whose terminator starts past 8 KiB is dropped unanswered.
constexpr std::size_t kHeadLimit = 8 * 1024;
// Each connection has five seconds from accept to deliver a complete head.
constexpr std::chrono::seconds kHeadTime{5};

using Clock = std::chrono::steady_clock;

// Returns -1 for any non-hex character, so the caller leaves that '%' as a literal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

AuthError loopback_error(std::string detail) {
  return AuthError{AuthErrorKind::Loopback, std::move(detail)};
}

struct Connection {
  int fd;
  Clock::time_point opened;
  std::string head;
};

// Loops over partial sends. On EAGAIN it waits up to one second for the socket to become writable
// and gives up after that. MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (::poll(&out, 1, 1000) <= 0) return;
      continue;
    }
    if (sent <= 0) return;  // the browser went away: nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Every reply carries Content-Length and closes the connection, so the browser knows where the
// body ends.
void answer(int fd, std::string_view status_line, std::string_view content_type, std::string_view body) {
  std::string reply = "HTTP/1.1 ";
  reply += status_line;
  reply += "\r\n";
  if (!content_type.empty()) {
    reply += "Content-Type: ";
    reply += content_type;
    reply += "\r\n";
  }
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  reply += body;
  send_all(fd, reply);
}

// The request target of a complete head, nothing when the request line is not HTTP.
std::optional<std::string> request_target(const std::string& head) {
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first = line.find(' ');
  if (first == std::string::npos || first == 0) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string::npos || second == first + 1) return std::nullopt;
  if (line.compare(second + 1, 5, "HTTP/") != 0) return std::nullopt;
  return line.substr(first + 1, second - first - 1);
}

// An empty value is treated as absent.
std::optional<std::string> non_empty(const std::map<std::string, std::string>& values, const char* key) {
  const auto it = values.find(key);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

// The source is left with fd -1, so only one object ever closes the socket.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Uses the numeric IPv4 loopback and the port actually bound.
std::string LoopbackListener::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(kCallbackPath);
}

// Tries the candidate ports in order. A port in use is retried every 50 ms until in_use_wait
// passes, then the next port is tried. EACCES and EPERM skip a port at once, and any other error
// ends the search immediately. With an empty list the final message reads "no port to try".
tl::expected<LoopbackListener, AuthError> loopback_bind_candidate(const LoopbackBindOptions& options) {
  std::string last_error = "no port to try";
  for (const std::uint16_t port : options.ports) {
    const auto deadline = Clock::now() + options.in_use_wait;
    while (true) {
      int error = 0;
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) {
        error = errno;
      } else {
        // Lets a port whose last connection waits in TIME_WAIT be bound again; a listening port stays
        // refused.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding goes through options.bind_socket, so the caller chooses how the bind is made;
        // the listen backlog is 128.
        if (options.bind_socket(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 128) != 0) {
          error = errno;
          ::close(fd);
        } else {
          sockaddr_in bound{};
          socklen_t length = sizeof bound;
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
          // getsockname reports the port actually bound, which differs from the candidate when
          // that candidate is 0.
          const std::uint16_t bound_port = ntohs(bound.sin_port);
          LV_LOG_DEBUG(kTarget, "loopback redirect receiver bound", {"port", bound_port});
          return LoopbackListener(fd, bound_port);
        }
      }
      last_error = std::strerror(error);
      if (error == EACCES || error == EPERM) {
        LV_LOG_DEBUG(kTarget, "loopback candidate unavailable by OS policy", {"port", port});
        break;
      }
      if (error != EADDRINUSE) return tl::unexpected(loopback_error(last_error));
      if (Clock::now() >= deadline) {
        LV_LOG_DEBUG(kTarget, "loopback candidate remained in use", {"port", port});
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return tl::unexpected(
      loopback_error("all registered loopback ports are unavailable: " + last_error +
                     "; on Windows run `netsh interface ipv4 show excludedportrange protocol=tcp`"));
}

tl::expected<RedirectCallback, AuthError> loopback_redirect_receiver(LoopbackListener listener,
                                                                     std::chrono::milliseconds window,
                                                                     int quit_fd) {
  // The deadline is fixed once per call and does not move when connections arrive.
  const auto deadline = Clock::now() + window;
  std::vector<Connection> connections;
  const auto close_all = [&] {
    for (const auto& c : connections) ::close(c.fd);
    connections.clear();
  };
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) {
      close_all();
      return tl::unexpected(AuthError{AuthErrorKind::Timeout, ""});
    }
    // Wake at the deadline or when the oldest unfinished head runs out of time.
    auto wake = deadline;
    for (const auto& c : connections) wake = std::min(wake, c.opened + kHeadTime);
    // One millisecond is added so poll does not wake just short of the deadline and spin; the wait
    // is also capped at 60 s.
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;

    std::vector<pollfd> fds;
    // Slots 0 and 1 hold the listener and the quit fd, and connection i sits at slot i + 2.
    // Connections accepted in this round have no slot yet, so they are only checked for the head
    // time limit.
    fds.push_back({listener.fd(), POLLIN, 0});
    fds.push_back({quit_fd, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait_ms, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      const std::string text = std::strerror(errno);
      close_all();
      return tl::unexpected(loopback_error(text));
    }
    // Cancellation is checked before anything is read, so a quit wins over a redirect that arrives
    // in the same wake.
    if (quit_fd >= 0 && (fds[1].revents & POLLIN)) {
      close_all();
      return tl::unexpected(AuthError{AuthErrorKind::Cancelled, ""});
    }
    if (fds[0].revents & POLLIN) {
      // Accepts until the nonblocking listener reports no more pending connections.
      while (true) {
        const int client = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        connections.push_back({client, Clock::now(), {}});
      }
    }
    std::vector<Connection> kept;
    std::optional<RedirectCallback> result;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const std::size_t poll_index = i + 2;
      bool drop = false;
      // Once a result is found, later connections are no longer read; close_all closes them.
      if (poll_index < fds.size() && (fds[poll_index].revents & (POLLIN | POLLHUP | POLLERR)) && !result) {
        char buffer[2048];
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          // A return of 0 means the peer closed. EAGAIN, EWOULDBLOCK and EINTR keep the connection
          // for another round.
          drop = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        } else {
          c.head.append(buffer, static_cast<std::size_t>(got));
        }
        const auto head_end = c.head.find("\r\n\r\n");
        // The condition amounts to head_end <= kHeadLimit: a head ending at 9000 bytes is dropped
        // by the size check below, unanswered.
        if (!drop && head_end != std::string::npos && head_end + 4 <= kHeadLimit + 4) {
          const auto target = request_target(c.head.substr(0, head_end));
          if (!target) {
            answer(c.fd, "400 Bad Request", "", "");
          } else {
            const auto question = target->find('?');
            const std::string path = target->substr(0, question);
            if (path != kCallbackPath) {
              answer(c.fd, "404 Not Found", "", "");
            } else {
              const std::string query = question == std::string::npos ? "" : target->substr(question + 1);
              const auto values = decode_query(query);
              // The callback address is rebuilt from the loopback origin and the raw target;
              // sign_in sends it as the request URI.
              RedirectCallback callback{"http://127.0.0.1:" + std::to_string(listener.port()) + *target,
                                        non_empty(values, "code"), non_empty(values, "state"),
                                        non_empty(values, "error"), non_empty(values, "error_description")};
              // The success page is shown whenever there is no error parameter, even if the code
              // is missing.
              answer(c.fd, "200 OK", "text/html; charset=utf-8", redirect_result_page(!callback.error));
              result = std::move(callback);
            }
          }
          // Each complete head is answered once and its connection closed.
          drop = true;
        } else if (!drop && c.head.size() > kHeadLimit) {
          drop = true;
        }
      }
      if (!drop && Clock::now() >= c.opened + kHeadTime) drop = true;
      if (drop) {
        ::close(c.fd);
      } else {
        kept.push_back(std::move(c));
      }
    }
    connections = std::move(kept);
    if (result) {
      close_all();
      return std::move(*result);
    }
  }
}

// Turns '+' into a space and a valid %XX into its byte, and copies everything else literally, so
// "a%20b+c" gives "a b c" and "%zz" stays as it is. The bytes are then made valid UTF-8 with lossy
// replacement.
std::string decode_query_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return core::utf8_lossy(bytes);
}

// Splits on '&' and skips empty pieces. A key without '=' gets an empty value, and a repeated key
// keeps its last value. The loop bound `start <= size` covers the final piece. For example,
// "state=x&&code=1&state=y" gives {code: "1", state: "y"}, and an empty query gives an empty map.
std::map<std::string, std::string> decode_query(std::string_view query) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const auto equals = piece.find('=');
      const std::string key = decode_query_component(piece.substr(0, equals));
      const std::string value =
          equals == std::string_view::npos ? "" : decode_query_component(piece.substr(equals + 1));
      values[key] = value;
    }
    start = end + 1;
  }
  return values;
}

// Only the title and message change with success. The page holds fixed strings alone and never
// contains any text from the request.
std::string redirect_result_page(bool success) {
  const std::string title = success ? "Signed in" : "Sign-in did not complete";
  const std::string message =
      success ? "You can close this tab and return to Lumivane." : "Return to Lumivane and try again.";
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<title>Lumivane \xE2\x80\x94 " +
         title +
         "</title></head>"
         "<body style=\"margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;\n"
         "background:#070b14;color:#f5f7ff;font:400 15px/1.6 system-ui,-apple-system,Segoe UI,sans-serif\">"
         "<main style=\"max-width:34rem;padding:2.5rem;border:1px solid #ffffff15;border-radius:12px;"
         "background:#0c1220;text-align:center\">"
         "<p style=\"margin:0 0 .5rem;font-size:.75rem;letter-spacing:.16em;text-transform:uppercase;"
         "color:#3AD8FF\">Lumivane</p>"
         "<h1 style=\"margin:0 0 .75rem;font-size:1.35rem;font-weight:600\">" +
         title +
         "</h1>"
         "<p style=\"margin:0;color:#8b95a9\">" +
         message + "</p></main></body></html>";
}

}  // namespace lumivane::auth
