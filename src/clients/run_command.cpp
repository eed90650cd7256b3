/*
 * Turns a program name into a list of paths to try, looks each one up, and starts them in list
 * order until one runs. run_command chains these steps. The lookup result is a plain list, so a
 * caller can hold it and pass it to run_found or run_found_as later. Errors met on the way are
 * kept, and are reported only if no candidate starts.
 */
#include "clients/run_command.hpp"

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

std::string stem_of(std::string_view program) {
  // Suffixes go in this order, so "npm.cmd.exe" becomes "npm.cmd" and then "npm". The match is
  // case-sensitive.
  std::string stem(program);
  while (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  while (stem.ends_with(".cmd")) stem.resize(stem.size() - 4);
  return stem;
}

}  // namespace

std::vector<fs::path> command_candidates(std::string_view program,
                                         std::span<const ProgramFolder> folders) {
  std::vector<fs::path> candidates{fs::path(program)};
  const std::string launcher = stem_of(program);
  for (const ProgramFolder& place : folders) {
    fs::path path;
    if (place.variable) {
      auto base = platform::env(place.variable);
      // An unset variable drops its folder, so the list can be shorter than `folders` plus one.
      if (!base) continue;
      path = utf8_path(*base);
    } else {
      path = platform::home_dir();
    }
    // Part by part, so the path has the system's own separators.
    for (std::string_view rest = place.folder; !rest.empty();) {
      // "Microsoft VS Code/bin" adds two parts. On the last one find gives npos, substr takes all
      // that is left, and the emptied view ends the loop.
      const auto slash = rest.find('/');
      path /= std::string(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    candidates.push_back(path / (launcher + std::string(place.suffix)));
  }
  return candidates;
}

std::vector<FoundCandidate> find_candidates(std::string_view program, std::span<const ProgramFolder> folders) {
  std::vector<FoundCandidate> found;
  for (auto& candidate : command_candidates(program, folders)) {
    FoundCandidate entry{.given = candidate, .found = {}, .error = {}};
    // A bare name goes to the program search; a path that does not exist is not attempted.
    if (std::distance(candidate.begin(), candidate.end()) < 2) {
      auto where = platform::find_program(candidate.string());
      if (where) {
        entry.found = std::move(*where);
      } else {
        entry.error = where.error();
      }
    } else if (platform::path_exists(candidate)) {
      // When the path is absent both optionals stay empty, and run_found_as then skips the entry
      // without an error to report.
      entry.found = candidate;
    }
    found.push_back(std::move(entry));
  }
  return found;
}

Result<std::pair<platform::WaitOutcome, CommandResult>> run_found_as(
    std::string_view program, const std::vector<FoundCandidate>& candidates, const std::vector<std::string>& args,
    int timeout_seconds, const platform::ChildSetting& setting) {
  std::optional<Error> last_error;
  for (const auto& candidate : candidates) {
    if (!candidate.found) {
      if (candidate.error) last_error = candidate.error;
      continue;
    }
    auto ran = platform::run_child(candidate.found->string(), args, timeout_seconds, setting);
    if (!ran) {
      // Only a failed start moves on to the next candidate. A child that ran ends the search,
      // whatever its exit code and even after a time-out.
      last_error = ran.error();
      continue;
    }
    return std::move(*ran);
  }
  if (last_error) return std::unexpected(*last_error);
  return std::unexpected(Error{ErrorKind::NotFound, "Could not find " + std::string(program)});
}

Result<CommandResult> run_found(std::string_view program, const std::vector<FoundCandidate>& candidates,
                                const std::vector<std::string>& args, int timeout_seconds) {
  auto ran = run_found_as(program, candidates, args, timeout_seconds, {});
  if (!ran) return std::unexpected(ran.error());
  {
    // Here a time-out becomes an error and the child's partial output is dropped; callers that
    // need that output use run_found_as.
    if (ran->first == platform::WaitOutcome::TimedOut) {
      return std::unexpected(Error{ErrorKind::TimedOut,
                                   std::string(program) + " did not finish within " +
                                       std::to_string(timeout_seconds) + " seconds"});
    }
    return std::move(ran->second);
  }
}

Result<CommandResult> run_command(std::string_view program, const std::vector<std::string>& args,
                                  int timeout_seconds, std::span<const ProgramFolder> folders) {
  return run_found(program, find_candidates(program, folders), args, timeout_seconds);
}

}  // namespace korvel
