// Dry runs, history, diff and restore --to through the commands people type.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "clients/claude.hpp"
#include "clients/codex/codex_paths.hpp"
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
using Env = std::map<std::string, std::optional<std::string>>;
using Args = std::vector<std::string>;

constexpr const char* kDryRunKey = "kvl-dry-run-key-0123456789";
constexpr const char* kMaskedKey = "kvl-\xE2\x80\xA6" "6789";

// No Secret Service: a saved key can only come from the legacy file. Local time is two hours
// ahead of UTC, so a time shown as UTC is caught.
Env env_with(std::optional<std::string> key) {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
          {"KORVEL_API_KEY", std::move(key)},
          {"TZ", "XST-2"}};
}

// "2025-03-14T09:30:05Z" as the program shows it in that zone: "2025-03-14 11:30:05".
std::string local_time(const json& utc) {
  int y = 0;
  unsigned mo = 0, d = 0;
  int h = 0, mi = 0, sec = 0;
  EXPECT_EQ(std::sscanf(utc.get<std::string>().c_str(), "%d-%u-%uT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &sec), 6);
  using namespace std::chrono;
  const sys_seconds when = sys_days(year_month_day{year(y), month(mo), day(d)}) + hours(h + 2) +
                           minutes(mi) + seconds(sec);
  const auto date = floor<days>(when);
  const year_month_day ymd{date};
  const hh_mm_ss time{when - date};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Every file and folder under `root` with its bytes.
std::map<std::string, std::string> dry_run_snapshot(const fs::path& root, const fs::path& skip = {}) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files[path_string(it->path())] = read_file(it->path());
    } else {
      files[path_string(it->path()) + "/"] = "";
    }
  }
  return files;
}

// A dry run's text split by file: each header's path and the diff printed under it.
std::map<std::string, std::string> diffs_by_path(const std::string& out) {
  std::map<std::string, std::string> diffs;
  std::string* current = nullptr;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(at, end - at);
    at = end;
    if (std::string_view(" +-@\\").find(line[0]) != std::string_view::npos) {
      if (current) *current += line;
      continue;
    }
    std::string path = line.substr(line.starts_with("no change ") ? 10 : line.find(' ') + 1);
    path = path.substr(0, path.find(" ("));
    if (path.ends_with('\n')) path.pop_back();
    current = &diffs[path];
  }
  return diffs;
}

// What a preview diffs: the model cache pretty-printed, then secrets masked.
std::optional<std::string> dry_run_shown(const std::optional<std::string>& bytes, const fs::path& path) {
  if (!bytes || path.filename() != "models_cache.json") return bytes;
  return parse_strict_json(*bytes)->dump(2) + "\n";
}

class DryRunCliTest : public testing::TempHomeTest {
 protected:
  testing::ProcessResult run(const Args& args, std::optional<std::string> key = kDryRunKey) {
    auto r = run_cli(args, "", env_with(std::move(key)));
    EXPECT_EQ(r.out.find(kDryRunKey), std::string::npos) << "the key was shown";
    EXPECT_EQ(r.err.find(kDryRunKey), std::string::npos) << "the key was shown";
    return r;
  }
  testing::ProcessResult run_ok(const Args& args) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << r.err;
    return r;
  }
  // Runs a dry run and checks that it changed no byte under the home folder.
  testing::ProcessResult dry_run(const Args& args, std::optional<std::string> key = kDryRunKey) {
    const auto before = dry_run_snapshot(home());
    auto r = run(args, std::move(key));
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(dry_run_snapshot(home()), before) << ::testing::PrintToString(args) << " wrote something";
    return r;
  }
  void clear_home() {
    for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
  }
};

TEST_F(DryRunCliTest, WritesNothingWithoutADataFolderOrWithALegacyKeyFile) {
  const Args dry_runs[] = {
      {"connect", "claude", "--dry-run"},
      {"connect", "codex", "--dry-run"},
      {"codex", "connect", "--dry-run", "--model", "gpt-5-5"},
      {"connect", "Roo Code", "--dry-run", "--json"},
      {"restore", "claude", "--dry-run"},
      {"restore", "codex", "--dry-run", "--keep-changes"},
      {"codex", "disconnect", "--dry-run", "--json"},
  };
  struct Setup {
    const char* name;
    std::optional<std::string> key_variable;
    std::optional<std::string> legacy_key_file;
  } setups[] = {
      {"no data folder", kDryRunKey, std::nullopt},
      {"legacy key file", std::nullopt, std::string(kDryRunKey) + "\n"},
  };
  for (const auto& setup : setups) {
    SCOPED_TRACE(setup.name);
    clear_home();
    write_file(claude_settings_path(), "{\"theme\": \"dark\"}\n");
    write_file(codex_config_path(), "# mine\nmodel = \"o3\"\n");
    write_file(vscode_settings_path(), "{\"editor.tabSize\": 2}\n");
    if (setup.legacy_key_file) write_file(data_dir() / "api-key.txt", *setup.legacy_key_file);
    for (const auto& args : dry_runs) dry_run(args, setup.key_variable);
    EXPECT_EQ(fs::exists(data_dir()), setup.legacy_key_file.has_value());

    // The key, wherever it came from, is in the diff only masked.
    auto claude = dry_run({"connect", "claude", "--dry-run"}, setup.key_variable);
    const std::string settings = path_string(claude_settings_path());
    EXPECT_TRUE(claude.out.starts_with("modify " + settings + " (18 -> ")) << claude.out;
    EXPECT_NE(claude.out.find("--- " + settings + "\n+++ " + settings + "\n@@ "), std::string::npos);
    EXPECT_NE(claude.out.find(kMaskedKey), std::string::npos) << claude.out;
  }
}

// What the dry run prints is what the command then writes, file by file.
TEST_F(DryRunCliTest, ShowsExactlyWhatTheCommandThenDoes) {
  auto add_member = [](const fs::path& path) {
    const std::string text = read_file(path);
    write_file(path, "{\"mine\": 1," + text.substr(1));
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    Args act;  // run again with --dry-run first
    fs::path file;
    std::vector<std::string> kept;  // texts `file` holds afterwards
    std::vector<std::string> gone;  // texts it no longer holds
  };
  const Case cases[] = {
      {"connect", [] {}, {"connect", "claude", "--model", "gpt-5-5"}, claude_settings_path(),
       {"\"theme\"", "gpt-5-5"}, {}},
      // A plain restore no longer drops a later edit unasked: the edit goes only when told to.
      {"restore --discard-changes drops a later edit",
       [&] { run_ok({"connect", "claude"}); add_member(claude_settings_path()); },
       {"restore", "claude", "--discard-changes"}, claude_settings_path(), {"\"theme\""}, {"mine", "ANTHROPIC"}},
      {"restore --keep-changes",
       [&] { run_ok({"connect", "claude"}); add_member(claude_settings_path()); },
       {"restore", "claude", "--keep-changes"}, claude_settings_path(), {"\"theme\"", "mine"},
       {"ANTHROPIC"}},
      // VS Code's settings.json is shared: a plain restore keeps what others added there.
      {"restore, shared file", [&] { run_ok({"connect", "roo"}); add_member(vscode_settings_path()); },
       {"restore", "roo"}, vscode_settings_path(), {"editor.tabSize", "mine"}, {"roo-cline"}},
      {"restore --to", [&] { run_ok({"connect", "claude"}); }, {"restore", "claude", "--to", "first"},
       claude_settings_path(), {"\"theme\""}, {"ANTHROPIC"}},
      {"codex connect", [] {}, {"codex", "connect", "--model", "gpt-5-5"}, codex_config_path(),
       {"# mine", "gpt-5-5"}, {}},
      {"codex disconnect --keep-changes",
       [&] {
         run_ok({"connect", "codex"});
         write_file(codex_config_path(), read_file(codex_config_path()) + "# later\n");
       },
       {"codex", "disconnect", "--keep-changes"}, codex_config_path(), {"# mine", "# later"},
       {"gpt-5", "claude-sonnet-5"}},
      {"restore codex --discard-changes drops a later edit",
       [&] {
         run_ok({"connect", "codex"});
         write_file(codex_config_path(), read_file(codex_config_path()) + "# later\n");
       },
       {"restore", "codex", "--discard-changes"}, codex_config_path(), {"# mine"}, {"# later"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_home();
    write_file(claude_settings_path(), "{\"theme\": \"dark\"}\n");
    write_file(codex_config_path(), "# mine\nmodel = \"o3\"\n");
    write_file(vscode_settings_path(), "{\"editor.tabSize\": 2}\n");
    c.setup();

    Args with_dry_run = c.act;
    with_dry_run.push_back("--dry-run");
    const auto diffs = diffs_by_path(dry_run(with_dry_run).out);
    const auto before = dry_run_snapshot(home(), data_dir());
    run_ok(c.act);
    const auto after = dry_run_snapshot(home(), data_dir());

    // Each file the command changed is in the dry run, and its diff turns the old bytes into
    // the new ones (both masked as the dry run shows them).
    std::map<std::string, std::string> all = before;
    all.insert(after.begin(), after.end());
    for (const auto& [path, ignored] : all) {
      auto old_bytes = before.contains(path) ? std::optional(before.at(path)) : std::nullopt;
      auto new_bytes = after.contains(path) ? std::optional(after.at(path)) : std::nullopt;
      if (old_bytes == new_bytes || path.ends_with('/')) continue;
      SCOPED_TRACE(path);
      ASSERT_TRUE(diffs.contains(path)) << "missing from the dry run";
      auto masked = mask_pair(dry_run_shown(old_bytes, path).value_or(""), dry_run_shown(new_bytes, path).value_or(""),
                              path.ends_with(".toml") ? TextSyntax::Toml : TextSyntax::Json,
                              MaskRules{.known_secrets = {kDryRunKey}});
      EXPECT_EQ(testing::apply_unified_diff(old_bytes ? std::optional(masked.before) : std::nullopt,
                                            diffs.at(path)),
                new_bytes ? std::optional(masked.after) : std::nullopt);
    }
    const std::string result = read_file(c.file);
    for (const auto& text : c.kept) EXPECT_NE(result.find(text), std::string::npos) << text << result;
    for (const auto& text : c.gone) EXPECT_EQ(result.find(text), std::string::npos) << text << result;
  }
}

TEST_F(DryRunCliTest, HistoryDiffAndRestoreToAVersion) {
  const fs::path settings = claude_settings_path();
  EXPECT_EQ(run_ok({"history", "claude"}).out, "Nothing kept for Claude Code\n");
  EXPECT_EQ(run_ok({"history", "cline"}).out, "Nothing kept for Cline\n");

  run_ok({"connect", "claude", "--model", "gpt-5-5"});
  run_ok({"connect", "claude", "--model", "gpt-5-4"});
  auto versions = json::parse(run_ok({"history", "claude", "--json"}).out);
  ASSERT_GE(versions.size(), 2u) << versions.dump();
  EXPECT_EQ(versions.back()["version"], "first");
  EXPECT_EQ(versions.back()["files"][0]["exists"], false);
  // The newest copy: the file as the second connect found it.
  const std::string newest = versions[0]["version"];
  EXPECT_EQ(versions[0]["action"], "configure");
  EXPECT_NE(read_file(versions[0]["files"][0]["kept_as"].get<std::string>()).find("gpt-5-5"),
            std::string::npos);

  // One line per version: when, what, the files, the id to restore.
  const std::string listed = run_ok({"history", "claude"}).out;
  EXPECT_NE(listed.find("  Connected  " + path_string(settings) + "  (version " + newest + ")\n"),
            std::string::npos)
      << listed;
  EXPECT_TRUE(listed.ends_with("  Copy kept  " + path_string(settings) + " (did not exist)  (version first)\n"))
      << listed;
  // Each line starts with the version's local time; versions in the same second as the one above
  // are numbered down the list.
  auto label = [&](std::size_t i) {
    const std::string when = local_time(versions[i]["time"]);
    std::size_t above = 0;
    while (above < i && local_time(versions[i - above - 1]["time"]) == when) ++above;
    return above == 0 ? when : when + " (" + std::to_string(above + 1) + ")";
  };
  std::istringstream lines(listed);
  std::string line;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << listed;
    EXPECT_TRUE(line.starts_with(label(i) + "  ")) << line;
    EXPECT_TRUE(line.ends_with("  (version " + versions[i]["version"].get<std::string>() + ")")) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << listed;

  // diff: from the first state (no file) to now, shown like a dry run.
  auto diff = run_ok({"diff", "claude"});
  EXPECT_TRUE(diff.out.starts_with("create " + path_string(settings) + " (")) << diff.out;
  EXPECT_NE(diff.out.find("--- /dev/null\n+++ " + path_string(settings) + "\n"), std::string::npos);
  EXPECT_NE(diff.out.find("gpt-5-4"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(kMaskedKey), std::string::npos) << diff.out;
  auto from_newest = run_ok({"diff", "claude", newest});
  EXPECT_NE(from_newest.out.find("\n-  \"model\": \"gpt-5-5\"\n+  \"model\": \"gpt-5-4\"\n"), std::string::npos)
      << from_newest.out;
  auto unknown = run({"diff", "claude", "nosuch"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "No version nosuch of claude. Run 'korvel-connector-cli history claude' to see them.\n");

  dry_run({"restore", "claude", "--to", newest, "--dry-run"});
  auto restored = run_ok({"restore", "claude", "--to", newest});
  EXPECT_TRUE(restored.out.starts_with("Version of " + label(0) +
                                       " restored\nConfiguration file: " + path_string(settings) + "\n"))
      << restored.out;
  EXPECT_NE(read_file(settings).find("gpt-5-5"), std::string::npos);
  auto again = json::parse(run_ok({"history", "claude", "--json"}).out);
  EXPECT_EQ(again.size(), versions.size() + 1) << again.dump();
  EXPECT_EQ(again[0]["action"], "restore_version");
  EXPECT_EQ(run({"restore", "claude", "--to", "nosuch"}).err,
            "No version nosuch of claude. Run 'korvel-connector-cli history claude' to see them.\n");
}

// Each version on a line of its own: its local time, what happened, its files, its id. The
// copies and the activity lines are written here, so every time and action is known.
TEST_F(DryRunCliTest, HistorySaysWhenAndWhatForEachVersion) {
  const fs::path kept = data_dir() / "tool-backups" / "claude";
  const std::string settings = path_string(claude_settings_path());
  write_file(claude_settings_path(), "{\"now\": 1}\n");
  struct Entry {
    std::string stamp;
    std::string time;              // UTC, as the activity line has it; empty: no line names the copy
    std::string action;
    std::optional<std::string> bytes;  // nullopt: the file did not exist then
    std::string listed;            // its line, "P" standing for the file's path
  } entries[] = {  // oldest first
      {"1741944601", "2025-03-14T09:30:05Z", "configure", std::nullopt,
       "2025-03-14 11:30:05 (3)  Connected  P (did not exist)  (version 1741944601)"},
      {"1741944602", "2025-03-14T09:30:05Z", "codex_connect", "{}\n",
       "2025-03-14 11:30:05 (2)  Connected  P  (version 1741944602)"},
      {"1741944603", "2025-03-14T09:30:05Z", "restore", "{}\n",
       "2025-03-14 11:30:05  Restored  P  (version 1741944603)"},
      // Two hours ahead of UTC, the next day already.
      {"1741944604", "2025-03-14T22:59:59Z", "codex_disconnect", "{}\n",
       "2025-03-15 00:59:59  Restored  P  (version 1741944604)"},
      {"1741944605", "2025-03-15T08:00:00Z", "restore_keep", "{}\n",
       "2025-03-15 10:00:00  Korvel's settings removed  P  (version 1741944605)"},
      {"1741944606", "2025-03-15T09:00:00Z", "restore_version", "{}\n",
       "2025-03-15 11:00:00  Version restored  P  (version 1741944606)"},
      {"1741944607", "2025-03-15T10:00:00Z", "watchdog_repair", "{\"now\": 1}\n",
       "2025-03-15 12:00:00  Repaired by the watchdog  P (same as now)  (version 1741944607)"},
      // A copy no activity line names: its time from its name, nothing known of why.
      {"1742036400", "", "", "{}\n", "2025-03-15 13:00:00  Copy kept  P  (version 1742036400)"},
  };
  std::string activity, expected;
  for (const auto& e : entries) {
    const fs::path copy = kept / ("settings.backup-" + e.stamp + (e.bytes ? ".json" : ".missing"));
    write_file(copy, e.bytes.value_or(""));
    if (!e.time.empty()) {
      activity += json{{"time", e.time}, {"action", e.action}, {"tool", "claude"}, {"model", nullptr},
                       {"files", {{{"path", settings}, {"kept_as", path_string(copy)}}}}}
                      .dump() +
                  "\n";
    }
    std::string line = e.listed;
    line.replace(line.find("  P") + 2, 1, settings);
    expected = line + "\n" + expected;
  }
  write_file(data_dir() / "activity.jsonl", activity);
  EXPECT_EQ(run_ok({"history", "claude"}).out, expected);

  // Restoring one says which by its time, as history lists it.
  auto restored = run_ok({"restore", "claude", "--to", "1741944602"});
  EXPECT_TRUE(restored.out.starts_with("Version of 2025-03-14 11:30:05 (2) restored\n")) << restored.out;
  EXPECT_EQ(read_file(claude_settings_path()), "{}\n");
}

// With no key given, the copies of what connect wrote still name the key: previews mask it
// wherever it stands, and error texts never quote it.
TEST_F(DryRunCliTest, NoKeyInPreviewsOrErrorTextsWithoutAKeyGiven) {
  const std::string plain = "plainwrittenkey";  // nothing in its look says "key"
  ASSERT_EQ(run({"connect", "claude"}, plain).exit_code, 0);
  run_ok({"connect", "claude"});
  write_file(claude_settings_path(), std::string(R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-korvel: )") + kDryRunKey +
                                         R"("}, "apiUrl": "https://h/v1?key=)" + plain + "\"}\n");
  for (const Args& args : {Args{"diff", "claude"}, Args{"restore", "claude", "--dry-run"},
                           Args{"restore", "claude", "--to", "first", "--dry-run"},
                           Args{"restore", "--all", "--dry-run", "--json"}}) {
    auto r = dry_run(args, std::nullopt);
    EXPECT_NE(r.out.find(kMaskedKey), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(plain), std::string::npos) << r.out;
  }

  const std::string hidden = "(not shown: it may be a key)";
  const std::string help = "Run 'korvel-connector-cli --help' for more.\n";
  const std::string see = ". Run 'korvel-connector-cli history claude' to see them.\n";
  struct Case {
    Args args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"restore", "claude", "--to", "\x1b[31m", "--dry-run"}, 1, "No version " + hidden + " of claude" + see},
      {{"restore", "claude", "--to", plain}, 1, "No version " + hidden + " of claude" + see},
      {{"diff", "claude", plain}, 1, "No version " + hidden + " of claude" + see},
      {{"diff", "claude", "nosuch"}, 1, "No version nosuch of claude" + see},
      {{"history", plain}, 2, "korvel-connector-cli: Unknown client: " + hidden + "\n" + help},
      {{plain}, 2, "korvel-connector-cli: unknown command " + hidden + "\n" + help},
      {{"invoke", plain}, 2, "korvel-connector-cli: unknown command of invoke " + hidden + "\n" + help},
      {{"invoke", "connector_history", json{{"tool", plain}}.dump()}, 1, "Unsupported tool: " + hidden + "\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, std::nullopt);
    EXPECT_EQ(r.exit_code, c.exit_code) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
}

TEST_F(DryRunCliTest, JsonIsTheBackendsResultOnOneLine) {
  write_file(claude_settings_path(), "{\"theme\": \"dark\"}\n");
  run_ok({"connect", "claude"});
  struct Case {
    Args args;
    std::vector<std::string> members;
  } cases[] = {
      {{"connect", "claude", "--dry-run", "--json"}, {"action", "tool", "files"}},
      {{"codex", "connect", "--dry-run", "--json"}, {"action", "tool", "files"}},
      {{"restore", "claude", "--dry-run", "--json"}, {"action", "tool", "files", "keep_files", "unreadable"}},
      {{"restore", "codex", "--dry-run", "--json"}, {"action", "tool", "files", "keep_files", "unreadable"}},
      {{"restore", "claude", "--to", "first", "--dry-run", "--json"}, {"action", "tool", "files"}},
      {{"diff", "claude", "--json"}, {"action", "tool", "files"}},
      {{"history", "claude", "--json"}, {"version", "time", "action", "files"}},
      {{"restore", "claude", "--to", "first", "--json"}, {"ok", "tool", "detail", "config_path"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run_ok(c.args);
    ASSERT_TRUE(r.out.ends_with("\n"));
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    json parsed = json::parse(r.out);
    const json& object = parsed.is_array() ? parsed.at(0) : parsed;
    for (const auto& member : c.members) EXPECT_TRUE(object.contains(member)) << member << r.out;
  }
}

}  // namespace
}  // namespace korvel
