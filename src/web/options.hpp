#pragma once
// The window program's command line: no option opens the window.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace korvel::web {

struct WindowOptions {
  enum class Mode { Window, Browser, Serve, Watch, PathAdd, PathRemove, Help };
  Mode mode = Mode::Window;
  std::uint16_t port = 0;  // --serve's; 0 picks a free one
  std::string dir;         // --path-add's and --path-remove's folder
};

// `args` without the program's name. The error is a text for the user.
[[nodiscard]] std::expected<WindowOptions, std::string> parse_window_options(const std::vector<std::string>& args);

}  // namespace korvel::web
