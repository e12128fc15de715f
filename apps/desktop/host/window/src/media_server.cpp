#include "lumivane/desktop/media_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lumivane/core/log.h"
#include "lumivane/desktop/app_assets.h"
#include "lumivane/desktop/path_argument.h"

namespace lumivane::desktop {
namespace {

constexpr std::string_view kLogTarget = "lumivane_desktop_lib::media_server";
// Upper bound on a buffered request head that has no blank line yet; past it the connection gets
// 431 and is closed.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Cap on connection threads alive at once; a connection accepted beyond it is answered 503 and
// closed.
constexpr int kMaxConnections = 64;
// Receive timeout in seconds, so an idle keep-alive connection's recv fails and its thread ends.
constexpr int kIdleSeconds = 60;

// Resolves every link and relative part and returns nothing when the path does not exist; realpath
// returns a malloc'd buffer, so it is copied and freed here.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The canonical form of a path the page may be given, read like every path from the page first: realpath()
// would take a relative path against the working folder and stop a path at a NUL, allowing another place.
std::optional<std::string> allowable_real_path(const std::filesystem::path& path) {
  auto checked = read_page_path(path.native());
  if (!checked) {
    LV_LOG_WARN(kLogTarget, "media path refused", {"reason", path_problem_text(checked.error())});
    return std::nullopt;
  }
  return real_path(checked->native());
}

// Draws 16 bytes and loops because getrandom may return fewer bytes or be interrupted; the result
// is 32 lowercase hex digits, where byte 0xA7 becomes "a7".
std::string random_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    auto got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no entropy source: serving files behind a guessable token is not an option
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 0xF];
  }
  return token;
}

// ASCII-only and locale-independent, which is enough for HTTP header names and tokens.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Strips spaces and tabs at both ends, and also a trailing CR so a stray carriage return does not
// reach a header value.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Loops until all bytes are out; MSG_NOSIGNAL makes a peer that already closed show up as a false
// return instead of a SIGPIPE that would end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Header names keep the case they were sent with; header() returns the first match ignoring case,
// so a later duplicate is never seen.
struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
  }
};

// The method is everything before the first space, the version everything after the last space and
// the target everything between them. A request line with a single space, a version not starting
// with "HTTP/1.", or a header line without a colon rejects the whole request.
std::optional<Request> parse_request(std::string_view head) {
  Request request;
  auto line_end = head.find("\r\n");
  auto request_line = head.substr(0, line_end);
  auto first = request_line.find(' ');
  auto second = request_line.rfind(' ');
  if (first == std::string_view::npos || second == first) return std::nullopt;
  request.method = std::string(request_line.substr(0, first));
  request.target = std::string(request_line.substr(first + 1, second - first - 1));
  request.version = std::string(request_line.substr(second + 1));
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  // With no CRLF at all, the request line is the whole head and there are no headers.
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    auto line = head.substr(pos, end - pos);
    pos = end + 2;
    // An empty line ends the headers; callers pass the head up to and including the last header's
    // CRLF, so the loop normally stops at head.size().
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return request;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// None means the header is ignored and the whole file is sent with 200; Unsatisfiable leads to
// 416.
enum class RangeResult { None, Satisfiable, Unsatisfiable };

// Accepts only a non-empty run of decimal digits that fits in 64 bits; a sign, trailing text or an
// overflow gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One "bytes=" range. A header that does not parse, or asks for several ranges, is ignored (whole file).
RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& range) {
  // For a 1000-byte file, "bytes=-500" gives 500..999, "bytes=200-" gives 200..999,
  // "bytes=200-5000" is clamped to 200..999, and "bytes=1000-" is unsatisfiable.
  header = trim(header);
  if (!header.starts_with("bytes=")) return RangeResult::None;
  auto ranges = trim(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return RangeResult::None;
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return RangeResult::None;
  auto first_text = trim(ranges.substr(0, dash));
  auto last_text = trim(ranges.substr(dash + 1));
  if (first_text.empty()) {
    auto suffix = parse_number(last_text);
    if (!suffix) return RangeResult::None;
    // A suffix of zero bytes, or any suffix on an empty file, selects nothing and so is
    // unsatisfiable rather than ignored.
    if (*suffix == 0 || size == 0) return RangeResult::Unsatisfiable;
    // A suffix longer than the file covers all of it, so "bytes=-5000" on 1000 bytes gives 0..999.
    range.first = *suffix >= size ? 0 : size - *suffix;
    range.last = size - 1;
    return RangeResult::Satisfiable;
  }
  auto first = parse_number(first_text);
  if (!first) return RangeResult::None;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto parsed = parse_number(last_text);
    // An end before the start makes the header invalid, so it is ignored rather than answered with
    // 416.
    if (!parsed || *parsed < *first) return RangeResult::None;
    last = std::min(*parsed, last);
  }
  // This also covers empty files, where every explicit start is past the end.
  if (*first >= size) return RangeResult::Unsatisfiable;
  range.first = *first;
  range.last = last;
  return RangeResult::Satisfiable;
}

// True when any slash-separated segment is exactly "..", the last one included: "/a/../b" and
// "/a/.." match, while "/a/..b" does not.
bool has_parent_part(std::string_view path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(pos, end - pos) == "..") return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

bool MediaAllowList::allow_file(const std::filesystem::path& path) {
  // The canonical form is stored, so later checks compare fully resolved paths; a refused or
  // nonexistent path returns false and changes nothing.
  auto canonical = allowable_real_path(path);
  if (!canonical) return false;
  std::lock_guard lock(mutex_);
  files_.insert(std::move(*canonical));
  return true;
}

bool MediaAllowList::allow_folder(const std::filesystem::path& path) {
  auto canonical = allowable_real_path(path);
  if (!canonical) return false;
  std::lock_guard lock(mutex_);
  folders_.insert(std::move(*canonical));
  return true;
}

// Allows an exact file, or anything strictly below a folder: the character after the folder must
// be '/', so folder "/home/u/a" does not allow "/home/u/ab". "/" is handled apart because that
// check would need a double slash.
bool MediaAllowList::allows(std::string_view canonical) const {
  std::lock_guard lock(mutex_);
  if (files_.find(canonical) != files_.end()) return true;
  for (const auto& folder : folders_) {
    if (folder == "/") return true;
    if (canonical.size() > folder.size() && canonical.starts_with(folder) &&
        canonical[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

// Each '%' needs two hex digits of either case, so a truncated "%2" at the end fails. "%00" is
// refused so the decoded path cannot hold a NUL that would cut its C string; '+' and all other
// characters pass unchanged.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      unsigned value = 0;
      auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
      if (value == 0) return std::nullopt;
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Leaves letters, digits and -_.~!*'() as they are and escapes every other byte, '/' included, so
// "/a b" becomes "%2Fa%20b"; percent_decode reverses this exactly.
std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' ||
        c == '(' || c == ')') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------------

struct MediaServer::Shared {
  std::shared_ptr<MediaAllowList> allowed;
  std::string app_origin;
  std::string token;
  int listen_fd = -1;
  std::uint16_t port = 0;
  // Read by the acceptor and by each connection loop between requests; set only by the destructor.
  std::atomic<bool> stopping{false};
  // Number of live connection threads, raised in accept_loop and lowered when a thread finishes.
  std::atomic<int> connections{0};
  std::thread acceptor;

  void accept_loop(const std::shared_ptr<Shared>& self);
  void serve_connection(int fd);
  // False when the connection must close.
  bool answer(int fd, const Request& request);
  bool send_status(int fd, int status, std::string_view reason, bool keep_alive, std::string_view extra = {});
};

// The body repeats the status, for example "404 Not Found\n". extra must be complete header lines
// ending in CRLF. The result is true only when sending worked and keep_alive was asked for, so
// answer can return it directly.
bool MediaServer::Shared::send_status(int fd, int status, std::string_view reason, bool keep_alive,
                                      std::string_view extra) {
  std::string body = fmt::format("{} {}\n", status, reason);
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Access-Control-Allow-Origin: {}\r\n{}Connection: {}\r\n\r\n",
      status, reason, body.size(), app_origin, extra, keep_alive ? "keep-alive" : "close");
  return send_all(fd, head + body) && keep_alive;
}

bool MediaServer::Shared::answer(int fd, const Request& request) {
  // HTTP/1.0 always closes; HTTP/1.1 stays open unless the client sent "Connection: close".
  bool keep_alive = !equal_ignoring_case(request.header("Connection").value_or(""), "close") &&
                    request.version == "HTTP/1.1";
  bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only) {
    // Any other method is refused and the connection is closed.
    return send_status(fd, 405, "Method Not Allowed", false, "Allow: GET, HEAD\r\n");
  }

  std::string_view target = request.target;
  // The query and the fragment are dropped before the token is matched or the path decoded.
  if (auto query = target.find_first_of("?#"); query != std::string_view::npos)
    target = target.substr(0, query);
  std::string prefix = "/" + token + "/";
  // A missing or wrong token gets a plain 404 and a closed connection, giving no sign of which
  // files exist.
  if (!target.starts_with(prefix)) return send_status(fd, 404, "Not Found", false);
  auto decoded = percent_decode(target.substr(prefix.size()));
  // After the token comes the percent-encoded absolute path; ".." segments are refused even though
  // realpath would resolve them.
  if (!decoded || !decoded->starts_with('/') || has_parent_part(*decoded)) {
    LV_LOG_WARN(kLogTarget, "media request refused", {"reason", "malformed path"});
    return send_status(fd, 403, "Forbidden", keep_alive);
  }
  // realpath follows links, so a link inside an allowed folder that points outside it fails the
  // check.
  auto canonical = real_path(*decoded);
  if (!canonical || !allowed->allows(*canonical)) {
    LV_LOG_WARN(kLogTarget, "media request refused", {"reason", "not allowed"}, {"path", *decoded});
    return send_status(fd, 403, "Forbidden", keep_alive);
  }
  struct stat info {};
  // Only regular files are served; folders, devices and missing paths all get 403.
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return send_status(fd, 403, "Forbidden", keep_alive);
  }
  // O_NONBLOCK: should the path have been swapped for a FIFO since the check, opening must not hang.
  int file = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) return send_status(fd, 404, "Not Found", keep_alive);
  // Closes the file descriptor on every return path below, including the early 403s.
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{file};
  // The fstat is done on the descriptor, so the type check applies to what was actually opened.
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
    return send_status(fd, 403, "Forbidden", keep_alive);
  // What was opened must still be the allowed file: a folder on the way may have been replaced by a link.
  auto opened = real_path(fmt::format("/proc/self/fd/{}", file));
  if (!opened || !allowed->allows(*opened)) return send_status(fd, 403, "Forbidden", keep_alive);

  auto size = static_cast<std::uint64_t>(info.st_size);
  // The default range is the whole file; for an empty file, {0, 0} is never used because the
  // length below is forced to zero.
  ByteRange range{0, size == 0 ? 0 : size - 1};
  int status = 200;
  if (auto header = request.header("Range")) {
    switch (parse_range(*header, size, range)) {
      case RangeResult::None:
        // An unparsable or multi-range header falls back to the full file with status 200.
        range = {0, size == 0 ? 0 : size - 1};
        break;
      case RangeResult::Satisfiable:
        status = 206;
        break;
      case RangeResult::Unsatisfiable:
        return send_status(fd, 416, "Range Not Satisfiable", keep_alive,
                           fmt::format("Content-Range: bytes */{}\r\n", size));
    }
  }
  // Inclusive bounds, so range 200..999 gives a length of 800.
  std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, status == 206 ? "Partial Content" : "OK");
  head += fmt::format("Content-Type: {}\r\nContent-Length: {}\r\nAccept-Ranges: bytes\r\n",
                      media_type_for_name(*canonical), length);
  if (status == 206) head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", range.first, range.last, size);
  head += fmt::format("Access-Control-Allow-Origin: {}\r\nCache-Control: no-cache\r\nConnection: {}\r\n\r\n",
                      app_origin, keep_alive ? "keep-alive" : "close");
  if (!send_all(fd, head)) return false;
  // HEAD receives only the headers, whose Content-Length still describes the body a GET would
  // carry.
  if (head_only || length == 0) return keep_alive;

  std::vector<char> buffer(256 * 1024);
  std::uint64_t offset = range.first;
  std::uint64_t remaining = length;
  while (remaining > 0) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    // pread with an explicit offset leaves the descriptor's own position unused.
    auto got = ::pread(file, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank: the promised length can no longer be met
    if (!send_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    offset += static_cast<std::uint64_t>(got);
    remaining -= static_cast<std::uint64_t>(got);
  }
  return keep_alive;
}

void MediaServer::Shared::serve_connection(int fd) {
  // With this timeout, a recv on an idle connection fails after 60 seconds and the loop below
  // ends.
  timeval timeout{kIdleSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // May hold the start of the next pipelined request after a head has been taken off the front.
  std::string pending;
  char chunk[4096];
  while (!stopping.load()) {
    auto end = pending.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Checked only before reading more, so the buffer can exceed the cap by up to one chunk
      // before it is refused.
      if (pending.size() > kMaxHeaderBytes) {
        send_status(fd, 431, "Request Header Fields Too Large", false);
        break;
      }
      auto got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    // The slice keeps the last header line's CRLF so parse_request sees that line terminated; the
    // erase removes the blank line too.
    auto request = parse_request(std::string_view(pending).substr(0, end + 2));
    pending.erase(0, end + 4);
    if (!request) {
      send_status(fd, 400, "Bad Request", false);
      break;
    }
    // GET and HEAD carry no body; a request announcing one is not ours to parse.
    if (request->header("Content-Length").value_or("0") != "0" || request->header("Transfer-Encoding")) {
      send_status(fd, 400, "Bad Request", false);
      break;
    }
    // A false answer, whether a deliberate close or a failed send, ends the connection.
    if (!answer(fd, *request)) break;
  }
  ::close(fd);
}

// Retries EINTR and ECONNABORTED. Any failure once stopping is set ends the loop, which is how the
// destructor's shutdown stops it. Running out of descriptors or memory waits 50 ms and tries
// again, and any other error stops accepting.
void MediaServer::Shared::accept_loop(const std::shared_ptr<Shared>& self) {
  while (!stopping.load()) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping.load()) break;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      break;
    }
    // fetch_add returns the earlier count, so with 64 connections already open the 65th is
    // refused, and the fetch_sub undoes its increment.
    if (connections.fetch_add(1) >= kMaxConnections) {
      connections.fetch_sub(1);
      send_status(fd, 503, "Service Unavailable", false);
      ::close(fd);
      continue;
    }
    // Each connection keeps the shared part alive, so stopping the server never pulls state from under it.
    std::thread([self, fd] {
      self->serve_connection(fd);
      self->connections.fetch_sub(1);
    }).detach();
  }
}

MediaServer::MediaServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

tl::expected<std::unique_ptr<MediaServer>, std::string> MediaServer::start(
    std::shared_ptr<MediaAllowList> allowed, std::string app_origin) {
  // The token is made before the socket, and a failure to get randomness aborts rather than
  // returning an error.
  auto shared = std::make_shared<Shared>();
  shared->allowed = std::move(allowed);
  shared->app_origin = std::move(app_origin);
  shared->token = random_token();
  shared->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (shared->listen_fd < 0)
    return tl::unexpected(fmt::format("media server socket: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binds to loopback only, on port 0 so the kernel picks a free port; getsockname below reads
  // which port it chose.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(shared->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(shared->listen_fd, 64) != 0) {
    auto error = fmt::format("media server bind: {}", std::strerror(errno));
    ::close(shared->listen_fd);
    return tl::unexpected(error);
  }
  socklen_t length = sizeof address;
  ::getsockname(shared->listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  shared->port = ntohs(address.sin_port);
  // The acceptor holds its own copy of the shared pointer, as each connection thread later does.
  shared->acceptor = std::thread([shared] { shared->accept_loop(shared); });
  return std::unique_ptr<MediaServer>(new MediaServer(shared));
}

MediaServer::~MediaServer() {
  // Connection threads are not joined; they notice stopping only between requests, or when a recv
  // times out.
  shared_->stopping.store(true);
  ::shutdown(shared_->listen_fd, SHUT_RDWR);
  if (shared_->acceptor.joinable()) shared_->acceptor.join();
  ::close(shared_->listen_fd);
}

std::uint16_t MediaServer::port() const {
  return shared_->port;
}
const std::string& MediaServer::token() const {
  return shared_->token;
}
std::string MediaServer::origin() const {
  return fmt::format("http://127.0.0.1:{}", shared_->port);
}

std::string MediaServer::url_for(const std::filesystem::path& path) const {
  return fmt::format("{}/{}/{}", origin(), shared_->token, percent_encode(path.string()));
}

}  // namespace lumivane::desktop
