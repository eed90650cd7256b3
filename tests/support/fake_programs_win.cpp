/*
 * Writes fake programs as .cmd scripts, adding the extension where needed, and checks for a
 * process's end without waiting.
 */
#include <windows.h>

#include "support/fake_programs.hpp"

namespace korvel::testing {

fs::path FakeProgramsTest::add_program_at(const fs::path& path, const std::string& body) const {
  fs::path script = path;
  if (script.extension() != ".cmd") script += ".cmd";
  write_file(script, "@echo off\r\n" + body + "\r\n");
  return script;
}

bool process_ended(long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // A process that cannot be opened counts as ended.
  if (!process) return true;
  bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

}  // namespace korvel::testing
