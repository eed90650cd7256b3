#include <signal.h>

#include <fstream>

#include "support/fake_programs.hpp"

namespace korvel::testing {

fs::path FakeProgramsTest::add_program_at(const fs::path& path, const std::string& body) const {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms(0755));
  return path;
}

bool process_ended(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace korvel::testing
