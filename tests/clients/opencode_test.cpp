// OpenCode: the key lives in a key file of ours that opencode.json names, so both OpenCode lines
// read it; OpenCode 2's stored keys and running service are reached through its own commands.
#include <gtest/gtest.h>

#include "actions/configure.hpp"
#include "actions/preview.hpp"
#include "actions/restore.hpp"
#include "actions/status.hpp"
#include "clients/opencode_service.hpp"
#include "clients/registry.hpp"
#include "formats/lenient_json.hpp"
#include "store/reversible.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr const char* kOpenCodeKey = "kvl-opencode-secret-key";

// Position 0 is the config, 1 is auth.json and 2 is our key file. The helpers below ask for the
// path on each call, so they follow a test that changes XDG_DATA_HOME.
const ManagedFile& opencode_file(std::size_t index) { return find_client("opencode")->files.at(index); }
fs::path config_file() { return opencode_file(0).path(); }
fs::path auth_file() { return opencode_file(1).path(); }
fs::path key_file() { return opencode_file(2).path(); }

// Gives the path with forward slashes in UTF-8, the form the config holds. u8string yields
// char8_t, which does not convert to std::string, hence the copy through iterators.
std::string generic(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

// Asks the same status list the connector reports instead of reading the files itself. A missing
// row is recorded as a failure and then counts as not configured, so the caller can go on.
bool configured() {
  for (const auto& row : tool_statuses()) {
    if (row.id == "opencode") return row.configured;
  }
  ADD_FAILURE() << "no OpenCode row";
  return false;
}

class OpenCodeTest : public testing::FakeProgramsTest {};

// What OpenCode reads: the gateway, our model, and a key file that exists and holds a key.
TEST_F(OpenCodeTest, ConnectedOnlyWhenTheNamedKeyFileHoldsAKey) {
  struct Case {
    const char* name;
    std::string reference;
    // nullopt writes no key file at all, which is a different case from a file holding only
    // blanks.
    std::optional<std::string> key_text;  // at `where`
    fs::path where;
    bool connected;
  };
  const fs::path config_dir = config_file().parent_path();
  const fs::path keys = home() / "keys/k";
  const Case cases[] = {
      {"absolute path", "{file:" + generic(keys) + "}", "kvl-a\n", keys, true},
      {"home-relative path", "{file:~/keys/k}", "kvl-a", keys, true},
      {"path relative to the config", "{file:k.key}", "kvl-a", config_dir / "k.key", true},
      {"missing file", "{file:~/keys/k}", std::nullopt, keys, false},
      {"blank file", "{file:~/keys/k}", " \n", keys, false},
      {"the key itself, not a file", "kvl-a", std::nullopt, keys, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both possible key files go before each case. One left by an earlier case would make the
    // "missing file" reference look good.
    fs::remove(keys);
    fs::remove(config_dir / "k.key");
    const nlohmann::json config = {
        {"provider", {{"korvel", {{"options", {{"baseURL", "https://korvel.ai/v1"}, {"apiKey", c.reference}}}}}}},
        {"model", "korvel/gpt-5-5"}};
    // The config is written by hand, not by a connect, so the status has to be judged from what
    // the files say. A path starting with ~ is looked up from the home folder, a bare name from
    // the folder of the config.
    write_file(config_file(), config.dump());
    if (c.key_text) write_file(c.where, *c.key_text);
    EXPECT_EQ(configured(), c.connected);
  }
}

// Synced dotfiles, a deleted data folder: the reference stays, the file is gone.
TEST_F(OpenCodeTest, ADanglingReferenceIsNamedRepairedAndRestoredAway) {
  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  ASSERT_TRUE(configured());
  fs::remove(key_file());
  EXPECT_FALSE(configured()) << "OpenCode refuses to start without the file";

  // The config already names the key file here. Connecting again must still write the missing file
  // and not stop because the reference looks right.
  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  EXPECT_EQ(read_file(key_file()), std::string(kOpenCodeKey) + "\n");
  EXPECT_TRUE(configured());

  fs::remove(key_file());
  // The key file is already gone when this restore starts, and that must not make it fail. No
  // config existed before the first connect, so the original state is no config at all.
  auto restored = restore_tool("opencode");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_FALSE(fs::exists(config_file())) << "the reference goes with the file";
  EXPECT_FALSE(fs::exists(key_file()));

  // With a key file: restore takes both away, and a later restore finds nothing of ours.
  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  ASSERT_TRUE(restore_tool("opencode"));
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_FALSE(fs::exists(key_file()));
}

// OpenCode reads the path inside its raw JSON text, up to the first '}'.
TEST_F(OpenCodeTest, AKeyFilePathOpenCodeCannotReadIsRefused) {
  std::vector<std::string> folders{"data}x", "da\"ta"};
#if KORVEL_POSIX_TESTS
  // Only for POSIX, where a backslash can be part of a folder name; on Windows it separates
  // folders.
  folders.push_back("da\\ta");
#endif
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    // Lives for one round of the loop, so the connect after the loop runs with the usual data
    // folder again.
    ScopedEnv data("XDG_DATA_HOME", (home() / folder).string());
    auto result = configure_tool("opencode", kOpenCodeKey, "gpt-5-5");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "OpenCode cannot read its key from " + path_text(key_file()) +
                                          ": the path holds a \", \\ or } character");
    // The path is checked before anything is written: a refused connect leaves neither a config
    // nor a key file behind.
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_FALSE(fs::exists(key_file()));
  }
  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  const std::string config = read_file(config_file());
  // The path must stand in the JSON text exactly as it is, because OpenCode takes it from the raw
  // text without undoing any escapes.
  EXPECT_NE(config.find("\"apiKey\": \"{file:" + generic(key_file()) + "}\""), std::string::npos) << config;
}

// An older connect put the key in auth.json, beside the user's other logins.
TEST_F(OpenCodeTest, AConnectTakesAnOlderConnectsKeyOutOfAuthJson) {
  const std::string original = "{\n  \"anthropic\": {\"type\": \"oauth\", \"refresh\": \"r\", \"access\": \"a\"}\n}\n";
  write_file(auth_file(), original);
  // Plays the older connect: the first states are saved before the Korvel entries are written. In
  // the other order the saved copy of auth.json would hold the old key, and restore would bring it
  // back. The config does not exist yet, so its saved state is that there was none.
  ASSERT_TRUE(ReversibleFile(auth_file(), opencode_file(1).policy("opencode")).keep_first_state());
  ASSERT_TRUE(ReversibleFile(config_file(), opencode_file(0).policy("opencode")).keep_first_state());
  write_file(auth_file(),
             "{\n  \"anthropic\": {\"type\": \"oauth\", \"refresh\": \"r\", \"access\": \"a\"},\n"
             "  \"korvel\": {\"type\": \"api\", \"key\": \"kvl-older-connect\"}\n}\n");
  write_file(config_file(), R"({"provider": {"korvel": {"options": {"baseURL": "https://korvel.ai/v1"}}}, "model": "korvel/m"})");
  EXPECT_FALSE(configured()) << "an older connect's key is not where OpenCode 2 looks";

  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  // Only the korvel entry goes, along with the comma before it. The user's other login keeps its
  // bytes and spacing.
  EXPECT_EQ(read_file(auth_file()),
            "{\n  \"anthropic\": {\"type\": \"oauth\", \"refresh\": \"r\", \"access\": \"a\"}\n}\n");
  EXPECT_TRUE(configured());

  auto restored = restore_tool("opencode", false);
  ASSERT_TRUE(restored) << restored.error().message;
  // Restore gives back the state saved before the older connect, not the state the newer connect
  // found.
  EXPECT_EQ(read_file(auth_file()), original);
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_FALSE(fs::exists(key_file()));
}

// A key file shows as its key's mask, and a new key behind a mask that looks alike says so.
TEST_F(OpenCodeTest, PreviewsMaskTheKeyFile) {
  // The old and new keys share their first four and last four characters, so both mask to the same
  // text. Only the middle, aaaa against bbbb, tells them apart, and that part may not appear
  // anywhere in the preview.
  write_file(key_file(), "kvl-aaaa-same-1234\n");
  auto preview = preview_change({.action = "configure", .tool = "opencode", .api_key = "kvl-bbbb-same-1234", .model = "m"});
  ASSERT_TRUE(preview) << preview.error().message;
  const std::string dump = preview->dump();
  EXPECT_EQ(dump.find("aaaa"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("bbbb"), std::string::npos) << dump;
  bool shown = false;
  for (const auto& file : (*preview)["files"]) {
    if (file["path"] != path_text(key_file())) continue;
    shown = true;
    const std::string diff = file["diff"].get<std::string>();
    EXPECT_NE(diff.find("\n-kvl-\u2026""1234\n"), std::string::npos) << diff;
    EXPECT_NE(diff.find("\n+kvl-\u2026""1234 (changed)\n"), std::string::npos) << diff;
  }
  // Without this the test would pass when the preview left the key file out, since the loop would
  // then check nothing.
  EXPECT_TRUE(shown) << dump;
}

TEST(OpenCodeServiceTest, ReadsWhatOpenCodePrints) {
  // The number before the first dot counts, with or without a name and a "v" in front. Text
  // without a number gives nullopt, not version 0.
  EXPECT_EQ(opencode_major_version("opencode v2.2.5\n"), 2);
  EXPECT_EQ(opencode_major_version("1.19.5"), 1);
  EXPECT_EQ(opencode_major_version("opencode"), std::nullopt);

  // Only entries of type credential under korvel are taken, so the env entry and the other
  // provider's o1 are left out.
  EXPECT_EQ(korvel_credential_ids(R"([{"id":"openai","connections":[{"type":"credential","id":"o1"}]},
      {"id":"korvel","connections":[{"type":"credential","id":"c1"},{"type":"env","id":"KORVEL"},
      {"type":"credential","id":"c2"}]}])"),
            (std::vector<std::string>{"c1", "c2"}));
  // An empty list means there is nothing to forget, while nullopt means the answer could not be
  // understood. An id that is a number spoils the whole answer, so a stored key is not passed over
  // in silence.
  EXPECT_EQ(korvel_credential_ids("[]"), std::vector<std::string>{});
  EXPECT_EQ(korvel_credential_ids("No authenticated integrations"), std::nullopt);
  EXPECT_EQ(korvel_credential_ids(R"([{"id":"korvel","connections":[{"type":"credential","id":7}]}])"),
            std::nullopt);
}

#if KORVEL_POSIX_TESTS
// A fake OpenCode that logs each call; `auth list` also logs whether the config still defines
// the provider, since OpenCode knows no korvel integration without it.
class OpenCode2Test : public OpenCodeTest {
 protected:
  void SetUp() override {
    OpenCodeTest::SetUp();
    add_program("opencode",
                "echo \"$*\" >> \"$HOME/calls\"\n"
                "case \"$*\" in\n"
                "  --version) /bin/cat \"$HOME/version\" ;;\n"
                "  'auth list --format json --standalone')\n"
                "    if /bin/grep -q korvel \"" + generic(config_file()) + "\" 2>/dev/null; then\n"
                "      echo '(provider defined)' >> \"$HOME/calls\"; fi\n"
                "    /bin/cat \"$HOME/list\" ;;\n"
                "  'auth logout '*) exit $(/bin/cat \"$HOME/logout-exit\") ;;\n"
                "  'service status') /bin/cat \"$HOME/status\" ;;\n"
                "  'service restart') exit $(/bin/cat \"$HOME/restart-exit\") ;;\n"
                "  *) exit 9 ;;\n"
                "esac");
    arrange();
  }
  // OpenCode 2 has run, holds one Korvel credential, its service is stopped, and every command works.
  void arrange() {
    write_file(home() / "version", "opencode v2.2.5\n");
    write_file(home() / "list", R"([{"id":"korvel","connections":[{"type":"credential","id":"c1"}]}])");
    write_file(home() / "status", "stopped\n");
    write_file(home() / "logout-exit", "0");
    write_file(home() / "restart-exit", "0");
    // The database is the sign that OpenCode 2 has run. Without it a connect asks the program
    // nothing, as the last case of the table below shows.
    write_file(auth_file().parent_path() / "opencode.db", "db");
  }
  // Everything but the fake programs goes, and the fake answers as at first.
  void reset() {
    for (const auto& entry : fs::directory_iterator(home())) {
      if (entry.path() != bin()) fs::remove_all(entry.path());
    }
    arrange();
  }
  // A missing log reads as an empty string, which is what a case without any calls expects.
  std::string calls() const { return fs::exists(home() / "calls") ? read_file(home() / "calls") : ""; }
};

TEST_F(OpenCode2Test, AConnectForgetsStoredKorvelKeysAndRestartsTheService) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& home)> arrange;
    // The whole log is compared, so this fixes the order of the commands as well as which ones
    // run.
    std::string calls;
    std::string detail;
  };
  // The "(provider defined)" line proves that the connect writes its config before it asks for the
  // stored keys. The c1 in the logout comes from the list the fake printed.
  const std::string forget = "--version\nauth list --format json --standalone\n(provider defined)\n"
                             "auth logout korvel c1 --standalone\n";
  const Case cases[] = {
      {"service stopped", [](const fs::path&) {}, forget + "service status\n", "OpenCode configured"},
      {"service running", [](const fs::path& h) { write_file(h / "status", "http://127.0.0.1:4096\n"); },
       forget + "service status\nservice restart\n", "OpenCode configured"},
      {"restart fails",
       [](const fs::path& h) {
         write_file(h / "status", "http://127.0.0.1:4096\n");
         write_file(h / "restart-exit", "1");
       },
       forget + "service status\nservice restart\n", "OpenCode configured. Restart OpenCode to use the new settings"},
      {"logout fails", [](const fs::path& h) { write_file(h / "logout-exit", "1"); }, forget + "service status\n",
       "OpenCode configured. OpenCode 2 kept an older Korvel key: run `opencode auth logout` and pick Korvel"},
      {"a list that is no list", [](const fs::path& h) { write_file(h / "list", "oops"); },
       "--version\nauth list --format json --standalone\n(provider defined)\nservice status\n",
       "OpenCode configured. OpenCode 2 kept an older Korvel key: run `opencode auth logout` and pick Korvel"},
      {"OpenCode 1", [](const fs::path& h) { write_file(h / "version", "1.19.5\n"); }, "--version\n",
       "OpenCode configured"},
      {"never ran: no database, nothing asked",
       [](const fs::path&) { fs::remove(auth_file().parent_path() / "opencode.db"); }, "",
       "OpenCode configured"},
  };
  // Trouble with OpenCode's own commands never fails the connect; it only adds advice to the
  // detail. A failed logout or an unreadable list still leads on to the service check, and a
  // restart is tried only when the status is an address and not "stopped".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Has to come after reset, which would overwrite the case's changes with the standard answers.
    c.arrange(home());
    auto result = configure_tool("opencode", kOpenCodeKey, "gpt-5-5");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->detail, c.detail);
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST_F(OpenCode2Test, ARestoreForgetsTheKeysWhileTheProviderStandsThenRestarts) {
  ASSERT_TRUE(configure_tool("opencode", kOpenCodeKey, "gpt-5-5"));
  // Drops the calls made by the connect, so that only those of the restore are compared below.
  fs::remove(home() / "calls");
  // A running service, so that the restore has something to restart.
  write_file(home() / "status", "http://127.0.0.1:4096\n");
  auto restored = restore_tool("opencode");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->detail, "Original configuration restored");
  // The provider is still defined when the keys are listed, so they are forgotten before the
  // config is put back; afterwards OpenCode would no longer know the integration. The service is
  // restarted last, and the version is asked once for the keys and once more for the service.
  EXPECT_EQ(calls(),
            "--version\nauth list --format json --standalone\n(provider defined)\nauth logout korvel c1 --standalone\n"
            "--version\nservice status\nservice restart\n");
  EXPECT_FALSE(fs::exists(key_file()));
}
#endif

}  // namespace
}  // namespace korvel
