#pragma once
// Every test gets its own temporary HOME; the real home folder is never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"

// Checks permission bits where the OS has them; a message may follow with <<.
#define EXPECT_MODE(path, mode)                                                   \
  if (auto mode_ = ::korvel::testing::file_mode(path); !mode_) {                  \
  } else                                                                          \
    EXPECT_EQ(*mode_, static_cast<unsigned>(mode)) << (path)

namespace korvel {
namespace fs = std::filesystem;
}  // namespace korvel

namespace korvel::testing {

// The variable that names the home folder: HOME on POSIX, USERPROFILE on Windows.
extern const char* const kHomeVariable;

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path home() const { return home_; }
  fs::path data_dir() const { return home_ / ".tolvarine"; }

 private:
  fs::path home_;
  std::optional<ScopedEnv> home_env_;
  // Variables that move client files elsewhere start unset; tests set them where they matter.
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;

 protected:
  // The one Secret Service entry belongs to the Keyring* tests, which run one at a time; every
  // other test (and the programs it starts) finds no session bus, so none of them can change the
  // entry under a Keyring* test running beside it.
  std::optional<ScopedEnv> no_session_bus_;
};

// A new empty folder under the temporary folder; empty when it could not be made.
fs::path make_temp_folder(const std::string& prefix);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
// Permission bits where the OS has them (0 for a missing file); nullopt on Windows, where a
// file keeps the access list of its folder.
std::optional<unsigned> file_mode(const fs::path& path);
std::vector<std::string> list_names(const fs::path& dir);

// True when the tests run against a private Secret Service (scripts/test sets it up).
bool private_keyring_available();

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with extra environment (a nullopt value unsets the variable).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::map<std::string, std::optional<std::string>>& env = {});

// Runs the command-line program, which the build puts next to the tests.
ProcessResult run_cli(const std::vector<std::string>& args, const std::string& input = {},
                      const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace korvel::testing

namespace korvel::testing {

// Runs against the private Secret Service that scripts/test starts; the one entry starts and
// ends empty. Suites named Keyring* run one at a time.
class KeyringTest : public TempHomeTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace korvel::testing
