#include <signal.h>

#include <fstream>

#include "support/fake_programs.hpp"

namespace korvel::testing {

// A new file renamed over the old one, as installers do: a rewrite in place within the clock's
// tick could keep the size, time and inode that tell a changed program.
fs::path FakeProgramsTest::add_program_at(const fs::path& path, const std::string& body) const {
  const fs::path next = path.parent_path() / (".new-" + path.filename().string());
  write_file(next, "#!/bin/sh\n" + body + "\n");
  fs::permissions(next, fs::perms(0755));
  fs::rename(next, path);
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
