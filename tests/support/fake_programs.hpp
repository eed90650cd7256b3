#pragma once
// Small fake client programs that a test writes into a PATH of its own.
#include <string>

#include "support/test_home.hpp"

namespace korvel::testing {

class FakeProgramsTest : public TempHomeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path bin() const { return home() / "bin"; }
  // Writes a script in the system's own shell: an executable /bin/sh script whose body may use
  // only absolute paths to utilities, or "<name>.cmd" on Windows.
  fs::path add_program(const std::string& name, const std::string& body) const;
  fs::path add_program_at(const fs::path& path, const std::string& body) const;

 private:
  std::optional<ScopedEnv> path_;
};

// True when the process no longer runs (gone, or a zombie waiting to be reaped).
bool process_ended(long pid);

}  // namespace korvel::testing
