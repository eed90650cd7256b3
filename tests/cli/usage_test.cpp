// What the command-line program answers to what people type: usage errors, names of clients and
// models, and restoring every client at once; run as the real program.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/constants.hpp"
#include "clients/codex/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/kilo.hpp"
#include "clients/registry.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::run_cli;
using testing::write_file;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs the real command-line program with what people type and compares its exit code and output,
// often to the last byte: 2 for a usage error, 1 for a command that failed, 0 for success. Other
// tests read the manual page and the bash completion from the source tree and hold them against
// the model catalog and the client registry. For clients this goes both ways: required names must
// be documented, and documented names must lead to a client. RestoreAllTest connects three clients
// and then spoils one, so that restore --all meets a failure between successes.
constexpr const char* kUsageKey = "kvl-usage-test-key-0001";
constexpr const char* kMore = "Run 'korvel-connector-cli --help' for more.\n";

class UsageTest : public testing::TempHomeTest {
 protected:
  // Passed explicitly to the runs that connect, among others; the version, help and history runs
  // are started without it, so they must answer without being given a key.
  Env env() const { return {{"KORVEL_API_KEY", kUsageKey}}; }
};

TEST_F(UsageTest, UsageErrorsNameTheProblemAndTheNearestName) {
  // Starts with kvl- as the other keys here do, so the cases can put it in each place where a
  // person might paste a key by mistake.
  const std::string pasted = "kvl-pasted-secret-9f8e7d6c5b4a";
  struct Case {
    std::vector<std::string> args;
    std::string problem;
    std::string suggestion;  // empty: no "Did you mean" line
  } cases[] = {
      {{"stauts"}, "unknown command 'stauts'", "status"},
      {{"conect", "claude"}, "unknown command 'conect'", "connect"},
      {{"invok"}, "unknown command 'invok'", "invoke"},
      {{"frobnicate"}, "unknown command 'frobnicate'", ""},
      {{"codex", "conect"}, "unknown codex command 'conect'", "connect"},
      {{"key"}, "key needs a command: set, forget, show or check", ""},
      {{"--verison"}, "unknown option '--verison'", "--version"},
      {{"status", "--jsn"}, "unknown option '--jsn' for status", "--json"},
      {{"connect", "claude", "--dry"}, "unknown option '--dry' for connect", "--dry-run"},
      {{"restore", "kilocod"}, "Unknown client: kilocod", "kilo"},
      {{"connect", "clade"}, "Unknown client: clade", "claude"},
      // The VS Code extension ids name other clients than they seem to.
      {{"connect", "roo-cline"}, "Unknown client: roo-cline", ""},
      {{"history", "claude-dev"}, "Unknown client: claude-dev", ""},
      {{"restore"}, "restore needs CLIENT or --all", ""},
      {{"restore", "claude", "--all"}, "restore takes CLIENT or --all, not both", ""},
      {{"restore", "--all", "--to", "first"}, "--all excludes --to", ""},
      {{"invoke"}, "expected: invoke NAME [ARGS]", ""},
      {{"invoke", "defualt_korvel_model"}, "Unknown command: defualt_korvel_model",
       "default_korvel_model"},
      // A key pasted where it does not belong is never printed back.
      {{"connect", "claude", pasted}, "unexpected argument to connect (not shown: it may be a key)", ""},
      {{"connect", pasted}, "Unknown client: (not shown: it may be a key)", ""},
      {{pasted}, "unknown command (not shown: it may be a key)", ""},
      {{"connect", "claude", "--key-stdin=" + pasted}, "invalid value for --key-stdin", ""},
      {{"key", "set", pasted}, "unexpected argument to key set (not shown: it may be a key)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run_cli(c.args, "", env());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    const std::string suggestion = c.suggestion.empty() ? "" : "Did you mean '" + c.suggestion + "'?\n";
    // The whole of standard error is compared, so nothing may be added to it. For "stauts" it is
    // three lines: the unknown command, "Did you mean 'status'?" and the pointer to --help;
    // without a suggestion it is two.
    EXPECT_EQ(r.err, "korvel-connector-cli: " + c.problem + "\n" + suggestion + kMore);
    // substr(4) drops "kvl-", so a message that hid only the prefix and printed the rest of the
    // key would fail too.
    EXPECT_EQ(r.err.find(pasted.substr(4)), std::string::npos);
  }
  // Several cases name claude in an otherwise plausible connect. The wrong argument has to be
  // found before anything is written, so Claude's folder must not exist.
  EXPECT_FALSE(fs::exists(home() / ".claude"));
}

// Nothing typed after the name: how to start, on standard error as any usage error, status 2.
TEST_F(UsageTest, TheBareProgramPrintsTheShortHelp) {
  auto r = run_cli({}, "", env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Usage: korvel-connector-cli COMMAND [OPTIONS]\n"
            "Commands: status, connect, restore, history, diff, install, codex, key, watch,\n"
            "invoke. For example: korvel-connector-cli connect claude\n" +
                std::string(kMore));
}

TEST_F(UsageTest, VersionAndHelpExitZero) {
  auto version = run_cli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "korvel-connector-cli " + std::string(kVersion) + "\n");

  for (const char* help : {"--help", "-h"}) {
    auto r = run_cli({"invoke", help});
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Usage: korvel-connector-cli invoke NAME [ARGS]\n")) << r.out;
    // The line breaks on both sides make this match a complete line, not a part of a longer
    // command name.
    EXPECT_NE(r.out.find("\n  default_korvel_model\n"), std::string::npos) << r.out;
  }
  // Every command that takes --model lists the catalog: ids and names.
  for (const auto& args : {std::vector<std::string>{"connect", "--help"},
                           std::vector<std::string>{"codex", "connect", "--help"}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.exit_code, 0);
    for (const auto& model : kModels) {
      // The space after the id keeps a short id from being found as the front of a longer one, and
      // the line break after the display name below does the same for names.
      EXPECT_NE(r.out.find("  " + std::string(model.slug) + " "), std::string::npos) << model.slug;
      EXPECT_NE(r.out.find(std::string(model.display_name) + "\n"), std::string::npos)
          << model.display_name;
    }
  }
}

TEST_F(UsageTest, ClientsGoByTheNamesPeopleUse) {
  // name is what a person types, label what the program calls the client in its answer.
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {
      {"Codex CLI", "Codex"},           {"codex-cli", "Codex"},
      {"openai_codex", "Codex"},        {"claude_code", "Claude Code"},
      {"ClaudeCode", "Claude Code"},    {"Anthropic", "Claude Code"},
      {"kilocode", "Kilo Code"},        {"kilo_code", "Kilo Code"},
      {"RooCode", "Roo Code"},          {"other", "Other OpenAI apps"},
      {"OpenAI compatible", "Other OpenAI apps"},
  };
  for (const auto& c : cases) {
    // In a home with nothing kept, history answers with little more than the client's label, which
    // shows where the name led without connecting anything.
    auto r = run_cli({"history", c.name});
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "Nothing kept for " + std::string(c.label) + "\n") << c.name;
  }
}

TEST_F(UsageTest, ModelsGoByTheirCatalogNames) {
  // written is the id expected in Kilo Code's file: "GPT-5.6  Sol", with its capitals, dot and
  // doubled space, has to end up as gpt-5-6-sol.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"claude sonnet 5", "claude-sonnet-5"},
      {"GPT-5.6  Sol", "gpt-5-6-sol"},
      {"CLAUDE-OPUS-4-8", "claude-opus-4-8"},
      {"a-model-of-my-own", "a-model-of-my-own"},  // any id is still taken
  };
  for (const auto& c : cases) {
    auto r = run_cli({"connect", "kilo", "--model", c.given}, "", env());
    ASSERT_EQ(r.exit_code, 0) << c.given << ": " << r.err;
    // The passes share one home, so each connect goes over the file of the one before. Matching up
    // to the closing quote makes sure the whole id was replaced.
    EXPECT_NE(read_file(kilo_config_path()).find("\"model\": \"korvel/" + std::string(c.written) + "\""),
              std::string::npos)
        << c.given << ": " << read_file(kilo_config_path());
  }
  // Client and model are both given by their spoken names here, and the answer shows the id
  // together with the catalog's name for it.
  auto codex = run_cli({"connect", "Codex CLI", "--model", "Claude Opus 4.8"}, "", env());
  ASSERT_EQ(codex.exit_code, 0) << codex.err;
  EXPECT_TRUE(codex.out.starts_with("Codex connected with the model claude-opus-4-8 (Claude Opus 4.8)\n"))
      << codex.out;

  // Unlike a-model-of-my-own, this misspelt name is not accepted as an id outside the catalog. The
  // exit code is 1, not the 2 of a usage error, and the message lists the ids to choose from.
  auto typo = run_cli({"connect", "kilo", "--model", "Claude Sonet 5"}, "", env());
  EXPECT_EQ(typo.exit_code, 1);
  EXPECT_TRUE(typo.err.starts_with("Invalid model id\nModels in the catalog: claude-sonnet-4-6, "))
      << typo.err;
}

// The catalog's ids are offered wherever --model is documented.
TEST_F(UsageTest, ManualPageAndCompletionListTheCatalog) {
  struct Case {
    const char* file;
    // The C++ literal "\\-" is the two characters \-, so the id gpt-5-6-sol is looked for as
    // gpt\-5\-6\-sol in the manual page and unchanged in the completion.
    const char* hyphen;  // roff writes a hyphen as \-
  } cases[] = {{"packaging/korvel-connector-cli.1", "\\-"},
               {"packaging/bash-completion/korvel-connector-cli", "-"}};
  for (const auto& c : cases) {
    const std::string text = read_file(fs::path(KORVEL_SOURCE_DIR) / c.file);
    // Stops at a file without text; otherwise each model would report its own failure for the same
    // cause.
    ASSERT_FALSE(text.empty()) << c.file;
    for (const auto& model : kModels) {
      std::string id;
      for (char ch : model.slug) id += ch == '-' ? std::string(c.hyphen) : std::string(1, ch);
      EXPECT_NE(text.find(id), std::string::npos) << c.file << ": " << id;
    }
  }
}

// The text between two markers of `text`, or empty when either is missing.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const auto start = text.find(from);
  // An empty result also stands for markers with nothing between them. Callers check that they got
  // some names before going on, so a reworded document fails the test instead of passing with
  // nothing compared.
  if (start == std::string::npos) return {};
  // The search begins behind the first marker, so characters of that marker are not taken for the
  // second: with local clients=" and a closing quote, the quote inside the first marker does not
  // count.
  const auto end = text.find(to, start + from.size());
  if (end == std::string::npos) return {};
  return text.substr(start + from.size(), end - start - from.size());
}

// The names a roff paragraph sets in bold or italics (.RB and .BR lines), as
// find_client_by_name compares them; punctuation between them is left out.
std::set<std::string> roff_names(const std::string& paragraph) {
  std::set<std::string> names;
  std::istringstream lines(paragraph);
  for (std::string line; std::getline(lines, line);) {
    // Lines without one of these macros are running text and hold no names. Both prefixes are four
    // characters long with their space, which is what substr(4) removes below.
    if (!line.starts_with(".RB ") && !line.starts_with(".BR ")) continue;
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    // Splits the way roff splits macro arguments: a space ends an argument unless it is within
    // quotes, and the quotes themselves are dropped. codex ", " "claude code" gives three
    // arguments: codex, a comma with a space, and claude code.
    for (char c : line.substr(4)) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        arguments.push_back(std::move(current));
        // A string that was moved from holds an unspecified value, so it has to be cleared before
        // the next argument is collected.
        current.clear();
      } else {
        current += c;
      }
    }
    // No space follows the last argument, so the loop has not stored it yet.
    arguments.push_back(std::move(current));
    for (std::string argument : arguments) {
      // The order matters: \(dq is roff's double quote and must go as a whole first. Removing the
      // lone backslash before it would leave "(dq" in the name. After that, roo\-code becomes
      // roo-code.
      for (const std::string escape : {"\\(dq", "\\"}) {
        for (auto at = argument.find(escape); at != std::string::npos; at = argument.find(escape)) {
          argument.erase(at, escape.size());
        }
      }
      const std::string key = client_name_key(argument);
      // Arguments whose key has nothing but brackets, commas and dots are the punctuation set
      // between names, not names.
      if (key.find_first_not_of("(),.") != std::string::npos) names.insert(key);
    }
  }
  return names;
}

// Every client is offered wherever CLIENT is documented; the manual page names every id and
// other common name people may type (the labels are the window's), and only names that work.
TEST_F(UsageTest, ManualPageCompletionAndHelpNameEveryClient) {
  const std::string manual =
      read_file(fs::path(KORVEL_SOURCE_DIR) / "packaging/korvel-connector-cli.1");
  // The markers are wording of the manual page itself, so rewording either one leaves this empty
  // and the assertion below stops the test.
  const std::string names_paragraph =
      between(manual, ".I CLIENT\nis an id\n", "The VS Code extension ids");
  ASSERT_FALSE(names_paragraph.empty());
  const std::set<std::string> manual_names = roff_names(names_paragraph);

  const std::string completion =
      read_file(fs::path(KORVEL_SOURCE_DIR) / "packaging/bash-completion/korvel-connector-cli");
  std::set<std::string> completed;
  std::istringstream words(between(completion, "local clients=\"", "\""));
  // Extraction splits at spaces and line breaks alike, so the list may be wrapped over several
  // lines in the script.
  for (std::string word; words >> word;) completed.insert(word);
  ASSERT_FALSE(completed.empty());

  auto help = run_cli({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  const std::string help_names =
      between(help.out, "CLIENT is an id or the window's label:", "M is");
  ASSERT_FALSE(help_names.empty()) << help.out;

  for (const Client* client : all_clients()) {
    const std::string id(client->id);
    SCOPED_TRACE(id);
    const std::string label = client_name_key(client->label);
    for (const auto& key : client_name_keys(*client)) {
      // The label's key may be missing from the manual page, except where it is the same as the
      // id, which the page must name.
      if (key == label && key != id) continue;
      EXPECT_TRUE(manual_names.contains(key)) << "manual page: " << key;
    }
    EXPECT_TRUE(completed.contains(id));
    // The completion's words were split at spaces, so a label of two words can be found only in
    // its key form.
    EXPECT_TRUE(completed.contains(label)) << client->label;
    // The id must follow a space or a line break and be followed by a comma. Searching for "pi,"
    // alone would also succeed at the end of "api,".
    const bool in_help = help_names.find(" " + id + ",") != std::string::npos ||
                         help_names.find("\n" + id + ",") != std::string::npos;
    EXPECT_TRUE(in_help) << help_names;
  }
  // The opposite direction: a name left in the manual page or the completion after it stopped
  // leading to a client fails here.
  for (const auto& name : manual_names) {
    EXPECT_NE(find_client_by_name(name), nullptr) << "manual page: " << name;
  }
  for (const auto& name : completed) {
    EXPECT_NE(find_client_by_name(name), nullptr) << "completion: " << name;
  }
}

class RestoreAllTest : public UsageTest {
 protected:
  // Claude and Codex get files of their own before connect, so there is a first state with known
  // bytes to come back to. A failed ASSERT in SetUp keeps the test body from running on a home
  // that is only half prepared.
  void SetUp() override {
    UsageTest::SetUp();
    write_file(home() / ".claude/settings.json", kClaudeOwn);
    write_file(codex_config_path(), kCodexOwn);
    for (const char* client : {"claude", "kilo", "codex"}) {
      auto r = run_cli({"connect", client}, "", env());
      ASSERT_EQ(r.exit_code, 0) << client << ": " << r.err;
    }
    // A folder where Kilo Code's file was: its restore cannot read it.
    fs::remove(kilo_config_path());
    // Works only because the file was removed first: a folder cannot be created at a path that a
    // file still holds.
    fs::create_directories(kilo_config_path());
  }

  // Compared byte for byte after the restore, so spacing and the final line break belong to the
  // expectation.
  static constexpr const char* kClaudeOwn = "{\"theme\": \"dark\"}\n";
  static constexpr const char* kCodexOwn = "model = \"o3\"\n";
};

TEST_F(RestoreAllTest, RestoresEveryOtherClientAndFailsAfterwards) {
  // The same words are expected in two places: after the client's label on standard error, and
  // alone as the error member of the JSON answer.
  const std::string refused =
      "Refusing to read " + path_string(kilo_config_path()) + ": it is not a regular file";
  const std::string kilo_error = "Kilo Code: failed: " + refused + "\n";

  auto dry = run_cli({"restore", "--all", "--dry-run"}, "", env());
  EXPECT_EQ(dry.exit_code, 1);
  EXPECT_EQ(dry.err, kilo_error);
  // Kilo Code's heading is followed directly by Roo Code's: its failure goes to standard error and
  // must not keep the clients after it from being previewed.
  for (const char* part : {"== Codex ==\nmodify ", "== Claude Code ==\nmodify ", "+model = \"o3\"\n",
                           "== Kilo Code ==\n== Roo Code ==\nNothing kept to restore\n"}) {
    EXPECT_NE(dry.out.find(part), std::string::npos) << part << "\n" << dry.out;
  }
  EXPECT_EQ(dry.out.find(kUsageKey), std::string::npos);
  // The dry run must leave Claude's file as connect wrote it, otherwise the real restore below
  // would prove nothing.
  EXPECT_NE(read_file(home() / ".claude/settings.json"), kClaudeOwn);

  auto r = run_cli({"restore", "--all"}, "", env());
  EXPECT_EQ(r.exit_code, 1);
  // Kilo Code has no line here because its failure is on standard error; the four clients after it
  // are still handled.
  EXPECT_EQ(r.out, "Codex: disconnected; restored from " +
                       path_string(codex_config_file().first_state_path()) + "\n"
                       "Claude Code: original configuration restored\n"
                       "Roo Code: nothing kept to restore\n"
                       "OpenCode: nothing kept to restore\n"
                       "Qwen Code: nothing kept to restore\n"
                       "pi: nothing kept to restore\n");
  EXPECT_EQ(r.err, kilo_error);
  EXPECT_EQ(read_file(home() / ".claude/settings.json"), kClaudeOwn);
  EXPECT_EQ(read_file(codex_config_path()), kCodexOwn);

  // Runs a second time in the same home: Codex and Claude, whose files are already back, still
  // report restored. With --json the failure is told inside the answer, so standard error stays
  // empty while the exit code is still 1.
  auto json = run_cli({"restore", "--all", "--json"}, "", env());
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "");
  const auto all = nlohmann::json::parse(json.out);
  // Has to be fatal, because the loop below uses the index of the answer to read expected, which
  // has seven entries.
  ASSERT_EQ(all.size(), 7u) << json.out;
  const std::pair<const char*, const char*> expected[] = {
      {"codex", "restored"}, {"claude", "restored"}, {"kilo", "failed"}, {"roo", "skipped"},
      {"opencode", "skipped"}, {"qwen", "skipped"}, {"pi", "skipped"}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]["tool"], expected[i].first);
    EXPECT_EQ(all[i]["status"], expected[i].second) << all[i];
  }
  EXPECT_FALSE(all[0].contains("key_forgotten"));
  EXPECT_EQ(all[2]["error"], refused);
}

// Without a first state Codex still goes through its disconnect: otherwise a watchdog would put
// the block back after everything else was removed.
TEST_F(UsageTest, RestoreAllDisconnectsACodexWithNothingKept) {
  ASSERT_EQ(run_cli({"connect", "codex"}, "", env()).exit_code, 0);
  // Leaves Codex connected but with no first state to put back, the situation in which a restore
  // could wrongly skip it.
  fs::remove(codex_config_file().first_state_path());
  auto r = run_cli({"restore", "--all"}, "", env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Codex: disconnected; there was nothing to restore\n")) << r.out;
  // The flag's absence shows that the disconnect really took place and was not only reported.
  EXPECT_FALSE(fs::exists(connected_flag_path()));
}

}  // namespace
}  // namespace korvel
