/*
 * Points PATH at the test's own bin folder, which needs the home first, and drops that override
 * before the home is torn down.
 */
#include "support/fake_programs.hpp"

#include "base/text.hpp"

namespace korvel::testing {

void FakeProgramsTest::SetUp() {
  TempHomeTest::SetUp();
  fs::create_directories(bin());
  path_.emplace("PATH", path_string(bin()));
}

void FakeProgramsTest::TearDown() {
  path_.reset();
  TempHomeTest::TearDown();
}

fs::path FakeProgramsTest::add_program(const std::string& name, const std::string& body) const {
  return add_program_at(bin() / name, body);
}

}  // namespace korvel::testing
