/*
 * Builds the throwaway world a test runs in: set-up points the home variable at a new temporary
 * folder, unsets variables that would lead client files elsewhere and blocks the session bus, and
 * tear-down undoes this in reverse. The keyring fixture lifts the bus block again, but only when
 * the run is flagged as having a private keyring. The free functions read, write and list files
 * and start the command-line program.
 */
#include "support/test_home.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "store/data_files.hpp"
#include "store/preferences.hpp"

namespace korvel::testing {

void TempHomeTest::SetUp() {
  home_ = make_temp_folder("korvel-test-");
  // A failed make_temp_folder gives an empty path, which must not become the home folder.
  ASSERT_FALSE(home_.empty());
  home_env_.emplace(kHomeVariable, path_string(home_));
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "QWEN_HOME", "PI_CODING_AGENT_DIR", "KORVEL_API_KEY"}) {
    cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  no_session_bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus");
  // Windows has no session bus to take away: the test prefix's Credential Manager is there for
  // every test, so each starts without a saved key whatever ran before it.
  if (private_keyring_available()) forget_api_key();
}

void TempHomeTest::TearDown() {
  no_session_bus_.reset();
  cleared_.clear();
  home_env_.reset();
  std::error_code ec;
  // A test may have taken away its own rights to the folder, which would stop remove_all.
  fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(home_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> list_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(path_string(entry.path().filename()));
  }
  // Directory order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

bool private_keyring_available() {
  const char* flag = std::getenv("KORVEL_TEST_PRIVATE_KEYRING");
  return flag && std::string(flag) == "1";
}

ProcessResult run_cli(const std::vector<std::string>& args, const std::string& input,
                      const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> argv{KORVEL_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input, env);
}

void KeyringTest::SetUp() {
  if (!private_keyring_available()) GTEST_SKIP() << "no private keyring (run scripts/test)";
  TempHomeTest::SetUp();
  // The base set-up has just hidden the bus; it must be back before forget_api_key can reach the
  // keyring.
  no_session_bus_.reset();
  forget_api_key();
}

void KeyringTest::TearDown() {
  // GoogleTest calls TearDown after a skip too, and then the base set-up never ran.
  if (!private_keyring_available()) return;
  forget_api_key();
  TempHomeTest::TearDown();
}

}  // namespace korvel::testing
