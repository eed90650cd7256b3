/*
 * Pins down when a client's probe answer may be reused and when its program has to run again. The
 * fake programs add a line to a counter file on each run, so the tests compare what tool_statuses
 * reports with how often something was really started. The cache file carries answers from one
 * call to the next, and the key from program_key decides whether a kept answer still holds. The
 * key test follows a script without running it and builds on all systems; the tests with real runs
 * are POSIX only.
 */
#include "actions/probe_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#if KORVEL_POSIX_TESTS
#include <sys/stat.h>
#endif

#include <nlohmann/json.hpp>

#include "actions/status.hpp"
#include "base/constants.hpp"
#include "clients/program_key.hpp"
#include "store/data_files.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::write_file;

// Writes `text` under a new name and renames it over `path`, as installers and npm do: the old
// file's inode goes with it.
void replace_file(const fs::path& path, const std::string& text) {
  // The new file is written in the same folder, so the rename stays within one file system. Both
  // files exist for a moment, which gives them different inodes. The permissions are those of a
  // newly written file, so callers that need a program must set them again.
  const fs::path next = path.parent_path() / (".next-" + path.filename().string());
  write_file(next, text);
  fs::rename(next, path);
}

class ProgramKeyTest : public testing::TempHomeTest {};

// A .cmd shim is read, never run, so its key is the same on every system.
TEST_F(ProgramKeyTest, CmdShimKeyHoldsItsEntryFileAndNode) {
  const fs::path dir = home() / "npm";
  fs::create_directories(dir / "node_modules" / "pkg");
  const fs::path shim = dir / "codex.cmd";
  write_file(shim, "@ECHO off\r\nIF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n"
                   "  SET \"_prog=node\"\r\n)\r\n\"%_prog%\"  \"%dp0%\\node_modules\\pkg\\cli.js\" %*\r\n");
  write_file(dir / "node_modules" / "pkg" / "cli.js", "one");
  // The key is built anew on each call, so every comparison below sees the files as they are at
  // that moment. An empty optional means that no key can be given.
  auto key = [&] {
    return program_key({{FoundCandidate{.given = shim, .found = shim, .error = {}}}}).lines;
  };
  const auto first = key();
  ASSERT_TRUE(first);
  EXPECT_EQ(key(), first);
  // "one" and "two" have the same length, so the size alone would not show this change.
  replace_file(dir / "node_modules" / "pkg" / "cli.js", "two");
  const auto upgraded = key();
  EXPECT_NE(upgraded, first) << "a new entry file";
  // Nothing runs this file, so an empty one will do: its presence beside the shim changes which
  // node would be started.
  write_file(dir / "node.exe", "");
  EXPECT_NE(key(), upgraded) << "a node beside the shim runs instead of PATH's";
  replace_file(shim, "@echo off\r\nexit /b 0\r\n");
  // Without a key an answer cannot be tied to the files behind it, so having none is the right
  // result here, not an error.
  EXPECT_FALSE(key()) << "a script naming nothing to follow";
}

#if KORVEL_POSIX_TESTS

class ProbeCacheTest : public testing::FakeProgramsTest {
 protected:
  // A program that notes each run in its own file, then prints `version`.
  fs::path counted(const std::string& name, const std::string& version = "1.0.0", const std::string& tail = "") {
    return counted_at(bin() / name, name, version, tail);
  }
  // The counter's name is separate from the path, so two versions of a program in different
  // folders can add to one counter.
  fs::path counted_at(const fs::path& path, const std::string& name, const std::string& version = "1.0.0",
                      const std::string& tail = "") {
    // tail follows the version directly, so a caller that wants another command must begin it with
    // a line break.
    return add_program_at(path, "echo run >> '" + path_string(home() / ("runs-" + name)) + "'\necho " + version + tail);
  }
  // A counter file that does not exist yet reads as 0, because the first getline fails.
  int runs(const std::string& name) const {
    std::ifstream in(home() / ("runs-" + name));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // One question about one client still goes through the statuses of all of them, so it can start
  // other clients' programs too. The tests below count on that.
  bool installed(const std::string& id, bool fresh = false) {
    for (const auto& row : tool_statuses(fresh)) {
      if (row.id == id) return row.installed;
    }
    ADD_FAILURE() << "no row " << id;
    return false;
  }
};

TEST_F(ProbeCacheTest, UnchangedProgramsStartNothingUntilFresh) {
  counted("codex");
  counted("opencode", "1.19.5");
  // Without this folder the extension list would not be kept, and code would run in each of the
  // three rounds.
  fs::create_directories(home() / ".vscode" / "extensions");
  counted("code", "kilocode.kilo-code");
  for (int i = 0; i < 3; ++i) {
    auto rows = tool_statuses();
    // Rows are picked by position, so this test depends on the order in which tool_statuses lists
    // the clients.
    EXPECT_TRUE(rows[0].installed && rows[2].installed && rows[6].installed) << "round " << i;
    EXPECT_FALSE(rows[3].installed);
  }
  EXPECT_EQ(runs("codex"), 1);
  EXPECT_EQ(runs("opencode"), 1);
  EXPECT_EQ(runs("code"), 1);
  EXPECT_MODE(probe_cache_path(), 0600);

  // Asking afresh for codex also runs code again: the flag applies to the whole round and not to
  // the row looked at.
  EXPECT_TRUE(installed("codex", /*fresh=*/true));
  EXPECT_EQ(runs("codex"), 2);
  EXPECT_EQ(runs("code"), 2);
}

// Each change to what runs is probed again; only the changed client is.
TEST_F(ProbeCacheTest, ChangedProgramsAreProbedAgain) {
  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<void()> change;
    bool installed_after;
    int runs_after;  // of codex's counter
  } cases[] = {
      {"replaced by a file of the same size", [this] { counted("codex", "1.0.0"); },
       [this] {
         // Same size and, within the clock's tick, the same time: only the inode tells.
         const fs::path path = bin() / "codex";
         // Writing the same text back rules out size and content as the sign of a change.
         const auto text = testing::read_file(path);
         replace_file(path, text);
         // The renamed file is new and not executable, and without this codex would count as
         // missing instead of replaced.
         fs::permissions(path, fs::perms(0755));
       },
       true, 2},
      {"removed", [this] { counted("codex"); }, [this] { fs::remove(bin() / "codex"); }, false, 1},
      {"a link pointing at another version",
       [this] {
         counted_at(home() / "v1" / "codex.js", "codex");
         fs::create_symlink(home() / "v1" / "codex.js", bin() / "codex");
       },
       [this] {
         // The link keeps its name and both versions share one counter, so the key has to follow
         // the link to notice the change.
         counted_at(home() / "v2" / "codex.js", "codex");
         fs::remove(bin() / "codex");
         fs::create_symlink(home() / "v2" / "codex.js", bin() / "codex");
       },
       true, 2},
      {"its interpreter upgraded",
       [this] {
         // env starts fakenode with the codex script as its argument, so the runs are counted in
         // the interpreter. The codex file stays the same when fakenode is upgraded, so the key
         // must include the interpreter named on its first line.
         counted("fakenode");
         add_program("codex", "");
         replace_file(bin() / "codex", "#!/usr/bin/env fakenode\n");
         fs::permissions(bin() / "codex", fs::perms(0755));
       },
       [this] { counted("fakenode", "2.0.0"); }, true, 2},
  };
  for (const auto& c : cases) {
    // The cases share one home, so programs, counters and cache are cleared each time. A kept
    // answer or an old counter would shift the numbers of the next case.
    fs::remove_all(bin());
    fs::create_directories(bin());
    fs::remove(home() / "runs-codex");
    fs::remove(home() / "runs-fakenode");
    fs::remove(home() / "runs-claude");
    fs::remove(probe_cache_path());
    c.before();
    // claude is the control: it never changes within a case, so its counter must stay at 1 through
    // all four questions.
    counted("claude");
    const std::string counter = std::string(c.what) == "its interpreter upgraded" ? "fakenode" : "codex";
    EXPECT_TRUE(installed("codex")) << c.what;
    EXPECT_TRUE(installed("codex")) << c.what;
    EXPECT_EQ(runs(counter), 1) << c.what;
    c.change();
    EXPECT_EQ(installed("codex"), c.installed_after) << c.what;
    EXPECT_EQ(runs(counter), c.runs_after) << c.what;
    // Asking a second time after the change shows that the new answer took the old one's place.
    // Otherwise the counter would go up again.
    EXPECT_EQ(installed("codex"), c.installed_after) << c.what << ": kept again";
    EXPECT_EQ(runs(counter), c.runs_after) << c.what;
    EXPECT_EQ(runs("claude"), 1) << c.what << ": only the changed client is probed";
  }
}

// A run that did not exit with 0 says nothing lasting: it is probed again next time.
TEST_F(ProbeCacheTest, FailedRunsAreNotKept) {
  const char* bodies[] = {"exit 1", "kill -9 $$"};
  for (const char* body : bodies) {
    fs::remove(home() / "runs-codex");
    // The version is printed before the failure, so readable output alone must not make the client
    // count as installed or its answer worth keeping.
    counted("codex", "1.0.0", std::string("\n") + body);
    EXPECT_FALSE(installed("codex")) << body;
    EXPECT_FALSE(installed("codex")) << body;
    EXPECT_EQ(runs("codex"), 2) << body;
  }
}

// Files whose answer is not theirs to key: one file started under two names (Volta's shim),
// and a version manager's shims folder (asdf's, nodenv's), which pick a version per folder.
TEST_F(ProbeCacheTest, VersionManagerShimsAreProbedEveryTime) {
  counted_at(home() / "volta" / "volta-shim", "shim");
  fs::create_symlink(home() / "volta" / "volta-shim", bin() / "codex");
  fs::create_symlink(home() / "volta" / "volta-shim", bin() / "claude");
  installed("codex");
  installed("codex");
  // Two rounds, each probing both codex and claude through the one file, make 4 runs. A single run
  // would mean that one name's answer had been used for the other.
  EXPECT_EQ(runs("shim"), 4);

  const fs::path shims = home() / ".asdf" / "shims";
  counted_at(shims / "opencode", "opencode");
  // opencode is not in bin(), so the search goes on to the shims folder and finds it there.
  testing::ScopedEnv path("PATH", path_string(bin()) + ":" + path_string(shims));
  EXPECT_TRUE(installed("opencode"));
  EXPECT_TRUE(installed("opencode"));
  EXPECT_EQ(runs("opencode"), 2);
}

TEST_F(ProbeCacheTest, ExtensionListIsKeptWithTheExtensionsFolder) {
  counted("code", "kilocode.kilo-code");
  EXPECT_TRUE(installed("kilo"));
  EXPECT_TRUE(installed("kilo"));
  // One round runs code once even though several clients ask for their extension, so two rounds
  // make 2.
  EXPECT_EQ(runs("code"), 2) << "no extensions folder: portable or custom, never kept";

  const fs::path extensions = home() / ".vscode" / "extensions";
  fs::create_directories(extensions);
  EXPECT_TRUE(installed("kilo"));
  EXPECT_TRUE(installed("kilo"));
  // The first question after the folder appears runs code and keeps the list, and the second uses
  // it: 2 becomes 3, not 4.
  EXPECT_EQ(runs("code"), 3);
  replace_file(extensions / "extensions.json", "[]");
  EXPECT_TRUE(installed("kilo"));
  EXPECT_EQ(runs("code"), 4) << "an extension installed or removed";
  fs::remove(bin() / "code");
  // The kept list still names the extension, but it must not outlive its launcher. The counter
  // stays at 4 because there is nothing left to run.
  EXPECT_FALSE(installed("kilo")) << "no launcher: no extensions, at once";
  EXPECT_EQ(runs("code"), 4);
}

// The cache is a speed-up only: whatever stands at its name reads as empty and is replaced.
TEST_F(ProbeCacheTest, UnreadableCacheIsReplaced) {
  counted("codex");
  EXPECT_TRUE(installed("codex"));
  // Saved to compare byte for byte later, so the cache must hold nothing that differs between two
  // identical probes, such as a time.
  const std::string good = testing::read_file(probe_cache_path());
  // The entries stay correct and just the version changes, so this row fails if the version is not
  // looked at.
  auto old_version = nlohmann::json::parse(good);
  old_version["version"] = "0.0.1";
  struct Case {
    const char* what;
    // The row with the key 7 carries the current version on purpose, so that reading gets as far
    // as the wrong type. The FIFO has no writer, and a plain open for reading would wait on it
    // without end. It needs the old file gone first, since mkfifo fails on a name that exists.
    std::function<void()> spoil;
  } cases[] = {
      {"not JSON", [&] { write_file(probe_cache_path(), "{ nope"); }},
      {"another version", [&] { write_file(probe_cache_path(), old_version.dump(2)); }},
      {"a key of the wrong type", [&] { write_file(probe_cache_path(), R"({"version":")" + std::string(kVersion) + R"(","probes":{"codex":{"key":7,"answer":["1"]}}})"); }},
      {"a FIFO", [&] {
         fs::remove(probe_cache_path());
         ASSERT_EQ(::mkfifo(probe_cache_path().c_str(), 0600), 0);
       }},
  };
  int expected_runs = 1;
  for (const auto& c : cases) {
    c.spoil();
    EXPECT_TRUE(installed("codex")) << c.what;
    // Each spoiled cache costs exactly one further run, so the expected count climbs from 2 to 5
    // over the four rows.
    EXPECT_EQ(runs("codex"), ++expected_runs) << c.what;
    EXPECT_EQ(testing::read_file(probe_cache_path()), good) << c.what;
    EXPECT_TRUE(installed("codex")) << c.what;
    EXPECT_EQ(runs("codex"), expected_runs) << c.what << ": kept again";
  }
}

TEST_F(ProbeCacheTest, CommandLineFreshAndArgumentType) {
  counted("codex");
  // The second command must find the answer that the first one left in the cache file, so two
  // commands make one run.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(testing::run_cli({"status", "--json"}).exit_code, 0);
  EXPECT_EQ(runs("codex"), 1);
  EXPECT_EQ(testing::run_cli({"status", "--fresh"}).exit_code, 0);
  EXPECT_EQ(runs("codex"), 2);
  // null counts as not asking for fresh, so the kept answer is used and the count stays at 2.
  EXPECT_EQ(testing::run_cli({"invoke", "connector_tools_status", R"({"fresh":null})"}).exit_code, 0);
  EXPECT_EQ(runs("codex"), 2);
  // A string is refused instead of being taken as true, with exit code 1 and the expected type
  // named on stderr.
  auto wrong = testing::run_cli({"invoke", "connector_tools_status", R"({"fresh":"yes"})"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "Command connector_tools_status takes the argument fresh as a boolean or null\n");
}

#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
