#include "lumivane/desktop/http_client.h"

#include <mutex>
#include <utility>

#include <curl/curl.h>

namespace lumivane::desktop {
namespace {

// curl_global_init is not thread-safe; run it once for the whole process.
CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

}  // namespace

tl::expected<HttpClient, std::string> HttpClient::create(std::chrono::seconds request_limit) {
  if (const CURLcode code = global_init(); code != CURLE_OK)
    return tl::unexpected(std::string(curl_easy_strerror(code)));
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return tl::unexpected(std::string("the HTTP client could not be created"));
  const long limit_ms =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(request_limit).count());
  if (const CURLcode code = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit_ms); code != CURLE_OK) {
    curl_easy_cleanup(handle);
    return tl::unexpected(std::string(curl_easy_strerror(code)));
  }
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  return HttpClient(handle, request_limit);
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), request_limit_(other.request_limit_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    request_limit_ = other.request_limit_;
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

}  // namespace lumivane::desktop
