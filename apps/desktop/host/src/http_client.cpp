/*
 * Wraps one libcurl easy handle that is created once with a whole-request time limit and then
 * reused for every status check, so options set by one call stay on the handle for the next. Moves
 * pass the handle along and leave the source empty, and only a non-empty object frees it.
 */
#include "lumivane/desktop/http_client.h"

#include <mutex>
#include <utility>

#include <curl/curl.h>

namespace lumivane::desktop {
namespace {

// curl_global_init is not thread-safe; run it once for the whole process.
CURLcode global_init() {
  // A function-local static runs the init once; every later call returns the first result without
  // initialising again.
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
  // With signals off, curl does not use an alarm signal for its timeout, which matters when
  // requests run off the main thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  return HttpClient(handle, request_limit);
}

tl::expected<long, std::string> HttpClient::get_status(const std::string& url,
                                                       const std::optional<std::string>& ca_file) {
  CURL* handle = static_cast<CURL*>(handle_);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file->c_str());
  // The first body bytes end the transfer: only the status matters.
  curl_easy_setopt(
      handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t, void*) -> size_t { return 0; });
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Returning 0 from the write callback makes curl stop with CURLE_WRITE_ERROR. A status above 0
  // shows the headers arrived, so a 200 reply with a body still yields 200, while a connection
  // failure leaves status 0 and becomes an error. A reply with no body ends with CURLE_OK.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && status > 0)) return status;
  return tl::unexpected(std::string(curl_easy_strerror(code)));
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), request_limit_(other.request_limit_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    // The handle already held is freed first, so it does not leak when it is replaced.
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
