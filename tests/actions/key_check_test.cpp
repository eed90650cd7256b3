// The gateway's model list, asked with the key: the platform's HTTP client (libcurl, WinHTTP
// under Wine) against a loopback server of the test's own, and what the key check makes of it.
#include <gtest/gtest.h>

#include "actions/key_check.hpp"
#include "platform/http.hpp"
#include "support/loopback_http.hpp"

namespace korvel {
namespace {

using testing::LoopbackHttp;

constexpr const char* kGatewayKey = "kvl-key-check-0123456789";
// The third entry has no id and must be skipped without spoiling the list, hence the two models
// expected further down.
constexpr const char* kModels = R"({"object":"list","data":[{"id":"gpt-5-5","object":"model"},{"id":"claude-sonnet-5"},{"x":1}]})";

// Only a missing or unusable answer is an error to http_get. A 401 or a 302 comes back as a normal
// result, and its meaning is left to the caller.
TEST(HttpTest, AnAnswerOfAnyStatusIsAResponse) {
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    int status;
  } cases[] = {
      {"200", "200 OK\r\nContent-Type: application/json", kModels, 200},
      {"401", "401 Unauthorized", R"({"error":{"message":"Invalid API key"}})", 401},
      {"a redirect is not followed", "302 Found\r\nLocation: http://127.0.0.1:9/elsewhere", "", 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row makes the count of one request meaningful.
    LoopbackHttp server(c.head, c.body);
    // The limits are 10 seconds and 1 << 20 bytes, or 1,048,576, far above what these rows need.
    // The query is part of the URL to show that it reaches the request line.
    auto answer = platform::http_get(server.origin() + "/v1/models?x=1", {"Authorization: Bearer " + std::string(kGatewayKey)}, 10,
                                     1 << 20);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_TRUE(request.starts_with("GET /v1/models?x=1 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Authorization: Bearer " + std::string(kGatewayKey) + "\r\n"), std::string::npos) << request;
  }
}

TEST(HttpTest, NothingAnsweringIsAnErrorWithoutTheKey) {
  std::string origin;
  {
    // The server lives just long enough to be given an address. Once the block ends nothing should
    // listen there, so connecting fails.
    LoopbackHttp closed("200 OK", "");
    origin = closed.origin();
  }
  // The answer is held back for 2000 milliseconds against the limit of 1 second used below.
  LoopbackHttp slow("200 OK", kModels, std::chrono::milliseconds(2000));
  // 2048 bytes against a limit of 1024: the body must be reported as an error, not handed over cut
  // short.
  LoopbackHttp large("200 OK", std::string(2048, 'x'));
  struct Case {
    const char* name;
    std::string url;
    std::size_t max_body;
    ErrorKind kind;
  } cases[] = {
      {"nothing listens", origin + "/v1/models", 1 << 20, ErrorKind::Os},
      {"no answer in time", slow.origin() + "/v1/models", 1 << 20, ErrorKind::TimedOut},
      {"a body larger than asked for", large.origin() + "/v1/models", 1024, ErrorKind::Os},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = platform::http_get(c.url, {"Authorization: Bearer " + std::string(kGatewayKey)}, 1, c.max_body);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind) << answer.error().message;
    EXPECT_FALSE(answer.error().message.empty());
    // These messages can end up in front of a user or in a log, so the key that was sent must not
    // appear in them.
    EXPECT_EQ(answer.error().message.find(kGatewayKey), std::string::npos) << answer.error().message;
  }
}

TEST(KeyCheckTest, SaysWhatTheGatewayMadeOfTheKey) {
  // The status alone decides ok: a 200 with a body that is not JSON still accepts the key, with 0
  // models. 401 and 403 blame the key, while 502 blames the gateway. reason stays null whenever
  // there was an answer.
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::string json;
    std::string text;
  } cases[] = {
      {"accepted", "200 OK", kModels, R"({"ok":true,"status":200,"models":["gpt-5-5","claude-sonnet-5"],"reason":null})",
       "Korvel accepts the key (2 models)"},
      {"accepted, a list it cannot read", "200 OK", "<html>", R"({"ok":true,"status":200,"models":[],"reason":null})",
       "Korvel accepts the key (0 models)"},
      {"refused", "401 Unauthorized", "{}", R"({"ok":false,"status":401,"models":[],"reason":null})",
       "Korvel refused the key (401): paste it again or create a new one"},
      {"forbidden", "403 Forbidden", "{}", R"({"ok":false,"status":403,"models":[],"reason":null})",
       "Korvel refused the key (403): paste it again or create a new one"},
      {"the gateway's own trouble", "502 Bad Gateway", "", R"({"ok":false,"status":502,"models":[],"reason":null})",
       "Could not reach Korvel: it answered 502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttp gateway(c.head, c.body);
    // The base ends in a slash here and has none in the last check. The request line below must
    // read /v1/models, without a doubled slash.
    const KeyCheck check = check_key_at(gateway.origin() + "/v1/", kGatewayKey);
    // Comparing the dumped text fixes the order of the members as well as their values.
    EXPECT_EQ(to_json(check).dump(), c.json);
    EXPECT_EQ(key_check_text(check), c.text);
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_TRUE(gateway.requests()[0].starts_with("GET /v1/models HTTP/1.1\r\n")) << gateway.requests()[0];
  }
  std::string closed;
  {
    LoopbackHttp gone("200 OK", "");
    closed = gone.origin();
  }
  // Without any answer there is no status to show, so it becomes null and reason carries the error
  // text instead. That text must not be empty, as the user's sentence is built on it.
  const KeyCheck unreachable = check_key_at(closed + "/v1", kGatewayKey);
  const auto shown = to_json(unreachable);
  EXPECT_EQ(shown["status"], nullptr);
  EXPECT_EQ(shown["reason"], unreachable.reason);
  EXPECT_FALSE(unreachable.reason.empty());
  EXPECT_TRUE(key_check_text(unreachable).starts_with("Could not reach Korvel: ")) << key_check_text(unreachable);
}

}  // namespace
}  // namespace korvel
