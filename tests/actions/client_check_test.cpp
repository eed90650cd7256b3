// The check: the key at the gateway first, then the client's own program once, in an empty
// folder with nothing on its standard input; what it answers, keys masked.
#include <gtest/gtest.h>

#include "actions/client_check.hpp"
#include "actions/configure.hpp"
#include "clients/registry.hpp"
#include "support/loopback_http.hpp"

#if KORVEL_POSIX_TESTS
#include "support/fake_programs.hpp"
#endif

namespace korvel {
namespace {

constexpr const char* kCheckKey = "kvl-client-check-0123456789";
constexpr const char* kCheckModels = R"({"data":[{"id":"gpt-5-5"}]})";

#if KORVEL_POSIX_TESTS
class ClientCheckTest : public testing::FakeProgramsTest {
 protected:
  // Reads the log that the fake claude appends to when it starts. No log means it did not run,
  // which comes back as an empty string.
  std::string calls() const {
    return fs::exists(home() / "calls") ? testing::read_file(home() / "calls") : "";
  }
};

TEST_F(ClientCheckTest, RunsTheClientOnceAndReadsItsAnswer) {
  testing::LoopbackHttp gateway("200 OK", kCheckModels);
  struct Case {
    const char* name;
    std::string body;  // the fake claude's, after it logs how it was started
    bool ok;
    std::string reason;
    // Standard output alone makes the text of a good run, trimmed: "thinking..." and the blank
    // line are missing from the first case's text. The failing case prints to standard error only,
    // and its text comes from there.
    std::string text;
  } cases[] = {
      {"an answer", "echo 'thinking...' >&2; echo; echo ready", true, "answered", "ready"},
      {"an answer with the key in it", "echo \"ready $KORVEL_ECHO\"", true, "answered",
       "ready kvl-\xE2\x80\xA6" "6789"},
      {"a failure", "echo 'Error: 500 from the gateway' >&2; exit 1", false, "failed", "Error: 500 from the gateway"},
      {"nothing printed", "exit 0", false, "no_answer", ""},
  };
  // One configure serves the whole loop. Without it the check would stop at "not_configured" and
  // claude would not run.
  ASSERT_TRUE(configure_tool("claude", kCheckKey, "gpt-5-5"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script appends, so an old line would spoil the count of runs.
    fs::remove(home() / "calls");
    testing::ScopedEnv echo("KORVEL_ECHO", kCheckKey);
    // One line per run with four parts separated by "|": the arguments, the working folder, the
    // number of names in that folder and the bytes read from standard input. It is logged before
    // the case's own body, so a run that fails is counted too.
    add_program("claude",
                "echo \"$*|$(/bin/pwd)|$(/bin/ls -A | /usr/bin/wc -l)|$(/bin/cat | /usr/bin/wc -c)\" >> \"$HOME/calls\"\n" + c.body);
    auto check = check_client_at(gateway.origin() + "/v1", "claude", kCheckKey, "");
    ASSERT_TRUE(check) << check.error().message;
    EXPECT_EQ(check->ok, c.ok);
    EXPECT_EQ(check->reason, c.reason);
    EXPECT_EQ(check->text, c.text);
    // One run: the prompt, in an empty folder of its own that is gone after, with no input.
    const std::string call = calls();
    ASSERT_EQ(std::count(call.begin(), call.end(), '\n'), 1) << call;
    EXPECT_TRUE(call.starts_with("-p Reply with the single word: ready|")) << call;
    // Cuts out what lies between the first and the second "|": "-p ...|/tmp/x|0|0" gives "/tmp/x".
    const std::string folder = call.substr(call.find('|') + 1, call.find('|', call.find('|') + 1) - call.find('|') - 1);
    EXPECT_NE(folder, home().string());
    EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(call.ends_with("|0|0\n")) << call;
  }
}

// The key check comes first, so a refused key and a dead gateway end it although claude is
// installed and connected. The other two rows pass it with 200 and stop before a run.
TEST_F(ClientCheckTest, TheClientDoesNotRunWhenItCannotWork) {
  testing::LoopbackHttp refusing("401 Unauthorized", "{}");
  testing::LoopbackHttp accepting("200 OK", kCheckModels);
  std::string closed;
  {
    // Takes a real loopback port and gives it up at the end of the block, which leaves an origin
    // where nothing answers.
    testing::LoopbackHttp gone("200 OK", "");
    closed = gone.origin();
  }
  add_program("claude", "echo ran >> \"$HOME/calls\"; echo ready");
  struct Case {
    const char* name;
    std::string origin;
    const char* tool;
    bool connect;
    std::string reason;
    std::optional<int> status;  // the key check's
  } cases[] = {
      {"a refused key", refusing.origin(), "claude", true, "refused", 401},
      {"a gateway that is gone", closed, "claude", true, "unreachable", std::nullopt},
      {"not connected", accepting.origin(), "claude", false, "not_configured", 200},
      {"not installed", accepting.origin(), "qwen", true, "not_installed", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The home folder outlives a row. Left in place, the settings from the first row would make
    // the "not connected" row look connected.
    for (const char* tool : {"claude", "qwen"}) fs::remove_all(home() / (std::string(".") + tool));
    if (c.connect) {
      ASSERT_TRUE(configure_tool(c.tool, kCheckKey, "gpt-5-5"));
    }
    fs::remove(home() / "calls");
    auto check = check_client_at(c.origin + "/v1", c.tool, kCheckKey, "");
    ASSERT_TRUE(check) << check.error().message;
    EXPECT_FALSE(check->ok);
    EXPECT_EQ(check->reason, c.reason);
    EXPECT_EQ(check->text, "") << "nothing ran to say anything";
    EXPECT_EQ(check->key.status, c.status);
    // The key check has a reason just when no HTTP status came: it is empty for 401 and 200, and
    // filled for the gateway that is gone.
    EXPECT_EQ(check->key.reason.empty(), c.status.has_value()) << check->key.reason;
    EXPECT_EQ(calls(), "") << "the client ran";
  }
}

TEST_F(ClientCheckTest, ClientsWithoutAProgramAndCopilotsVariables) {
  testing::LoopbackHttp gateway("200 OK", kCheckModels);
  auto roo = check_client_at(gateway.origin() + "/v1", "roo", kCheckKey, "");
  ASSERT_TRUE(roo) << roo.error().message;
  EXPECT_TRUE(roo->ok);
  EXPECT_EQ(roo->reason, "key_only");
  EXPECT_EQ(roo->text, "");
  EXPECT_EQ(roo->key.models, std::vector<std::string>{"gpt-5-5"});

  // Copilot CLI is set up in the shell: the run gets its three variables, and only the run.
  add_program("copilot",
              "echo \"$COPILOT_PROVIDER_BASE_URL $COPILOT_MODEL $COPILOT_PROVIDER_API_KEY\"; echo \"$*\"");
  // The model passed here reaches the run as COPILOT_MODEL. It need not be in the gateway's list,
  // which holds only gpt-5-5.
  auto copilot = check_client_at(gateway.origin() + "/v1", "copilot", kCheckKey, "claude-sonnet-5");
  ASSERT_TRUE(copilot) << copilot.error().message;
  EXPECT_EQ(copilot->reason, "answered");
  // The run gets the public gateway's address; the loopback origin passed in is used for the key
  // check.
  EXPECT_EQ(copilot->text,
            "https://korvel.ai/v1 claude-sonnet-5 kvl-\xE2\x80\xA6" "6789\n"
            "-p Reply with the single word: ready --allow-all-tools --no-auto-update --no-ask-user");
  EXPECT_EQ(std::getenv("COPILOT_MODEL"), nullptr);
}
#endif

// Compares the dumped text, so the order of the fields counts too. An empty key reason is written
// as null.
TEST(ClientCheckJsonTest, TheAnswerAndTheKeyCheckBeforeIt) {
  const ClientCheck check{.tool = "claude", .ok = true, .seconds = 3, .reason = "answered", .text = "ready",
                          .key = {.ok = true, .status = 200, .models = {"gpt-5-5"}}};
  EXPECT_EQ(to_json(check).dump(),
            R"({"tool":"claude","ok":true,"seconds":3,"reason":"answered","text":"ready",)"
            R"("key":{"ok":true,"status":200,"models":["gpt-5-5"],"reason":null}})");
}

// Which cards offer Check: connected ones, and those set up by hand once installed, when there is
// something to run or a key to try (Copilot CLI in the shell, Cline in VS Code).
TEST(ClientCheckJsonTest, WhichClientsOfferACheck) {
  struct Case {
    const char* tool;
    bool installed;
    bool configured;
    bool offered;
  } cases[] = {
      {"claude", true, true, true},    {"claude", true, false, false}, {"roo", true, true, true},
      {"copilot", true, false, true},  {"copilot", false, false, false}, {"cline", true, false, true},
      {"openai", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_check(*find_client(c.tool), c.installed, c.configured), c.offered)
        << c.tool << " installed " << c.installed << " configured " << c.configured;
  }
}

}  // namespace
}  // namespace korvel
