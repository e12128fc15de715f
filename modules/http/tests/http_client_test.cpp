/*
 * Tests endpoint building, reason phrases and the client's behaviour against a scripted fake HTTPS
 * peer. The peer answers each request with the next reply of its plan and logs what it receives.
 * The tests then compare the statuses, failure flags and messages against what each reply should
 * produce.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lumivane/http/http_client.h"
#include "lumivane/test_support/fake_peer.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::http {
namespace {

TEST(HttpEndpointTest, AbsolutePathsReplaceTheBasePathAndKeysAreFormEncoded) {
  struct Case {
    const char* base;
    const char* path;
    std::optional<std::pair<std::string_view, std::string_view>> query;
    std::optional<std::string> expected;
  };
  // The second case shows that the base's old query is dropped, and that the key's "&", "=", "/"
  // and non-ASCII bytes come out percent-encoded.
  const Case cases[] = {
      {"https://svc.example/api/", "/v1/auth/revoke", std::nullopt, "https://svc.example/v1/auth/revoke"},
      {"https://127.0.0.1:8443/x?old=1", "/v1/accounts:createAuthUri", std::pair{"key", "a b&c=d/é"},
       "https://127.0.0.1:8443/v1/accounts:createAuthUri?key=a+b%26c%3dd%2f%c3%a9"},
      {"https://id.example/base", "/v1/token", std::pair{"key", "k"}, "https://id.example/v1/token?key=k"},
      {"http://id.example/", "/v1/token", std::nullopt, std::nullopt},
      {"not a url", "/v1/token", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(https_endpoint(c.base, c.path, c.query), c.expected) << c.base;
  }
}

TEST(HttpEndpointTest, ReasonPhrasesAreTheStandardOnes) {
  EXPECT_EQ(reason_phrase(400), "Bad Request");
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  // 299 is not in the phrase table, so it gives "".
  EXPECT_EQ(reason_phrase(299), "");
}

TEST(HttpClientTest, PlainHttpIsRefusedBeforeAnyConnection) {
  auto client = HttpClient::create({});
  ASSERT_TRUE(client.has_value());
  // The http scheme is refused by the protocol restriction, so nothing is ever sent to port 9.
  auto reply = client->post({"http://127.0.0.1:9/", {}, ""});
  ASSERT_FALSE(reply.has_value());
  EXPECT_FALSE(reply.error().status_received);
}

// Counts the lines of the peer's request log; the test expects one line per request received.
int recorded_requests(const std::filesystem::path& log) {
  std::ifstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Each reply the fake peer gives in turn, against what the client makes of it.
TEST(HttpClientTest, StallsCutRepliesResetsAndRedirectsAgainstAFakePeer) {
  const test_support::TempDir folder;
  // The token endpoint's plan is consumed in order, one entry per post. The last entry has a
  // 100-byte body, above the client's 64-byte limit.
  const test_support::FakePeer peer(
      {"python3", LUMIVANE_FAKES_DIR "/identity_fake_server.py", folder.path().string(), "--plan",
       R"({"token": [{"stall": 3}, {"json": {"id_token": "x"}, "truncate": true}, {"reset": true},
                     {"redirect": "https://127.0.0.1:9/"}, {"body": ")" +
           std::string(100, 'x') + R"("}]})"});
  // Fields in order: a 1000 ms whole-exchange limit, a 1000 ms connect limit, a 64-byte reply
  // limit and the peer's CA file.
  auto client = HttpClient::create(
      {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000), 64, peer.ca_file()});
  ASSERT_TRUE(client.has_value());
  const HttpRequest request{peer.base() + "/v1/token", {}, "grant_type=x"};

  struct Case {
    const char* what;
    std::optional<long> status;  // a reply with this status, else a failure
    bool status_received;
  };
  // These cases line up one for one with the plan entries.
  const Case cases[] = {
      {"a stall past the whole-exchange limit", std::nullopt, false},
      {"a reply cut short", std::nullopt, true},
      {"a reset connection", std::nullopt, false},
      {"a redirect, answered as it is", 302, true},
      {"a reply above the size limit", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto reply = client->post(request);
    if (c.status) {
      ASSERT_TRUE(reply.has_value()) << c.what << ": " << reply.error().message;
      EXPECT_EQ(reply->status, *c.status) << c.what;
    } else {
      ASSERT_FALSE(reply.has_value()) << c.what;
      EXPECT_EQ(reply.error().status_received, c.status_received) << c.what;
      // Failure messages must never contain the peer's address.
      EXPECT_EQ(reply.error().message.find("127.0.0.1"), std::string::npos) << c.what;
    }
  }
  // Five recorded requests for five posts shows the client never contacted the redirect target.
  EXPECT_EQ(recorded_requests(folder.path() / "requests.jsonl"), 5) << "the redirect was not followed";

  // A path outside the plan is expected to answer 404.
  EXPECT_EQ(client->get_status(peer.base() + "/elsewhere"), 404L);
  // Without ca_file only the system authorities are trusted, so the peer's certificate fails
  // before any status arrives.
  auto untrusting = HttpClient::create({});
  ASSERT_TRUE(untrusting.has_value());
  const auto unknown = untrusting->post(request);
  ASSERT_FALSE(unknown.has_value()) << "a certificate of an unknown authority is refused";
  EXPECT_FALSE(unknown.error().status_received);
}

}  // namespace
}  // namespace lumivane::http
