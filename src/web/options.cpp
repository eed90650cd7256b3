/*
 * Turns the argument list into one mode plus its port or folder, in a single left-to-right pass
 * that stops at the first error. Options that take a value consume the next argument through a
 * shared index. Rules that depend on the whole line are checked after the pass.
 */
#include "web/options.hpp"

#include <charconv>

#include "base/quoted_argument.hpp"

namespace korvel::web {

namespace {

using Mode = WindowOptions::Mode;

std::expected<std::uint16_t, std::string> port_number(const std::string& text) {
  unsigned value = 0;
  // An unsigned parse takes no sign or space, and the end check refuses trailing text: "80x" stops
  // at the x, while "70000" parses but exceeds the range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::unexpected("--port takes a number from 1 to 65535, not " + shown_argument(text, {}));
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<WindowOptions, std::string> parse_window_options(const std::vector<std::string>& args) {
  WindowOptions options;
  bool port_given = false;
  auto set_mode = [&](Mode mode, const std::string& name) -> std::expected<void, std::string> {
    // Window doubles as "no mode chosen yet", so even a repeated "--serve --serve" is refused.
    if (options.mode != Mode::Window) return std::unexpected(name + " cannot be combined with another mode");
    options.mode = mode;
    return {};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const std::string& name) -> std::expected<std::string, std::string> {
      if (i + 1 >= args.size()) return std::unexpected(name + " needs a value");
      // Advancing the loop's own index keeps the value from being read as an option; "--port
      // --serve" therefore fails as a bad number.
      return args[++i];
    };
    std::expected<void, std::string> set;
    if (arg == "--help" || arg == "-h") {
      set = set_mode(Mode::Help, arg);
    } else if (arg == "--browser") {
      set = set_mode(Mode::Browser, arg);
    } else if (arg == "--serve") {
      set = set_mode(Mode::Serve, arg);
    } else if (arg == "--watch") {
      set = set_mode(Mode::Watch, arg);
    } else if (arg == "--path-add" || arg == "--path-remove") {
      set = set_mode(arg == "--path-add" ? Mode::PathAdd : Mode::PathRemove, arg);
      auto dir = value(arg);
      if (!dir) return std::unexpected(dir.error());
      if (dir->empty()) return std::unexpected(arg + " needs a folder");
      options.dir = *dir;
    } else if (arg == "--port") {
      auto text = value(arg);
      if (!text) return std::unexpected(text.error());
      auto port = port_number(*text);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
      port_given = true;
    } else {
      return std::unexpected("Unknown option " + shown_argument(arg, {}) + "; see --help");
    }
    if (!set) return std::unexpected(set.error());
  }
  // Checked last so that "--port 8080 --serve" works in either order.
  if (port_given && options.mode != Mode::Serve) return std::unexpected("--port goes with --serve");
  return options;
}

}  // namespace korvel::web
