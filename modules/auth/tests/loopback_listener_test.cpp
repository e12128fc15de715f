/*
 * Tests the loopback redirect receiver: query decoding, binding a loopback port from a candidate
 * list, and serving the callback over raw TCP. connect_to and exchange form a minimal HTTP client
 * that sends one request and reads until the server closes. Each receiver test binds with any_port
 * and moves the listener into loopback_redirect_receiver on another thread. It then drives that
 * thread from here and checks the result, the page text, and that the port is closed.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lumivane/auth/loopback_listener.h"

namespace lumivane::auth {
namespace {

using namespace std::chrono_literals;

// Returns -1 when nothing is listening, which lets tests see that the receiver has closed its
// port.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until recv returns 0 or fails, so the reply is complete only once the server closes; an
// unreachable port gives an empty string. MSG_NOSIGNAL keeps a peer that already closed from
// raising SIGPIPE.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return reply;
}

// Port 0 lets the kernel pick a free port, so tests do not collide with each other or with a port
// held elsewhere.
LoopbackBindOptions any_port() {
  LoopbackBindOptions options;
  options.ports = {0};
  return options;
}

TEST(QueryDecodingTest, TheRedirectQueryReadsAsTheBrowserMeantIt) {
  // Plus becomes a space and hex digits are case-insensitive. A trailing or short percent sequence
  // and non-hex digits are kept as written.
  const std::pair<const char*, const char*> cases[] = {
      {"Not+allowed%21", "Not allowed!"},
      {"%4a%4A", "JJ"},
      {"50%", "50%"},
      {"a%4", "a%4"},
      {"%zz", "%zz"},
      {"%FF", "\xEF\xBF\xBD"},
      {"caf%C3%A9", "caf\xC3\xA9"},
  };
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(decode_query_component(raw), decoded) << raw;
  // For a repeated key the last value wins (code is b). The empty pair between && is skipped, a
  // key without = gets an empty value, and only the first = splits key from value.
  const auto values = decode_query("code=a&&state=s&code=b&flag&error_description=x%3Dy=z");
  EXPECT_EQ(values.at("code"), "b");
  EXPECT_EQ(values.at("flag"), "");
  EXPECT_EQ(values.at("error_description"), "x=y=z");
}

TEST(LoopbackBindTest, APortRefusedByPolicyIsSkippedAtOnceAndOnlyLoopbackIsBound) {
  LoopbackBindOptions options = any_port();
  // The injected bind refuses the first candidate with EACCES. The elapsed-time check then
  // requires the search to move on to port 0 within a second.
  options.ports = {1, 0};
  int calls = 0;
  options.bind_socket = [&calls](int fd, const sockaddr* address, socklen_t length) {
    if (calls++ == 0) {
      errno = EACCES;
      return -1;
    }
    return ::bind(fd, address, length);
  };
  const auto started = std::chrono::steady_clock::now();
  auto listener = loopback_bind_candidate(options);
  ASSERT_TRUE(listener.has_value()) << auth_error_text(listener.error());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(listener->redirect_uri(),
            "http://127.0.0.1:" + std::to_string(listener->port()) + "/oauth/callback");
}

TEST(LoopbackBindTest, EveryPortInUseEndsWithTheAllPortsText) {
  auto held = loopback_bind_candidate(any_port());
  ASSERT_TRUE(held.has_value());
  LoopbackBindOptions options;
  // The only candidate is the port still held above, so every candidate is in use. A short
  // in_use_wait keeps the test brief.
  options.ports = {held->port()};
  options.in_use_wait = 100ms;
  auto refused = loopback_bind_candidate(options);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, AuthErrorKind::Loopback);
  EXPECT_EQ(refused.error().detail.rfind("all registered loopback ports are unavailable: ", 0), 0u);
}

TEST(LoopbackReceiverTest, AnIdleConnectionAndAnotherPathDoNotBlockTheCallback) {
  auto listener = loopback_bind_candidate(any_port());
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port();
  auto received = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
    return loopback_redirect_receiver(std::move(l), 10s, -1);
  });
  // This connection never sends anything, yet the receiver must still serve later requests. A path
  // other than /oauth/callback gets a 404 without ending the wait.
  const int idle = connect_to(port);  // says nothing
  EXPECT_NE(exchange(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n").find("404"), std::string::npos);
  const std::string page =
      exchange(port, "GET /oauth/callback?state=s%20t&code=c&scope=a+b HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(page.find("200 OK"), std::string::npos);
  EXPECT_NE(page.find("<title>Lumivane \xE2\x80\x94 Signed in</title>"), std::string::npos);
  // get() returns once the callback is served, and the idle socket is closed only afterwards, so
  // it cannot have been what released the receiver.
  auto callback = received.get();
  ::close(idle);
  ASSERT_TRUE(callback.has_value());
  // callback_url keeps the raw query while state is percent-decoded, so "s%20t" becomes "s t".
  EXPECT_EQ(callback->callback_url,
            "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback?state=s%20t&code=c&scope=a+b");
  EXPECT_EQ(callback->state, "s t");
  EXPECT_EQ(callback->code, "c");
  EXPECT_EQ(connect_to(port), -1) << "the port is closed after the callback";
}

TEST(LoopbackReceiverTest, DeclinedShowsTheFailurePageAndQuitEndsTheWait) {
  auto listener = loopback_bind_candidate(any_port());
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port();
  auto received = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
    return loopback_redirect_receiver(std::move(l), 10s, -1);
  });
  // An error reply still counts as a callback: the failure page is served, and the result carries
  // error but no description.
  EXPECT_NE(exchange(port, "GET /oauth/callback?error=access_denied HTTP/1.1\r\n\r\n")
                .find("Sign-in did not complete"),
            std::string::npos);
  auto callback = received.get();
  ASSERT_TRUE(callback.has_value());
  EXPECT_EQ(callback->error, "access_denied");
  EXPECT_FALSE(callback->error_description.has_value());

  auto second = loopback_bind_candidate(any_port());
  ASSERT_TRUE(second.has_value());
  // The eventfd is the quit signal. Writing the 8-byte counter makes it readable, and the receiver
  // must return Cancelled long before its 300 s window ends.
  const int quit = ::eventfd(0, EFD_CLOEXEC);
  auto waiting = std::async(std::launch::async, [l = std::move(*second), quit]() mutable {
    return loopback_redirect_receiver(std::move(l), 300s, quit);
  });
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(quit, &one, sizeof one), 8);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error().kind, AuthErrorKind::Cancelled);
  ::close(quit);
}

TEST(LoopbackReceiverTest, NoCallbackWithinTheWindowTimesOut) {
  auto listener = loopback_bind_candidate(any_port());
  ASSERT_TRUE(listener.has_value());
  // With no connection within 200 ms, the receiver returns Timeout.
  auto result = loopback_redirect_receiver(std::move(*listener), 200ms, -1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AuthErrorKind::Timeout);
}

}  // namespace
}  // namespace lumivane::auth
