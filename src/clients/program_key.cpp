#include "clients/program_key.hpp"

#include "base/text.hpp"
#include "formats/launcher_script.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShebangBytes = 1024;
constexpr std::size_t kCmdBytes = 64 * 1024;

// Version managers (asdf, pyenv, nodenv, rbenv) keep their shims in a "shims" folder and pick
// the real program per folder at run time: no file tells which one runs.
bool is_version_manager_shim(const fs::path& file) {
  return file.parent_path().filename() == "shims";
}

bool is_cmd_script(const fs::path& file) {
  const std::string ext = ascii_lower(path_string(file.extension()));
  return ext == ".cmd" || ext == ".bat";
}

// A path written in a .cmd shim, with either separator, joined onto the shim's folder.
fs::path beside(const fs::path& dir, const std::string& written) {
  fs::path path = dir;
  std::size_t start = 0;
  for (;;) {
    auto sep = written.find_first_of("\\/", start);
    std::string part = written.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!part.empty()) path /= utf8_path(part);
    if (sep == std::string::npos) return path;
    start = sep + 1;
  }
}

// Adds the lines of what `file` (found, links followed) runs in turn; false when it cannot be
// followed.
bool follow(const fs::path& file, std::vector<std::string>& lines) {
  if (is_cmd_script(file)) {
    auto text = platform::read_file_head(file, kCmdBytes);
    if (!text) return false;
    CmdShim shim = parse_cmd_shim(*text);
    if (shim.files.empty()) return false;
    for (const auto& written : shim.files) lines.push_back(stamp_line(platform::file_stamp(beside(file.parent_path(), written))));
    if (shim.runs_node_from_path) {
      auto node = platform::find_program("node");
      auto stamp = node ? platform::file_stamp(*node) : std::nullopt;
      if (stamp && is_version_manager_shim(stamp->path)) return false;
      lines.push_back("node " + stamp_line(stamp));
    }
    return true;
  }
  auto head = platform::read_file_head(file, kShebangBytes);
  if (!head) return false;
  auto shebang = parse_shebang(*head);
  if (!shebang) return true;  // a program of its own
  std::optional<platform::FileStamp> interpreter;
  if (shebang->env_program) {
    if (shebang->env_program->empty()) return false;
    auto found = platform::find_program(*shebang->env_program);
    if (!found) return false;
    interpreter = platform::file_stamp(*found);
  } else {
    const fs::path written = utf8_path(shebang->interpreter);
    if (!written.is_absolute()) return false;
    interpreter = platform::file_stamp(written);
  }
  if (!interpreter || interpreter->folder || is_version_manager_shim(interpreter->path)) return false;
  lines.push_back("interpreter " + stamp_line(interpreter));
  return true;
}

}  // namespace

std::string stamp_line(const std::optional<platform::FileStamp>& stamp) {
  if (!stamp) return "absent";
  return path_string(stamp->path) + " " + std::to_string(stamp->size) + " " + std::to_string(stamp->modified_ns) +
         " " + std::to_string(stamp->volume) + ":" + std::to_string(stamp->file) + (stamp->folder ? " folder" : "");
}

ProgramKey program_key(const std::vector<std::vector<FoundCandidate>>& names) {
  ProgramKey key;
  std::vector<std::string> lines;
  bool followable = true;
  for (const auto& candidates : names) {
    bool runs_found = false;
    for (const auto& candidate : candidates) {
      std::optional<platform::FileStamp> stamp;
      if (candidate.found) stamp = platform::file_stamp(*candidate.found);
      lines.push_back(path_string(candidate.given) + " " + stamp_line(stamp));
      if (!stamp || runs_found) continue;
      // The first candidate found is the one that runs for this name.
      runs_found = true;
      if (key.runs.empty()) key.runs = stamp->path;
      if (stamp->folder || is_version_manager_shim(stamp->path) || !follow(stamp->path, lines)) followable = false;
    }
  }
  if (followable) key.lines = std::move(lines);
  return key;
}

}  // namespace korvel
