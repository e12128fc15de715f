#include <gtest/gtest.h>

#include "lumivane/http/http_client.h"

namespace lumivane::http {
namespace {

TEST(HttpEndpointTest, AbsolutePathsReplaceTheBasePathAndKeysAreFormEncoded) {
  struct Case {
    const char* base;
    const char* path;
    std::optional<std::pair<std::string_view, std::string_view>> query;
    std::optional<std::string> expected;
  };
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
  EXPECT_EQ(reason_phrase(299), "");
}

TEST(HttpClientTest, PlainHttpIsRefusedBeforeAnyConnection) {
  auto client = HttpClient::create({});
  ASSERT_TRUE(client.has_value());
  auto reply = client->post({"http://127.0.0.1:9/", {}, ""});
  ASSERT_FALSE(reply.has_value());
  EXPECT_FALSE(reply.error().status_received);
}

}  // namespace
}  // namespace lumivane::http
