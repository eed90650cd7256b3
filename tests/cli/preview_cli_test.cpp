// Previews through the command-line program: a preview writes nothing, and what it shows is
// exactly what the action then writes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "clients/claude.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/kilo.hpp"
#include "formats/lenient_json.hpp"
#include "clients/roo.hpp"
#include "formats/secret_mask.hpp"
#include "clients/vscode.hpp"
#include "support/apply_patch.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_cli;
using testing::write_file;

// The key given to most actions here. The masking rules below name it as a known secret, and the
// tests then search the output for it in full.
constexpr const char* kPreviewKey = "kvl-preview-key-0123456789";

// Every file under the home folder with its bytes: a preview must leave all of them as they are.
std::map<std::string, std::string> preview_snapshot(const fs::path& root) {
  // Sorted by path, so two snapshots compare equal exactly when paths and contents agree, and a
  // failed check prints them in a steady order.
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the walk just ends
  // there.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Folders are recorded too, with a slash at the end and no content, so a preview that merely
    // creates an empty folder also makes the snapshots differ.
    if (it->is_regular_file()) files[it->path().string()] = read_file(it->path());
    else if (it->is_directory()) files[it->path().string() + "/"] = "";
  }
  return files;
}

// Keeps a missing file apart from an empty one, which matters when a diff creates or deletes a
// file.
std::optional<std::string> preview_bytes_of(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path);
}

// Runs one command in its own process and parses its answer. A failure is recorded but does not
// stop the test: the caller gets a null value, so one that goes on to read fields should check it
// first.
json invoke(const std::string& command, const json& args) {
  auto r = run_cli({"invoke", command, args.dump()});
  EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
  return r.exit_code == 0 ? json::parse(r.out) : json();
}

// The text a preview diffs: the model cache pretty-printed, then secrets masked.
std::optional<std::string> preview_shown(const std::optional<std::string>& bytes, const fs::path& path) {
  // Other files, and a missing cache, pass through unchanged.
  if (!bytes || path.filename() != "models_cache.json") return bytes;
  // The indentation and the final newline must match what the preview uses, or the diff's context
  // lines would not fit the text it is applied to.
  return parse_strict_json(*bytes)->dump(2) + "\n";
}

TextSyntax syntax_of(const fs::path& path) {
  // Tested by name before the extension, because a file name that is just .env has no extension in
  // std::filesystem.
  if (path.filename() == ".env") return TextSyntax::Dotenv;
  return path.extension() == ".toml" ? TextSyntax::Toml : TextSyntax::Json;
}

// OpenCode's auth.json holds other programs' logins: every string in it is masked.
MaskRules rules_for(const fs::path& path) {
  return MaskRules{.known_secrets = {kPreviewKey}, .all_strings = path.filename() == "auth.json"};
}

// One change described twice: as arguments for the preview and as the command that carries it out.
// The two must ask for the same thing, or the comparison of diff and result fails.
struct Case {
  const char* name;
  json preview;  // connector_preview_change's arguments
  const char* command;
  json args;
  // Prepares the files this client starts from. It runs right before its own case, in a home that
  // still holds what the earlier cases left.
  std::function<void(const fs::path& home)> setup;
};

class PreviewCliTest : public testing::TempHomeTest {
 protected:
  // Previews `c`, checks that nothing changed, acts from the preview, and checks each diff
  // against the bytes the action really wrote.
  void preview_then_act(const Case& c) {
    SCOPED_TRACE(c.name);
    // Taken before anything runs, and used twice: after the preview and again after the refused
    // action.
    const auto before = preview_snapshot(home());
    json preview = invoke("connector_preview_change", c.preview);
    // This assertion ends just the helper, not the test, so the remaining cases still run.
    ASSERT_TRUE(preview.is_object());
    EXPECT_EQ(preview_snapshot(home()), before) << "a preview wrote something";

    // The old bytes have to be kept now, since the action below overwrites them and the diffs are
    // checked only afterwards.
    std::map<std::string, std::optional<std::string>> old_bytes;
    json expect = json::object();
    for (const auto& file : preview["files"]) {
      const std::string path = file["path"];
      old_bytes[path] = preview_bytes_of(path);
      // The hash is handed back as the preview gave it; this is how the action can tell whether a
      // file is still the one that was shown.
      expect[path] = file["before_sha256"];
    }
    // A stale expect changes nothing.
    json stale = c.args;
    stale["expect"] = expect;
    // A preview that touches no file gives nothing to make stale, so the check is left out.
    if (!expect.empty()) {
      // Only the first path gets a wrong hash. One mismatch among correct entries must be enough
      // to refuse the whole action, not just that file.
      stale["expect"][expect.begin().key()] = std::string(64, '0');
      auto refused = run_cli({"invoke", c.command, stale.dump()});
      EXPECT_EQ(refused.exit_code, 1);
      EXPECT_EQ(refused.err, "The files changed since the preview; look at the changes again\n");
      EXPECT_EQ(preview_snapshot(home()), before);
    }

    // The same arguments with the true hashes, straight after the refusal: the refused try must
    // not have used up or spoilt the preview.
    json args = c.args;
    args["expect"] = expect;
    invoke(c.command, args);
    for (const auto& file : preview["files"]) {
      const std::string path = file["path"];
      // A file may be listed without a diff, and then there is no text to compare.
      if (file["diff"].is_null()) continue;
      // Old and new text are masked together, because a secret that changed may need a mark when
      // both sides would look the same. A missing file goes in as empty text here and is turned
      // back into nullopt below.
      auto masked = mask_pair(preview_shown(old_bytes[path], path).value_or(""),
                              preview_shown(preview_bytes_of(path), path).value_or(""), syntax_of(path),
                              rules_for(path));
      std::optional<std::string> masked_before =
          old_bytes[path] ? std::optional<std::string>(masked.before) : std::nullopt;
      std::optional<std::string> masked_after =
          preview_bytes_of(path) ? std::optional<std::string>(masked.after) : std::nullopt;
      // The real proof: the preview's diff, applied to the masked old text, must give the masked
      // form of what the action wrote. A missing file stays nullopt on both sides, so creating and
      // deleting are told apart from emptying.
      EXPECT_EQ(testing::apply_unified_diff(masked_before, file["diff"].get<std::string>()),
                masked_after)
          << path;
      EXPECT_EQ(file["diff"].get<std::string>().find(kPreviewKey), std::string::npos);
    }
  }
};

TEST_F(PreviewCliTest, EveryWrittenClientShowsWhatItWrites) {
  // The order matters, as the cases share one home folder: the restores of OpenCode and Claude
  // Code and the Codex disconnect have empty setups and undo what the configure cases above them
  // wrote.
  const std::vector<Case> cases = {
      {"claude", {{"action", "configure"}, {"tool", "claude"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "claude"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path&) {
         // Holds an older token next to a foreign entry, so the diff has to replace one secret and
         // leave the rest in place.
         write_file(claude_settings_path(),
                    R"({"env": {"OTHER": "1", "ANTHROPIC_AUTH_TOKEN": "old-token-value-123"}, "permissions": {}})");
       }},
      {"kilo", {{"action", "configure"}, {"tool", "kilo"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "kilo"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path&) { write_file(kilo_config_path(), "{ // mine\n \"theme\": \"dark\", }\n"); }},
      {"roo", {{"action", "configure"}, {"tool", "roo"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "roo"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path&) { write_file(vscode_settings_path(), R"({"editor.tabSize": 2})"); }},
      {"codex", {{"action", "codex_connect"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "codex_connect", {{"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path&) {
         write_file(codex_config_path(), "model = \"o3\"\n\n[mcp_servers.x]\ncommand = \"x\"\n");
         // The cache is a single line on purpose: it takes the pretty-printing in preview_shown to
         // give it a diff by lines.
         write_file(codex_models_cache_path(),
                    R"({"models":[{"slug":"o3","display_name":"o3","priority":1}],"etag":"e"})");
       }},
      {"opencode", {{"action", "configure"}, {"tool", "opencode"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "opencode"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path& home) {
         write_file(home / ".config/opencode/opencode.json", "{\n  // mine\n  \"theme\": \"dark\"\n}\n");
         // A login from another provider, which must be masked in the diff and survive the change.
         write_file(home / ".local/share/opencode/auth.json",
                    R"({"github": {"type": "oauth", "refresh": "gho_refresh_value_123456", "access": "a"}})");
       }},
      {"qwen", {{"action", "configure"}, {"tool", "qwen"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "qwen"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path& home) { write_file(home / ".qwen/.env", "# mine\nOTHER_TOKEN=their-token-value-1\n"); }},
      {"pi", {{"action", "configure"}, {"tool", "pi"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       "connector_configure_tool", {{"tool", "pi"}, {"apiKey", kPreviewKey}, {"model", "gpt-5-5"}},
       [](const fs::path&) {}},
      {"opencode restore", {{"action", "restore"}, {"tool", "opencode"}},
       "connector_restore_tool", {{"tool", "opencode"}},
       [](const fs::path&) {}},
      {"claude restore", {{"action", "restore"}, {"tool", "claude"}},
       "connector_restore_tool", {{"tool", "claude"}},
       [](const fs::path&) {}},
      {"codex disconnect", {{"action", "codex_disconnect"}}, "codex_disconnect", json::object(),
       [](const fs::path&) {}},
  };
  for (const auto& c : cases) {
    // The setup writes before preview_then_act takes its first snapshot, so its files do not count
    // as written by the preview.
    c.setup(home());
    preview_then_act(c);
  }
}

TEST_F(PreviewCliTest, PreviewWritesNothingWithoutADataFolderOrWithALegacyKey) {
  write_file(claude_settings_path(), "{}");
  // At this point no data folder exists, so the snapshot also catches a preview that creates one.
  const auto before = preview_snapshot(home());
  invoke("connector_preview_change",
         {{"action", "configure"}, {"tool", "claude"}, {"apiKey", kPreviewKey}, {"model", "m"}});
  invoke("connector_preview_change", {{"action", "codex_disconnect"}});
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_EQ(preview_snapshot(home()), before);

  write_file(data_dir() / "api-key.txt", "kvl-legacy-key-0123456789\n");
  // A fresh baseline, because writing the key file also created the data folder.
  const auto with_legacy = preview_snapshot(home());
  auto r = run_cli({"invoke", "connector_preview_change",
                    json{{"action", "restore"}, {"tool", "claude"}}.dump()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(preview_snapshot(home()), with_legacy) << "the legacy key file must not move";
}

TEST_F(PreviewCliTest, ArgumentProblemsUseTheActionsOwnTexts) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"action", "configure"}, {"tool", "claude"}, {"apiKey", " "}, {"model", "m"}},
       "Korvel API key is required"},
      {{{"action", "configure"}, {"tool", "x"}, {"apiKey", "k"}, {"model", "m"}}, "Unsupported tool: x"},
      {{{"action", "restore"}, {"tool", "cline"}}, "No managed config to restore for cline"},
      {{{"action", "restore_version"}, {"tool", "claude"}, {"version", "9"}}, "No version 9 of claude"},
      {{{"action", "codex_connect"}}, "Korvel API key is required"},
      {{{"action", "wipe"}}, "Unknown action: wipe"},
      {{{"action", "restore"}, {"tool", "claude"}, {"keep", "yes"}},
       "Command connector_preview_change takes the argument keep as a boolean or null"},
      {{{"action", "configure"}, {"tool", "claude"}, {"apiKey", "k"}},
       "Command connector_preview_change needs the argument model as a string"},
  };
  // Each error has to be the complete output of its command, so added context or a second line
  // fails the test. Wrong or missing argument types name the preview command, while the other
  // texts read as the actions give them.
  for (const auto& [args, text] : cases) {
    auto r = run_cli({"invoke", "connector_preview_change", args.dump()});
    EXPECT_EQ(r.exit_code, 1) << args.dump();
    EXPECT_EQ(r.err, text + "\n") << args.dump();
  }
  // The type of expect is checked by the action itself: a number is refused before anything is
  // configured.
  auto bad_expect = run_cli({"invoke", "connector_configure_tool",
                             json{{"tool", "claude"}, {"apiKey", "k"}, {"model", "m"}, {"expect", 1}}.dump()});
  EXPECT_EQ(bad_expect.err,
            "Command connector_configure_tool takes the argument expect as an object or null\n");
  // Covers all the refused calls above at once: none may leave even an empty data folder.
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Neither our key nor another provider's shows anywhere: previews, diffs, history, the log.
TEST_F(PreviewCliTest, NoSecretIsShown) {
  // Foreign secrets in two places, Claude Code's environment and a Codex provider. The program is
  // never told these values, so it can recognise them only by name or form.
  const std::string theirs = "sk-their-provider-token-987654321";
  const std::string bearer = "their-bearer-token-abcdefghijk";
  write_file(claude_settings_path(), R"({"env": {"OTHER_PROVIDER_TOKEN": ")" + theirs + R"("}})");
  write_file(codex_config_path(), "[model_providers.other]\nexperimental_bearer_token = \"" + bearer + "\"\n");
  std::string shown_text;
  // Gathers both streams without checking the exit code, because an error message may leak a
  // secret just as well as a result.
  auto collect = [&](const std::string& command, const json& args) {
    auto r = run_cli({"invoke", command, args.dump()});
    shown_text += r.out + r.err;
  };
  collect("connector_preview_change",
          {{"action", "configure"}, {"tool", "claude"}, {"apiKey", kPreviewKey}, {"model", "m"}});
  collect("connector_preview_change", {{"action", "codex_connect"}, {"apiKey", kPreviewKey}});
  // From here on the changes are real. They create the versions that the history and diff calls
  // below need for something to show.
  collect("connector_configure_tool", {{"tool", "claude"}, {"apiKey", kPreviewKey}, {"model", "m"}});
  collect("codex_connect", {{"apiKey", kPreviewKey}});
  collect("connector_preview_change", {{"action", "restore"}, {"tool", "claude"}});
  collect("connector_preview_change", {{"action", "codex_disconnect"}});
  collect("connector_history", {{"tool", "claude"}});
  collect("connector_history", {{"tool", "codex"}});
  collect("connector_diff_version", {{"tool", "claude"}, {"version", "first"}});
  collect("connector_diff_version", {{"tool", "codex"}, {"version", "first"}});
  // This call carries an expect, so whatever the check answers is searched as well.
  collect("codex_connect", {{"apiKey", kPreviewKey}, {"expect", {{"x", nullptr}}}});
  // OpenCode's credential file: other providers' logins are masked whatever their names.
  const std::string login = "opaque-login-value-0123456789";
  // Neither the field name nor the value looks like a secret, so this login stays hidden only if
  // the file as a whole is treated as credentials.
  write_file(home() / ".local/share/opencode/auth.json", R"({"lab": {"type": "wellknown", "x": ")" + login + R"("}})");
  collect("connector_preview_change",
          {{"action", "configure"}, {"tool", "opencode"}, {"apiKey", kPreviewKey}, {"model", "m"}});
  collect("connector_configure_tool", {{"tool", "opencode"}, {"apiKey", kPreviewKey}, {"model", "m"}});
  collect("connector_preview_change", {{"action", "restore"}, {"tool", "opencode"}});
  collect("connector_diff_version", {{"tool", "opencode"}, {"version", "first"}});
  // The log is read last, when it holds the entries of the calls above.
  shown_text += read_file(data_dir() / "activity.jsonl");
  for (const std::string& secret : {std::string(kPreviewKey), theirs, bearer, login}) {
    EXPECT_EQ(shown_text.find(secret), std::string::npos) << secret;
  }
  // Guards against passing on empty output: the foreign token must have been shown, but masked to
  // its first and last four characters, sk-t and 4321.
  EXPECT_NE(shown_text.find("sk-t\xE2\x80\xA6" "4321"), std::string::npos) << shown_text;

  // Two short keys mask alike; the change still shows.
  ASSERT_EQ(run_cli({"invoke", "connector_configure_tool",
                     json{{"tool", "claude"}, {"apiKey", "k1"}, {"model", "m"}}.dump()}).exit_code, 0);
  json preview = invoke("connector_preview_change",
                        {{"action", "configure"}, {"tool", "claude"}, {"apiKey", "k2"}, {"model", "m"}});
  const std::string diff = preview["files"][0]["diff"];
  // Both k1 and k2 mask to four stars, so without the mark the old and new lines would be equal
  // and the change would vanish from the diff.
  EXPECT_NE(diff.find("+    \"ANTHROPIC_AUTH_TOKEN\": \"**** (changed)\""), std::string::npos) << diff;
}

}  // namespace
}  // namespace korvel
