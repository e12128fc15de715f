#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumivane::http {

// One request to an outside peer. Neither the address, the headers nor the body are ever logged: they can
// carry keys and tokens.
struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// A request that did not complete. `status_received` tells whether the peer's status line had arrived before
// the failure (a reset or time-out while the body was streaming); `message` is English and names no address.
struct HttpFailure {
  std::string message;
  bool status_received = false;
};

struct HttpClientSettings {
  // The whole exchange, connection included.
  std::chrono::milliseconds request_limit{30000};
  std::chrono::milliseconds connect_limit{10000};
  // Replies above this are refused as failures.
  std::size_t max_reply_bytes = 1 << 20;
  // PEM authorities trusted instead of the system's; tests point this at their own CA.
  std::optional<std::string> ca_file;
};

// HTTPS only, certificates verified, redirects never followed. Every request uses a handle of its own, so one
// client serves several threads at once.
class HttpClient {
 public:
  // The client, or the library's error text when libcurl cannot be initialised.
  static tl::expected<HttpClient, std::string> create(HttpClientSettings settings);

  const HttpClientSettings& settings() const { return settings_; }

  tl::expected<HttpReply, HttpFailure> post(const HttpRequest& request) const;

  // A GET without body or credentials, answered with the reply's status once its head has arrived; the body
  // is not read.
  tl::expected<long, HttpFailure> get_status(const std::string& url) const;

 private:
  explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
  HttpClientSettings settings_;
};

// The standard reason phrase of a status ("Bad Request" for 400), empty for an unknown status.
std::string_view reason_phrase(long status);

// `value` encoded as an application/x-www-form-urlencoded value (space as "+", every other byte outside
// A-Z a-z 0-9 - . _ ~ as %XX).
std::string form_encode(std::string_view value);

// `base` resolved against the absolute path `path` (the path replaces the base's), then `key`=`value`
// appended to the query, form-encoded. Nothing when the base is not an absolute https URL.
std::optional<std::string> https_endpoint(
    std::string_view base, std::string_view path,
    std::optional<std::pair<std::string_view, std::string_view>> query = std::nullopt);

}  // namespace lumivane::http
