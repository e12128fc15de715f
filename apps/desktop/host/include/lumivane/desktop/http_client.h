#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace lumivane::desktop {

// An HTTP client (libcurl) with a time limit per request. Owns its curl handle, so it is move-only.
class HttpClient {
 public:
  // The client, or the library's error text when it cannot be built.
  static tl::expected<HttpClient, std::string> create(std::chrono::seconds request_limit);

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  std::chrono::seconds request_limit() const { return request_limit_; }

  // Sends a GET without body or credentials and answers the response's status code once its head has
  // arrived (the body is not read), or the transport's error text. `ca_file`, when given, replaces the
  // system's trusted certificates (the tests' own authority).
  tl::expected<long, std::string> get_status(const std::string& url,
                                             const std::optional<std::string>& ca_file);

 private:
  HttpClient(void* handle, std::chrono::seconds request_limit)
      : handle_(handle), request_limit_(request_limit) {}
  void* handle_;  // CURL*
  std::chrono::seconds request_limit_;
};

}  // namespace lumivane::desktop
