// A restore never drops what the user changed after Korvel's write unless told to: the dry run
// shows the bytes each way writes, a plain restore off a terminal writes nothing and exits 4,
// on a terminal it asks, and --keep-changes never calls a change kept that it could not keep.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "base/sha256.hpp"
#include "clients/registry.hpp"
#include "clients/vscode.hpp"
#include "support/test_home.hpp"

#if KORVEL_POSIX_TESTS
#include <sys/wait.h>

#include "support/terminal_posix.hpp"
#endif

namespace korvel {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_cli;
using testing::write_file;
using Args = std::vector<std::string>;

// Connects clients through the real command-line program, edits the file that names the model,
// then restores and checks the exit code, the messages and the files on disk. The first test
// compares files_of snapshots to see whether a restore wrote, and hashes them to match the
// after_sha256 values of the dry run's JSON. edited_file finds its file by searching for
// kChoiceModel, so it works only after a connect with that model and while the name is still
// there. The last test makes the same choice on a terminal, with typed answers.
constexpr const char* kChoiceKey = "kvl-restore-choice-0123456789";
constexpr const char* kChoiceModel = "gpt-5-5";

// The key goes in through the environment, so no command line here carries it; the bus address
// points below /nonexistent, which keeps the runs away from the session bus of whoever runs the
// tests.
std::map<std::string, std::optional<std::string>> choice_env() {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"KORVEL_API_KEY", kChoiceKey}};
}

// The files a client's restore takes care of: path, and bytes or nothing.
std::map<std::string, std::optional<std::string>> files_of(std::string_view tool) {
  std::map<std::string, std::optional<std::string>> out;
  for (const auto& file : find_client(tool)->files) {
    const fs::path path = file.path();
    // Absence is recorded as nullopt, not left out, so comparing two snapshots also catches a file
    // that was created or deleted, and a missing file differs from an empty one.
    out[path_text(path)] = fs::exists(path) ? std::optional(read_file(path)) : std::nullopt;
  }
  return out;
}

// The file a person edits: the one that names the model.
fs::path edited_file(std::string_view tool) {
  for (const auto& file : find_client(tool)->files) {
    if (fs::exists(file.path()) && read_file(file.path()).find(kChoiceModel) != std::string::npos) return file.path();
  }
  // ADD_FAILURE marks the test failed but does not stop it: the fatal gtest macros need a function
  // returning void. The caller goes on with an empty path.
  ADD_FAILURE() << "no file of " << tool << " names the model";
  return {};
}

class RestoreChoiceTest : public testing::TempHomeTest {
 protected:
  // Empties the home folder but keeps the folder itself, so one test body can connect many times,
  // each time as if no client had been connected before.
  void clear_home() {
    for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
  }
  testing::ProcessResult cli(const Args& args) { return run_cli(args, "", choice_env()); }
  json dry_run(const Args& restore) {
    Args args = restore;
    args.push_back("--dry-run");
    args.push_back("--json");
    auto r = cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With exceptions off, output that is not JSON gives a discarded value instead of a throw;
    // callers therefore check is_object() before they look anything up.
    return json::parse(r.out, nullptr, false);
  }
};

// One change a person might make after connect. breaks_json tells that the text no longer parses
// as JSON, so it has a bearing on --keep-changes only where the edited file is JSON.
struct Edit {
  const char* name;
  std::function<void(const fs::path&)> apply;
  bool breaks_json;
};

// Seven clients, three edits and three flags make 63 passes. Each one previews the restore, runs
// it with the same arguments and compares the files left on disk with the hashes the preview gave.
TEST_F(RestoreChoiceTest, EveryClientAndEveryWayWritesWhatItsDryRunShowed) {
  const Edit edits[] = {
      {"a member of the user's",
       [](const fs::path& path) {
         // Puts the member first in the object: {"a": 2} becomes {"mine": 1,"a": 2}. The comma
         // needs a member to follow it, which holds because the file already names the model. TOML
         // gets a comment line at its end instead.
         const std::string text = read_file(path);
         write_file(path, path.extension() == ".toml" ? text + "# mine\n" : "{\"mine\": 1," + text.substr(text.find('{') + 1));
       },
       false},
      {"a member of Korvel's",
       [](const fs::path& path) {
         std::string text = read_file(path);
         // Replaces the first occurrence only. If there was no other, edited_file can no longer
         // find this file, which is why the test looks up the path before it applies the edit.
         text.replace(text.find(kChoiceModel), std::string_view(kChoiceModel).size(), "my-own-model");
         write_file(path, text);
       },
       false},
      {"a broken file", [](const fs::path& path) { write_file(path, read_file(path) + "\n{ broken"); }, true},
  };
  const char* const tools[] = {"codex", "claude", "kilo", "roo", "opencode", "qwen", "pi"};
  for (const char* tool : tools) {
    for (const auto& edit : edits) {
      for (const char* flag : {"", "--keep-changes", "--discard-changes"}) {
        SCOPED_TRACE(std::string(tool) + ", " + edit.name + ", " + (*flag ? flag : "no flag"));
        clear_home();
        ASSERT_EQ(cli({"connect", tool, "--model", kChoiceModel}).exit_code, 0);
        const fs::path path = edited_file(tool);
        const bool json_file = path.extension() != ".toml";
        edit.apply(path);

        Args restore{"restore", tool};
        if (*flag) restore.push_back(flag);
        // Taken before the dry run as well as the restore, so the "nothing written" comparisons
        // below catch a write by either of them.
        const auto before = files_of(tool);
        // Codex's TOML does not come in here although it gets the same broken tail: with
        // --keep-changes its restore is expected to exit 0 and match the preview like the readable
        // files.
        if (std::string(flag) == "--keep-changes" && edit.breaks_json && json_file) {
          // Neither the dry run nor the restore calls a change kept that they cannot read.
          for (const bool dry : {true, false}) {
            Args args = restore;
            if (dry) args.push_back("--dry-run");
            auto r = cli(args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(r.err.starts_with(path_text(path) + " is not valid JSON (")) << r.err;
            EXPECT_TRUE(r.err.ends_with("): fix it, or run restore with --discard-changes\n")) << r.err;
          }
          EXPECT_EQ(files_of(tool), before) << "nothing written";
          continue;
        }
        const json preview = dry_run(restore);
        ASSERT_TRUE(preview.is_object()) << "no JSON preview";
        auto r = cli(restore);
        // Only the clients edited in place keep a readable file's later changes by default; an
        // edit inside Codex's own blocks goes with them either way.
        const bool keeps_by_default = std::string_view("opencode qwen pi").find(tool) != std::string_view::npos;
        const bool inside_codex_block = std::string_view(tool) == "codex" && std::string_view(edit.name) == "a member of Korvel's";
        // Without a flag, exit 4 is expected unless the edit can be handled without asking. A
        // member added to pi's file passes on, as does the changed model inside Codex's block; the
        // "# mine" line in Codex's file, either readable edit to Claude's and a broken file of any
        // client stop here.
        if (*flag == 0 && (edit.breaks_json || !(keeps_by_default || inside_codex_block))) {
          EXPECT_EQ(r.exit_code, 4) << r.err;
          EXPECT_EQ(r.out, "");
          EXPECT_NE(r.err.find(path_text(path)), std::string::npos) << r.err;
          EXPECT_EQ(files_of(tool), before) << "nothing written";
          continue;
        }
        // The preview holds one list of files for each way to restore, so the list has to be
        // picked by the flag that was given; "files" is the one for --discard-changes.
        const json& shown = preview[*flag == 0                                  ? "default_files"
                                    : std::string(flag) == "--keep-changes" ? "keep_files"
                                                                            : "files"];
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto after = files_of(tool);
        for (const auto& file : shown) {
          const std::string file_path = file["path"];
          if (!after.contains(file_path)) continue;  // Codex's model cache
          const auto& bytes = after.at(file_path);
          // A file that is gone after the restore must have null as its hash in the preview;
          // json() is that null.
          EXPECT_EQ(file["after_sha256"], bytes ? json(sha256_hex(*bytes)) : json()) << file_path;
        }
        if (std::string(flag) == "--discard-changes") {
          // clear_home ran before connect, so none of these files existed then and the first state
          // of each one is absence.
          for (const auto& [file_path, bytes] : after) {
            EXPECT_EQ(bytes, std::nullopt) << file_path << " is back as it was: absent";
          }
        }
        if (std::string(flag) == "--keep-changes" && std::string(edit.name) == "a member of the user's") {
          EXPECT_NE(read_file(path).find("mine"), std::string::npos) << read_file(path);
        }
      }
    }
  }
}

// The user's own value of the member Roo Code's import is set through: the dry run said "no
// change" while the restore removed it.
TEST_F(RestoreChoiceTest, AUsersOwnValueInASharedFileIsShownAndAskedFor) {
  ASSERT_EQ(cli({"connect", "roo", "--model", kChoiceModel}).exit_code, 0);
  const fs::path settings = vscode_settings_path();
  json document = json::parse(read_file(settings));
  // Checked before the assignment, because operator[] would add a missing member without complaint
  // and the test would no longer change a value that connect had written.
  ASSERT_TRUE(document.contains("roo-cline.autoImportSettingsPath")) << document.dump();
  document["roo-cline.autoImportSettingsPath"] = "/home/me/my-roo-profile.json";
  write_file(settings, document.dump(2) + "\n");

  auto dry = cli({"restore", "roo", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  // The settings file did not exist before connect, so putting back the first state means deleting
  // it. The diff has to show the user's value among the lines that go.
  EXPECT_NE(dry.out.find("delete " + path_text(settings)), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("-  \"roo-cline.autoImportSettingsPath\": \"/home/me/my-roo-profile.json\""),
            std::string::npos)
      << dry.out;

  const std::string edited = read_file(settings);
  auto plain = cli({"restore", "roo"});
  EXPECT_EQ(plain.exit_code, 4);
  EXPECT_EQ(plain.err, path_text(settings) + " has changes made after Korvel connected Roo Code. Run again with "
                                             "--keep-changes to keep them, or --discard-changes to put the first "
                                             "state back (your changes stay in history).\n");
  EXPECT_EQ(read_file(settings), edited);

  // Runs in the same home after the refused restore, so it also shows that the refusal left in
  // place what a later restore needs.
  ASSERT_EQ(cli({"restore", "roo", "--keep-changes"}).exit_code, 0);
  EXPECT_NE(read_file(settings).find("/home/me/my-roo-profile.json"), std::string::npos);
}

TEST_F(RestoreChoiceTest, RestoreAllWaitsForAChoiceAndRestoresTheOthers) {
  ASSERT_EQ(cli({"connect", "claude", "--model", kChoiceModel}).exit_code, 0);
  ASSERT_EQ(cli({"connect", "pi", "--model", kChoiceModel}).exit_code, 0);
  // Both edited; pi's file, edited in place, keeps the edit without a question.
  for (const char* tool : {"claude", "pi"}) write_file(edited_file(tool), "{\"mine\": 1," + read_file(edited_file(tool)).substr(1));
  auto r = cli({"restore", "--all", "--json"});
  // One client waiting for a choice is enough for exit 4, even though pi was restored in the same
  // run.
  EXPECT_EQ(r.exit_code, 4) << r.err;
  const json all = json::parse(r.out);
  std::map<std::string, std::string> status;
  for (const auto& entry : all) status[entry["tool"]] = entry["status"];
  EXPECT_EQ(status["claude"], "needs_choice");
  EXPECT_EQ(status["pi"], "restored");
  for (const auto& entry : all) {
    if (entry["tool"] == "pi") {
      EXPECT_EQ(entry["detail"], "Korvel settings removed; later changes kept");
    }
  }
  // edited_file still finds the model here, so Claude's file has kept Korvel's settings as well as
  // the user's member: the waiting client was not half restored.
  EXPECT_NE(read_file(edited_file("claude")).find("mine"), std::string::npos);
}

#if KORVEL_POSIX_TESTS
// On a terminal both ways are shown and asked for: yes keeps the edit; no then yes puts the
// first state back; no twice writes nothing.
TEST_F(RestoreChoiceTest, OnATerminalThePersonChooses) {
  // The answers are typed in order; the second question comes only after a "no" to the first, so
  // the "yes" case has a single answer.
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int exit_code;
    bool file_left;   // the settings file still there
    bool mine_left;   // with the user's member
  } cases[] = {
      {"yes", {"y\n"}, 0, true, true},
      {"no, then yes", {"n\n", "y\n"}, 0, false, false},
      {"no, then no", {"n\n", "n\n"}, 4, true, true},
  };
  // OnTerminal is given arguments only, so the bus address and the key are set in the test's own
  // environment until the test ends.
  testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  testing::ScopedEnv key("KORVEL_API_KEY", kChoiceKey);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_home();
    ASSERT_EQ(cli({"connect", "claude", "--model", kChoiceModel}).exit_code, 0);
    const fs::path path = edited_file("claude");
    write_file(path, "{\"mine\": 1," + read_file(path).substr(1));
    const std::string edited = read_file(path);

    testing::OnTerminal program({"restore", "claude"});
    ASSERT_TRUE(program.started());
    // Each answer is typed only once its question has appeared, so it cannot be taken for the
    // answer to another one.
    ASSERT_TRUE(program.read_until("Keep your changes and remove only Korvel's settings? [Y/n] ")) << program.out();
    program.type(c.answers[0]);
    if (c.answers.size() > 1) {
      ASSERT_TRUE(program.read_until("(history keeps them). [y/N] ")) << program.out();
      program.type(c.answers[1]);
    }
    const int status = program.wait();
    // WEXITSTATUS has a meaning only for a program that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << program.out();
    const std::string out = program.out();
    EXPECT_NE(out.find(path_text(path) + " has changes made after Korvel connected Claude Code."), std::string::npos) << out;
    EXPECT_NE(out.find("Keep your changes, remove only Korvel's settings:"), std::string::npos) << out;
    EXPECT_NE(out.find("Put back the state before Korvel connected Claude Code:"), std::string::npos) << out;
    EXPECT_EQ(out.find(kChoiceKey), std::string::npos) << "the key was shown";
    EXPECT_EQ(fs::exists(path), c.file_left);
    // mine_left counts only where the file is left; after "no, then yes" the file is gone, as it
    // was before connect.
    if (c.file_left) {
      EXPECT_EQ(read_file(path).find("\"mine\"") != std::string::npos, c.mine_left) << read_file(path);
    }
    if (c.exit_code == 4) {
      EXPECT_EQ(read_file(path), edited);
      EXPECT_NE(out.find("Nothing restored"), std::string::npos) << out;
    }
  }
}
#endif

}  // namespace
}  // namespace korvel
