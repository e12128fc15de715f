/*
 * Tests a local HTTP media server by talking to it over raw loopback sockets. Each fixture builds
 * a temporary tree holding an allowed folder, a file outside it, one separately allowed file,
 * symlinks that point out of the folder, and a FIFO. It registers the folder and the single file
 * in a shared MediaAllowList and starts a MediaServer with an origin. Requests are hand-written
 * HTTP/1.1 text whose target is "/" plus the server token, "/" and the absolute path. `request`
 * reads until the server closes the connection, then splits the head from the body. The
 * MediaAllowList tests at the end run without a server.
 */
#include "lumivane/desktop/media_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;

// Parsed reply; status stays 0 when the bytes hold no blank line or do not start with "HTTP/1.1 ".
struct Response {
  int status = 0;
  // Status line and headers, ending with the CRLF of the last header.
  std::string head;
  std::string body;

  // Searches for CRLF + name + ": ", so the status line never matches and the name is
  // case-sensitive. Returns empty when absent. For "Content-Length" (14 characters), pos moves 18
  // past the match, skipping the CRLF, the name and ": ". Because head keeps a trailing CRLF, even
  // the last header has an end to find.
  std::string header(const std::string& name) const {
    auto pos = head.find("\r\n" + name + ": ");
    if (pos == std::string::npos) return {};
    pos += name.size() + 4;
    return head.substr(pos, head.find("\r\n", pos) - pos);
  }
};

// One connection per call: sends the whole text once, then reads until recv returns 0, fails, or
// times out. The call therefore returns promptly only if the server closes the connection.
// Everything after the first blank line becomes the body, so with pipelined requests the later
// replies' heads land inside body.
Response request(std::uint16_t port, const std::string& text) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT rather than ASSERT, because a fatal assertion cannot return a Response from this
  // function.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A 10 s receive timeout bounds the wait if the server leaves the connection open.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[8192];
  for (;;) {
    auto got = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close; negative covers both errors and the receive timeout.
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  Response response;
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  // end + 2 keeps the CRLF after the last header for header().
  response.head = all.substr(0, end + 2);
  response.body = all.substr(end + 4);
  // The three digits after "HTTP/1.1 " (9 characters) are the status.
  if (response.head.starts_with("HTTP/1.1 ")) response.status = std::stoi(response.head.substr(9, 3));
  return response;
}

// Letters 'a' to 'z' repeating, so any byte range has a known value. For example, index 28 is 'c'
// and indexes 2 and 3 are "cd".
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// root/allowed/        allowed folder: clip.mp4, sub/, link -> ../outside/secret.txt, pipe (FIFO)
// root/outside/        not allowed: secret.txt
// root/single.bin      allowed on its own
class MediaServerTest : public ::testing::Test {
 protected:
  // An ASSERT failing here ends SetUp and skips the test. neighbour.bin sits next to single.bin
  // but is never allowed.
  void SetUp() override {
    char templ[] = "/tmp/lumivane-media-XXXXXX";
    root_ = fs::path(::mkdtemp(templ));
    fs::create_directories(root_ / "allowed" / "sub");
    fs::create_directories(root_ / "outside");
    write(root_ / "allowed" / "clip.mp4", pattern(1000));
    write(root_ / "outside" / "secret.txt", "secret");
    write(root_ / "single.bin", "single");
    write(root_ / "neighbour.bin", "neighbour");
    // Both links use absolute targets that lie outside the allowed folder; the refusal cases
    // request them.
    fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "allowed" / "link");
    fs::create_directory_symlink(root_ / "outside", root_ / "allowed" / "dirlink");
    ASSERT_EQ(::mkfifo((root_ / "allowed" / "pipe").c_str(), 0600), 0);

    // The list is shared with the server, which is given it at start.
    allowed_ = std::make_shared<MediaAllowList>();
    ASSERT_TRUE(allowed_->allow_folder(root_ / "allowed"));
    ASSERT_TRUE(allowed_->allow_file(root_ / "single.bin"));
    // The origin given here is expected back in Access-Control-Allow-Origin.
    auto server = MediaServer::start(allowed_, "lumivane://localhost");
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    // The server stops before its files are deleted.
    server_.reset();
    fs::remove_all(root_);
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Sends Connection: close so the server closes after one reply and `request` returns. `extra`
  // must be whole header lines, each ending in CRLF; the final CRLF ends the head.
  Response get(const std::string& target, const std::string& extra = {}, const std::string& method = "GET") {
    return request(
        server_->port(),
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
  }
  // Percent-encodes the absolute path after the token; the raw-slash form is exercised separately.
  std::string target_for(const fs::path& path) const {
    return "/" + server_->token() + "/" + percent_encode(path.string());
  }

  fs::path root_;
  std::shared_ptr<MediaAllowList> allowed_;
  // Owned by the fixture and reset in TearDown.
  std::unique_ptr<MediaServer> server_;
};

TEST_F(MediaServerTest, ServesAnAllowedFileWholeOrByRange) {
  auto clip = root_ / "allowed" / "clip.mp4";
  auto whole = get(target_for(clip));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, pattern(1000));
  EXPECT_EQ(whole.header("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.header("Access-Control-Allow-Origin"), "lumivane://localhost");

  // Range ends are inclusive: bytes 10 to 19 are 10 bytes, reported as "10-19/1000".
  auto part = get(target_for(clip), "Range: bytes=10-19\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, pattern(1000).substr(10, 10));
  EXPECT_EQ(part.header("Content-Range"), "bytes 10-19/1000");
  EXPECT_EQ(part.header("Content-Length"), "10");

  // An open end runs to the last byte: 990 to 999 of 1000.
  auto open_ended = get(target_for(clip), "Range: bytes=990-\r\n");
  EXPECT_EQ(open_ended.status, 206);
  EXPECT_EQ(open_ended.header("Content-Range"), "bytes 990-999/1000");

  // A suffix range "-5" is the last 5 bytes, 995 to 999.
  auto suffix = get(target_for(clip), "Range: bytes=-5\r\n");
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.body, pattern(1000).substr(995));

  auto past_end = get(target_for(clip), "Range: bytes=1000-\r\n");
  EXPECT_EQ(past_end.status, 416);
  EXPECT_EQ(past_end.header("Content-Range"), "bytes */1000");

  // HEAD returns the range's status and length without any body bytes.
  auto head = get(target_for(clip), "Range: bytes=0-99\r\n", "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("Content-Length"), "100");
  EXPECT_TRUE(head.body.empty());

  // The page's own URL form (encodeURIComponent) and the raw-slash form both reach the file.
  auto single = get("/" + server_->token() + "/" + (root_ / "single.bin").string());
  // The unencoded path with literal slashes reaches the file too.
  EXPECT_EQ(single.status, 200);
  EXPECT_EQ(single.body, "single");
}

TEST_F(MediaServerTest, UrlForNamesTheFileUnderTheToken) {
  auto clip = root_ / "allowed" / "clip.mp4";
  auto url = server_->url_for(clip);
  auto prefix = server_->origin() + "/" + server_->token() + "/";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  EXPECT_EQ(percent_decode(url.substr(prefix.size())), clip.string());
  // The token is 32 characters.
  EXPECT_EQ(server_->token().size(), 32u);
}

struct Refusal {
  const char* name;
  std::string target;  // relative to root_, "{token}" is replaced
  int status;
};

TEST_F(MediaServerTest, RefusesEverythingOutsideTheAllowedSet) {
  const std::string token = server_->token();
  const std::string r = root_.string();
  const std::string base = "/" + token + "/";  // followed by the absolute path
  // A 403 means the token was accepted but the path was refused. A 404 means the token is missing,
  // wrong, or not followed by "/". Paths with "..", "%00" or a broken escape are refused even when
  // they would resolve inside the folder.
  const std::vector<Refusal> cases{
      {"file outside the set", base + r + "/outside/secret.txt", 403},
      {"neighbour of an allowed single file", base + r + "/neighbour.bin", 403},
      {"dot-dot leaving the folder", base + r + "/allowed/../outside/secret.txt", 403},
      {"dot-dot staying inside", base + r + "/allowed/sub/../clip.mp4", 403},
      {"percent-encoded dot-dot", base + r + "/allowed/%2E%2E/outside/secret.txt", 403},
      {"percent-encoded slashes and dots",
       "/" + token + "/" + percent_encode(r + "/allowed/../outside/secret.txt"), 403},
      {"encoded NUL", base + r + "/allowed/clip.mp4%00.txt", 403},
      {"malformed escape", base + r + "/allowed/clip%2", 403},
      {"symlink to a file outside", base + r + "/allowed/link", 403},
      {"through a symlinked folder", base + r + "/allowed/dirlink/secret.txt", 403},
      {"the allowed folder itself", base + r + "/allowed", 403},
      {"a FIFO inside the folder", base + r + "/allowed/pipe", 403},
      {"missing file inside the folder", base + r + "/allowed/none.mp4", 403},
      {"relative path", "/" + token + "/allowed/clip.mp4", 403},
      {"no token", r + "/allowed/clip.mp4", 404},
      {"wrong token", "/0123456789abcdef0123456789abcdef" + r + "/allowed/clip.mp4", 404},
      {"token without separator", "/" + token + "x" + r + "/allowed/clip.mp4", 404},
  };
  // The same form of request is served when it names an allowed file, so each refusal below has its own
  // cause.
  ASSERT_EQ(get(base + r + "/allowed/clip.mp4").status, 200);
  // Besides the status, no body may contain "secret", the content of the file outside the set.
  for (const auto& refusal : cases) {
    auto response = get(refusal.target);
    EXPECT_EQ(response.status, refusal.status) << refusal.name;
    EXPECT_EQ(response.body.find("secret"), std::string::npos) << refusal.name;
  }
}

// Only GET and HEAD are served; other methods get 405, and an unparseable request line gets 400.
TEST_F(MediaServerTest, OnlyGetAndHead) {
  auto clip = target_for(root_ / "allowed" / "clip.mp4");
  EXPECT_EQ(get(clip, {}, "POST").status, 405);
  EXPECT_EQ(get(clip, {}, "OPTIONS").status, 405);
  // This request has no Connection header, so it returns once the server closes after the 400 or
  // after the 10 s timeout.
  EXPECT_EQ(request(server_->port(), "garbage\r\n\r\n").status, 400);
}

// Two pipelined requests in one send: the first lacks Connection: close, so the server must keep
// the connection open for the second. The parsed body is "ab", then the whole second reply, ending
// with bytes 2 and 3.
TEST_F(MediaServerTest, KeepsTheConnectionForSeveralRanges) {
  auto clip = target_for(root_ / "allowed" / "clip.mp4");
  std::string two = "GET " + clip + " HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n" + "GET " + clip +
                    " HTTP/1.1\r\nRange: bytes=2-3\r\nConnection: close\r\n\r\n";
  auto response = request(server_->port(), two);
  EXPECT_EQ(response.status, 206);
  EXPECT_NE(response.body.find("HTTP/1.1 206 Partial Content"), std::string::npos);
  EXPECT_TRUE(response.body.ends_with("cd"));
}

// The list compares canonical paths: a folder allowed through a symlink alias matches its real
// path, a missing file cannot be allowed, and containment works by path components rather than by
// string prefix.
TEST(MediaAllowListTest, StoresRealPaths) {
  char templ[] = "/tmp/lumivane-allow-XXXXXX";
  fs::path root(::mkdtemp(templ));
  fs::create_directories(root / "real");
  std::ofstream(root / "real" / "a.jpg") << "a";
  fs::create_directory_symlink(root / "real", root / "alias");
  MediaAllowList allowed;
  EXPECT_FALSE(allowed.allow_file(root / "missing.jpg"));
  EXPECT_TRUE(allowed.allow_folder(root / "alias"));
  auto real = fs::canonical(root / "real" / "a.jpg").string();
  EXPECT_TRUE(allowed.allows(real));
  // A sibling whose name merely starts with the folder's name is not inside it.
  EXPECT_FALSE(allowed.allows(fs::canonical(root).string() + "/real-other/a.jpg"));
  fs::remove_all(root);
}

// realpath() alone would read "/tmp/\0x" as "/tmp/" and a relative path against the working folder.
TEST(MediaAllowListTest, PathsThePageCouldNotMeanAreRefusedBeforeResolving) {
  char templ[] = "/tmp/lumivane-allow-XXXXXX";
  const fs::path root(::mkdtemp(templ));
  std::ofstream(root / "a.jpg") << "a";
  const std::string base = root.string();
  MediaAllowList allowed;
  for (const std::string& refused :
       {std::string("/\0tmp", 5), base + std::string("/\0a.jpg", 7), std::string(""), std::string("tmp"),
        std::string("."), base + "/\xff.jpg"}) {
    EXPECT_FALSE(allowed.allow_folder(refused)) << refused;
    EXPECT_FALSE(allowed.allow_file(refused)) << refused;
  }
  // The refusals above added nothing, so the list still allows nothing.
  EXPECT_FALSE(allowed.allows(fs::canonical(root / "a.jpg").string()));
  EXPECT_FALSE(allowed.allows("/etc/passwd"));
  // A trailing slash on the folder is accepted.
  EXPECT_TRUE(allowed.allow_folder(base + "/"));
  EXPECT_TRUE(allowed.allows(fs::canonical(root / "a.jpg").string()));
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumivane::desktop
