// Hostile things where the connector expects a client's file: every command that reads them
// answers at once with a clear error (or its documented result), and a command that fails
// leaves every file as it was.
// POSIX only: FIFOs, devices and symbolic links, with timeout(1) as the guard.
#if KORVEL_POSIX_TESTS
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "clients/claude.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/kilo.hpp"
#include "clients/registry.hpp"
#include "clients/vscode.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::write_file;

enum class Kind { Fifo, DeviceLink, Folder, DanglingLink, NotUtf8, ByteOrderMark, DeepNesting, Empty, Huge };

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Fifo: return "FIFO";
    case Kind::DeviceLink: return "link to /dev/zero";
    case Kind::Folder: return "folder";
    case Kind::DanglingLink: return "dangling link";
    case Kind::NotUtf8: return "not UTF-8";
    case Kind::ByteOrderMark: return "byte order mark";
    case Kind::DeepNesting: return "deep nesting";
    case Kind::Empty: return "0 bytes";
    case Kind::Huge: return "over 64 MiB";
  }
  return "?";
}

void make(Kind kind, const fs::path& path, bool toml) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Kind::DeviceLink: fs::create_symlink("/dev/zero", path); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::DanglingLink: fs::create_symlink(path.parent_path() / "not-yet-there", path); break;
    case Kind::NotUtf8: write_file(path, "{\"a\": \"\xFF\"}"); break;
    case Kind::ByteOrderMark: write_file(path, toml ? "\xEF\xBB\xBFuser = 1\n" : "\xEF\xBB\xBF{}"); break;
    case Kind::DeepNesting:
      write_file(path, toml ? "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n"
                            : std::string(100000, '[') + std::string(100000, ']'));
      break;
    case Kind::Empty: write_file(path, ""); break;
    case Kind::Huge: {
      std::ofstream out(path, std::ios::binary);
      out << "{\"a\": \"";
      out << std::string((64u << 20) + 16, 'x');
      out << "\"}";
      break;
    }
  }
}

// Every entry under the home folder but those under `skip`: type, link target or content.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip = {}) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto& path = it->path();
    if (!skip.empty() && path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    auto status = fs::symlink_status(path);
    std::string key = fs::relative(path, root).string();
    if (fs::is_symlink(status)) {
      out[key] = "link " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(status)) {
      out[key] = "file " + read_file(path);
    } else {
      out[key] = fs::is_directory(status) ? "folder" : "other";
    }
  }
  return out;
}

enum class Expect { Fails, Succeeds, Either };

class HostileFilesTest : public testing::TempHomeTest {};

TEST_F(HostileFilesTest, ClearErrorOrDocumentedResultAndNothingChangedOnFailure) {
  struct Target {
    const char* what;
    fs::path path;
    std::vector<std::string> command;
    bool toml;
    // The folder of a file written before the one under test, as the client's own order has
    // it: left out of the comparison.
    fs::path written_first;
    // Which kinds the command must refuse; the others succeed (dangling links are written
    // through, an empty file reads as nothing).
    std::map<Kind, Expect> except;
  };
  const std::string key = R"("apiKey":"kvl-hostile","model":"m")";
  const std::vector<Target> targets = {
      {"Claude Code settings", claude_settings_path(),
       {"invoke", "connector_configure_tool", R"({"tool":"claude",)" + key + "}"}, false, {}, {}},
      {"kilo.jsonc", kilo_config_path(),
       {"invoke", "connector_configure_tool", R"({"tool":"kilo",)" + key + "}"}, false, {}, {}},
      {"VS Code settings", vscode_settings_path(),
       {"invoke", "connector_configure_tool", R"({"tool":"roo",)" + key + "}"}, false,
       // Roo Code's import file goes first; a configure that then stops can be restored.
       // Edited in its own text, a byte order mark is kept.
       home() / ".roo-code", {{Kind::ByteOrderMark, Expect::Succeeds}}},
      {"opencode.json", find_client("opencode")->files[0].path(),
       {"invoke", "connector_configure_tool", R"({"tool":"opencode",)" + key + "}"}, false, {},
       {{Kind::ByteOrderMark, Expect::Succeeds}}},
      // A connect only takes an older connect's key out of auth.json: one that does not parse
      // holds nothing OpenCode could read either, and stays.
      {"OpenCode auth.json", find_client("opencode")->files[1].path(),
       {"invoke", "connector_configure_tool", R"({"tool":"opencode",)" + key + "}"}, false,
       // opencode.json goes first.
       home() / ".config",
       {{Kind::ByteOrderMark, Expect::Succeeds}, {Kind::NotUtf8, Expect::Succeeds},
        {Kind::DeepNesting, Expect::Succeeds}}},
      // The key file is the connector's own: whatever text stands there is replaced.
      {"OpenCode key file", find_client("opencode")->files[2].path(),
       {"invoke", "connector_configure_tool", R"({"tool":"opencode",)" + key + "}"}, false, {},
       {{Kind::ByteOrderMark, Expect::Succeeds}, {Kind::NotUtf8, Expect::Succeeds},
        {Kind::DeepNesting, Expect::Succeeds}}},
      {"Qwen Code settings", find_client("qwen")->files[0].path(),
       {"invoke", "connector_configure_tool", R"({"tool":"qwen",)" + key + "}"}, false, {},
       {{Kind::ByteOrderMark, Expect::Succeeds}}},
      {"pi models.json", find_client("pi")->files[0].path(),
       {"invoke", "connector_configure_tool", R"({"tool":"pi",)" + key + "}"}, false, {},
       {{Kind::ByteOrderMark, Expect::Succeeds}}},
      {"config.toml", codex_config_path(), {"invoke", "codex_connect", "{" + key + "}"}, true, {},
       // The merge is refused or written as the TOML check decides; either way, no hang.
       {{Kind::ByteOrderMark, Expect::Either}, {Kind::DeepNesting, Expect::Either}}},
  };
  const Kind kinds[] = {Kind::Fifo,          Kind::DeviceLink,  Kind::Folder,
                        Kind::DanglingLink,  Kind::NotUtf8,     Kind::ByteOrderMark,
                        Kind::DeepNesting,   Kind::Empty,       Kind::Huge};
  for (const auto& target : targets) {
    for (Kind kind : kinds) {
      SCOPED_TRACE(std::string(target.what) + ", " + name_of(kind));
      fs::remove_all(home());
      fs::create_directories(home());
      make(kind, target.path, target.toml);
      Expect expect = kind == Kind::DanglingLink || kind == Kind::Empty ? Expect::Succeeds : Expect::Fails;
      if (auto it = target.except.find(kind); it != target.except.end()) expect = it->second;

      const fs::path skip = target.written_first;
      const fs::path skip_data = target.written_first.empty() ? fs::path() : home() / ".tolvarine";
      auto changed = [&](const std::map<std::string, std::string>& was) {
        auto now = snapshot(home(), skip);
        std::erase_if(now, [&](const auto& e) { return e.first.starts_with(".tolvarine") && !skip_data.empty(); });
        return now != was;
      };
      auto before = snapshot(home(), skip);
      std::erase_if(before, [&](const auto& e) { return e.first.starts_with(".tolvarine") && !skip_data.empty(); });
      std::vector<std::string> argv{"/usr/bin/timeout", "10", KORVEL_CLI_PATH};
      argv.insert(argv.end(), target.command.begin(), target.command.end());
      auto r = testing::run_process(argv, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
      ASSERT_NE(r.exit_code, 124) << "the command hung";
      if (expect != Expect::Either) {
        EXPECT_EQ(r.exit_code, expect == Expect::Fails ? 1 : 0) << r.err;
      }
      if (r.exit_code != 0) {
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find("kvl-hostile"), std::string::npos) << "no key in an error";
        EXPECT_FALSE(changed(before)) << r.err;
      }
    }
  }
}

// Codex's model cache and the connector's own files are read on the side: a hostile one is
// left as it is and never stops the command.
TEST_F(HostileFilesTest, SideFilesAreLeftAloneWithoutAHang) {
  const Kind kinds[] = {Kind::Fifo, Kind::DeviceLink, Kind::Folder, Kind::NotUtf8,
                        Kind::ByteOrderMark, Kind::DeepNesting, Kind::Huge};
  for (Kind kind : kinds) {
    SCOPED_TRACE(name_of(kind));
    fs::remove_all(home());
    fs::create_directories(home());
    make(kind, codex_models_cache_path(), false);
    make(kind, ui_language_path(), false);
    auto cache_before = fs::symlink_status(codex_models_cache_path()).type();
    std::string cache_bytes = fs::is_regular_file(fs::symlink_status(codex_models_cache_path()))
                                  ? read_file(codex_models_cache_path()) : "";
    auto connect = testing::run_process(
        {"/usr/bin/timeout", "10", KORVEL_CLI_PATH, "invoke", "codex_connect", R"({"apiKey":"kvl-k"})"},
        {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(connect.exit_code, 0) << connect.err;
    EXPECT_EQ(fs::symlink_status(codex_models_cache_path()).type(), cache_before);
    if (!cache_bytes.empty()) {
      EXPECT_TRUE(read_file(codex_models_cache_path()) == cache_bytes);
    }

    // A language file holds any text; only what is no text file at all reads as none.
    auto language = testing::run_process({"/usr/bin/timeout", "10", KORVEL_CLI_PATH, "invoke", "saved_ui_language"});
    EXPECT_EQ(language.exit_code, 0) << language.err;
    if (kind == Kind::Fifo || kind == Kind::DeviceLink || kind == Kind::Folder || kind == Kind::Huge ||
        kind == Kind::NotUtf8) {
      EXPECT_EQ(language.out, "null\n");
    }
  }
}

}  // namespace
}  // namespace korvel
#endif  // KORVEL_POSIX_TESTS
