#include "clients/run_command.hpp"

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

std::string stem_of(std::string_view program) {
  std::string stem(program);
  while (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  while (stem.ends_with(".cmd")) stem.resize(stem.size() - 4);
  return stem;
}

// Paths under a variable that is set; a fallback whose variable is unset is left out.
void add_under(std::vector<fs::path>& out, const char* variable, fs::path relative) {
  if (auto base = platform::env(variable)) out.push_back(utf8_path(*base) / relative);
}

}  // namespace

std::vector<fs::path> command_candidates(std::string_view program) {
  std::vector<fs::path> candidates{fs::path(program)};
  const std::string stem = stem_of(program);
  const fs::path home = platform::home_dir();
  // Where fresh installations put their launchers before PATH knows them: the Windows
  // folders first, then the per-user folders of npm and Volta on other systems.
  if (stem == "npm") {
    add_under(candidates, "APPDATA", fs::path("npm") / "npm.cmd");
    add_under(candidates, "ProgramFiles", fs::path("nodejs") / "npm.cmd");
    candidates.push_back(home / ".volta" / "bin" / "npm");
    candidates.push_back(home / ".npm-global" / "bin" / "npm");
  } else if (stem == "codex") {
    add_under(candidates, "APPDATA", fs::path("npm") / "codex.cmd");
    candidates.push_back(home / ".local" / "bin" / "codex");
    candidates.push_back(home / ".npm-global" / "bin" / "codex");
    candidates.push_back(home / ".volta" / "bin" / "codex");
  } else if (stem == "claude" || stem == "opencode" || stem == "qwen" || stem == "pi" ||
             stem == "copilot") {
    add_under(candidates, "APPDATA", fs::path("npm") / (stem + ".cmd"));
    candidates.push_back(home / ".local" / "bin" / stem);
    candidates.push_back(home / ".npm-global" / "bin" / stem);
  } else if (stem == "code") {
    add_under(candidates, "LOCALAPPDATA",
              fs::path("Programs") / "Microsoft VS Code" / "bin" / "code.cmd");
    add_under(candidates, "ProgramFiles", fs::path("Microsoft VS Code") / "bin" / "code.cmd");
  }
  return candidates;
}

Result<CommandResult> run_command(std::string_view program, const std::vector<std::string>& args,
                                  int timeout_seconds) {
  std::optional<Error> last_error;
  for (const auto& candidate : command_candidates(program)) {
    bool bare = std::distance(candidate.begin(), candidate.end()) < 2;
    // A bare name goes to the PATH search; a path that does not exist is not attempted.
    if (!bare && !platform::path_exists(candidate)) continue;
    auto ran = platform::run_child(candidate.string(), args, timeout_seconds);
    if (!ran) {
      last_error = ran.error();
      continue;
    }
    if (ran->first == platform::WaitOutcome::TimedOut) {
      return std::unexpected(Error{ErrorKind::TimedOut,
                                   std::string(program) + " did not finish within " +
                                       std::to_string(timeout_seconds) + " seconds"});
    }
    return std::move(ran->second);
  }
  if (last_error) return std::unexpected(*last_error);
  return std::unexpected(Error{ErrorKind::NotFound, "Could not find " + std::string(program)});
}

}  // namespace korvel
