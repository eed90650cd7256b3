/*
 * Two independent readers that work on script text alone and look up nothing on disk.
 * parse_shebang cuts the first line into an interpreter and, for env, the program it starts.
 * parse_cmd_shim collects the paths written after the script-folder variable, then looks for signs
 * that node is started by its bare name.
 */
#include "formats/launcher_script.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "formats/jsonc_scan.hpp"

namespace korvel {

namespace {

// A carriage return is dropped only at the back, where a CRLF line leaves one.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && jsonc::is_blank_byte(text.front())) text.remove_prefix(1);
  while (!text.empty() && (jsonc::is_blank_byte(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The words are views into the argument, so they last only as long as its text.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    text = trim_spaces(text);
    if (text.empty()) return out;
    auto end = std::find_if(text.begin(), text.end(), jsonc::is_blank_byte) - text.begin();
    out.push_back(text.substr(0, static_cast<std::size_t>(end)));
    text.remove_prefix(static_cast<std::size_t>(end));
  }
}

std::string_view base_name(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<Shebang> parse_shebang(std::string_view head) {
  if (!head.starts_with("#!")) return std::nullopt;
  // The position of the line feed counts from the start of head but the length from offset 2: in
  // "#!/bin/sh\n" it stands at 9, which leaves 7 bytes.
  std::string_view line = head.substr(2, head.find('\n') == std::string_view::npos
                                             ? std::string_view::npos
                                             : head.find('\n') - 2);
  line = trim_spaces(line);
  auto end = std::find_if(line.begin(), line.end(), jsonc::is_blank_byte) - line.begin();
  Shebang shebang{.interpreter = std::string(line.substr(0, static_cast<std::size_t>(end))), .env_program = {}};
  // For any other interpreter env_program stays nullopt and the arguments are dropped.
  if (base_name(shebang.interpreter) != "env") return shebang;
  // env's options (-S splits the rest, -i empties the environment) and NAME=value settings
  // come before the program it runs.
  shebang.env_program = "";
  // "env -S FOO=1 node --x" passes over two words and stops at node.
  for (std::string_view word : words(line.substr(static_cast<std::size_t>(end)))) {
    if (word.starts_with('-') || word.find('=') != std::string_view::npos) continue;
    shebang.env_program = std::string(word);
    break;
  }
  return shebang;
}

CmdShim parse_cmd_shim(std::string_view text) {
  CmdShim shim;
  // Matching runs on the lowered copy while paths are cut from the original, so they keep their
  // case; this relies on both having the same offsets.
  const std::string lower = ascii_lower(text);
  std::vector<std::pair<std::size_t, std::string>> found;
  for (std::string_view token : {std::string_view("%dp0%"), std::string_view("%~dp0")}) {
    for (std::size_t at = lower.find(token); at != std::string::npos; at = lower.find(token, at + 1)) {
      // A quote directly before the variable lets the path hold blanks up to the next quote:
      // "%~dp0\My App\cli.js" gives My App\cli.js. Otherwise the first blank ends it.
      const bool quoted = at > 0 && text[at - 1] == '"';
      std::size_t start = at + token.size();
      // Some shims write "%~dp0%\...", which reads as the same folder.
      if (token == "%~dp0" && start < text.size() && text[start] == '%') ++start;
      std::size_t end = start;
      while (end < text.size() && text[end] != '"' && text[end] != '\n' && text[end] != '\r' &&
             (quoted || !jsonc::is_blank_byte(text[end]))) {
        ++end;
      }
      std::string_view rest = text.substr(start, end - start);
      while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
      if (rest.empty()) continue;  // "SET dp0=%~dp0" names the folder itself
      found.emplace_back(at, std::string(rest));
    }
  }
  // The search ran once per spelling, so the hits are not yet in text order; sorting by offset
  // restores it before duplicates are dropped.
  std::sort(found.begin(), found.end());
  for (auto& [at, file] : found) {
    if (std::find(shim.files.begin(), shim.files.end(), file) == shim.files.end()) shim.files.push_back(file);
  }
  // npm's shim: SET "_prog=node" when no node.exe stands beside it; older shims start "node ...".
  if (lower.find("_prog=node\"") != std::string::npos) shim.runs_node_from_path = true;
  std::size_t line_start = 0;
  while (line_start < lower.size() && !shim.runs_node_from_path) {
    auto line_end = lower.find('\n', line_start);
    std::string_view line = trim_spaces(std::string_view(lower).substr(
        line_start, line_end == std::string::npos ? std::string::npos : line_end - line_start));
    // Removed after trimming, so an indented "@node ..." line still counts.
    if (line.starts_with('@')) line.remove_prefix(1);
    // The blank after the name is required, which keeps node.exe or node_modules from matching.
    if (line.starts_with("node ") || line.starts_with("\"node\" ")) shim.runs_node_from_path = true;
    if (line_end == std::string::npos) break;
    line_start = line_end + 1;
  }
  return shim;
}

}  // namespace korvel
