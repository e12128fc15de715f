/*
 * Sends HTTPS requests through libcurl and builds HTTPS endpoint URLs. Each post or get_status
 * call makes its own easy handle, applies the transport settings shared by set_transport, runs the
 * transfer and turns libcurl's result and status into a reply or an HttpFailure. The only
 * process-wide state is the one-time global initialisation, which create and https_endpoint both
 * go through. Reply bodies pass through write_body into a Sink, which refuses replies above the
 * client's limit.
 */
#include "lumivane/http/http_client.h"

#include <memory>

#include <curl/curl.h>

namespace lumivane::http {
namespace {

// curl_global_init is not thread-safe; run it once for the whole process.
CURLcode global_init() {
  // A function-local static is initialised once even when threads race to it. A failed code is
  // kept too, so every later create or https_endpoint call sees the same failure.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

// libcurl calls this for each body chunk of size * count bytes. Returning fewer bytes than given
// ends the transfer with a write error. With a limit of 64 and 60 bytes already held, a 10-byte
// chunk makes 70, so the reply is marked too large.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// The unreserved URI characters, which form_encode copies unchanged.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The settings every request shares: https only, peer and host verified, no redirects, the client's limits.
void set_transport(CURL* curl, const std::string& url, const HttpClientSettings& settings) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // With only https allowed, an http URL fails before any connection is made, which is why
  // status_received stays false for it.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file->c_str());
  // Keeps libcurl from using signals for its time-outs, which several threads could not share.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // curl_easy_setopt is variadic and reads a long, so the counts are cast.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_limit.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_limit.count()));
}

}  // namespace

tl::expected<HttpClient, std::string> HttpClient::create(HttpClientSettings settings) {
  if (const CURLcode code = global_init(); code != CURLE_OK)
    return tl::unexpected(std::string(curl_easy_strerror(code)));
  return HttpClient(std::move(settings));
}

tl::expected<HttpReply, HttpFailure> HttpClient::post(const HttpRequest& request) const {
  // The handle lives only for this call, so no state passes between requests or threads.
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return tl::unexpected(HttpFailure{"the HTTP client could not be created", false});
  CURL* curl = handle.get();
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return tl::unexpected(HttpFailure{"out of memory", false});
    (void)headers.release();
    headers.reset(next);
  }
  // An empty Expect keeps libcurl from waiting for "100 Continue" on larger bodies.
  if (curl_slist* next = curl_slist_append(headers.release(), "Expect:")) headers.reset(next);

  Sink sink;
  sink.limit = settings_.max_reply_bytes;
  set_transport(curl, request.url, settings_);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps only this pointer, not a copy, so the body must stay alive until
  // curl_easy_perform returns. It does, because `request` is held for the whole call.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  // An explicit size sends bodies byte for byte, embedded zero bytes included, and an empty body
  // as length 0.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status stays 0 when no status line arrived, and that is what decides status_received.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    // libcurl's own buffer can name the host; only the generic text of the code is kept.
    std::string message =
        sink.too_large ? "the reply is larger than the client accepts" : curl_easy_strerror(code);
    return tl::unexpected(HttpFailure{std::move(message), status != 0});
  }
  // Every status counts as a reply, including redirects and 4xx or 5xx answers. The caller judges
  // them.
  return HttpReply{status, std::move(sink.body)};
}

tl::expected<long, HttpFailure> HttpClient::get_status(const std::string& url) const {
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return tl::unexpected(HttpFailure{"the HTTP client could not be created", false});
  CURL* curl = handle.get();
  set_transport(curl, url, settings_);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // The first body bytes end the transfer: only the status matters.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t, void*) -> size_t { return 0; });
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A write error with a status means the first body byte arrived and the transfer was cut on
  // purpose. An empty body ends with CURLE_OK.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && status > 0)) return status;
  return tl::unexpected(HttpFailure{curl_easy_strerror(code), status != 0});
}

// Only the listed codes have a phrase; for example 299 gives "".
std::string_view reason_phrase(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Output is at least as long as the input and grows to three times its length when every byte is
  // escaped.
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High nibble, then low nibble: '&' (0x26) becomes "%26".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> https_endpoint(
    std::string_view base, std::string_view path,
    std::optional<std::pair<std::string_view, std::string_view>> query) {
  if (global_init() != CURLE_OK) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string base_text(base);
  const std::string path_text(path);
  // Text that does not parse as a URL, such as "not a url", gives nothing here.
  if (curl_url_set(url.get(), CURLUPART_URL, base_text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  const bool https = std::string_view(scheme) == "https";
  curl_free(scheme);
  if (!https) return std::nullopt;
  // Setting a relative URL on a parsed handle resolves it against the base. An absolute path
  // replaces the path and drops the base's query. An empty path leaves the base unchanged.
  if (!path_text.empty() && curl_url_set(url.get(), CURLUPART_URL, path_text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (query) {
    const std::string pair = form_encode(query->first) + "=" + form_encode(query->second);
    // With CURLU_APPENDQUERY the pair is added after any existing query with "&".
    if (curl_url_set(url.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY) != CURLUE_OK)
      return std::nullopt;
  }
  char* full = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  // libcurl allocates the returned text, so it is copied before curl_free releases it.
  std::string out(full);
  curl_free(full);
  return out;
}

}  // namespace lumivane::http
