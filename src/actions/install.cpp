#include "actions/install.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "clients/run_command.hpp"
#include "clients/vscode.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr int kProbeTimeoutSeconds = 20;

std::string status_text(const CommandResult& result) {
  if (result.signal) return "signal: " + std::to_string(*result.signal);
  auto code = static_cast<std::uint32_t>(result.exit_code);
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(result.exit_code);
}

fs::path user_prefix() { return platform::home_dir() / ".local"; }

// npm's global prefix, or nullopt when npm does not name an existing folder.
std::optional<fs::path> npm_global_prefix() {
  auto ran = run_command(platform::npm_program(), {"prefix", "-g"}, 30, kNpmFolders);
  if (!ran || ran->signal || ran->exit_code != 0) return std::nullopt;
  fs::path prefix = utf8_path(trim(utf8_lossy(ran->out)));
  if (!prefix.is_absolute() || !platform::is_directory(prefix)) return std::nullopt;
  return prefix;
}

Result<std::string> npm_install(const Client& client, const std::optional<fs::path>& prefix) {
  std::vector<std::string> args{"install", "-g"};
  if (prefix) {
    args.push_back("--prefix");
    args.push_back(prefix->string());
  }
  args.emplace_back(client.package);
  for (auto flag : client.npm_flags) args.emplace_back(flag);
  return run_install_command(platform::npm_program(), args, kInstallTimeoutSeconds, kNpmFolders);
}

// Empty when the client runs; otherwise what its probe said.
std::string probe_failure(const Client& client, const std::optional<fs::path>& bin_dir) {
  if (client.program.empty()) {
    if (client.installer == Installer::VsCodeExtension &&
        !has_extension(installed_extensions(), client.package)) {
      return "code --list-extensions does not list " + std::string(client.package);
    }
    return {};
  }
  // A user-prefix install is probed where it went, not where PATH may find an older copy.
  std::string program =
      bin_dir ? (*bin_dir / std::string(client.program)).string() : std::string(client.program);
  std::span<const ProgramFolder> folders;
  if (!bin_dir) folders = client.program_folders;
  auto ran = run_command(program, {"--version"}, kProbeTimeoutSeconds, folders);
  if (!ran) return "Could not run " + program + ": " + ran.error().message;
  if (!ran->signal && ran->exit_code == 0) {
    const std::string printed = utf8_lossy(ran->out + ran->err);
    if (!client.own_version || client.own_version(printed)) return {};
    std::string why = "the " + program + " found first is another program (its --version printed \"";
    why.append(first_scalars(trim(printed), 200)).append("\")");
    return why;
  }
  for (const auto* stream : {&ran->err, &ran->out}) {
    std::string text = trim(utf8_lossy(*stream));
    if (!text.empty()) return first_scalars(text, 800);
  }
  return std::string(client.program) + " --version exited with " + status_text(*ran);
}

// Where the client went and, when PATH does not have that folder yet, what puts it there.
std::string location_note(const Client& client, const fs::path& bin_dir, bool user) {
  // Built by appending: GCC 12 reports a false -Wrestrict on "literal" + std::string&& in
  // optimised builds.
  const std::string dir = bin_dir.string();
  std::string note(client.label);
  note.append(" is in ").append(dir).append(".");
  if (user && !platform::on_program_path(dir)) {
    note.append(" ").append(dir).append(
        " is not on the PATH yet; a new login puts it there (~/.profile adds it when it exists).");
  }
  return note;
}

// What the installed copy printed, when the client's row says to leave it as it is.
std::optional<std::string> installed_to_leave(const Client& client) {
  if (!client.leave_installed) return std::nullopt;
  auto ran = run_command(client.program, {"--version"}, kProbeTimeoutSeconds, client.program_folders);
  if (!ran || ran->signal || ran->exit_code != 0) return std::nullopt;
  const std::string printed = first_scalars(trim(utf8_lossy(ran->out)), 200);
  if (!client.leave_installed(printed)) return std::nullopt;
  return std::string(client.label) + " " + printed + " is installed; it is left as it is";
}

}  // namespace

Result<std::string> run_install_command(std::string_view program, const std::vector<std::string>& args,
                                        int timeout_seconds, std::span<const ProgramFolder> folders) {
  auto ran = run_command(program, args, timeout_seconds, folders);
  if (!ran) {
    return std::unexpected(Error{ran.error().kind, "Could not run " + std::string(program) + ": " +
                                                       ran.error().message});
  }
  if (!ran->signal && ran->exit_code == 0) {
    std::string out = trim(utf8_lossy(ran->out));
    return out.empty() ? std::string("Installed") : out;
  }
  std::string err = trim(utf8_lossy(ran->err));
  if (!err.empty()) return std::unexpected(Error{ErrorKind::Os, first_scalars(err, 800)});
  return std::unexpected(
      Error{ErrorKind::Os, std::string(program) + " exited with " + status_text(*ran)});
}

Result<ToolActionResult> install_tool(std::string_view tool) {
  const Client* client = find_client(tool);
  if (!client) return std::unexpected(invalid("Unsupported tool: " + shown_argument(tool)));
  auto done = [&](std::string detail) {
    return ToolActionResult{.ok = true, .tool = std::string(client->id), .detail = std::move(detail)};
  };
  Result<std::string> text;
  std::optional<fs::path> bin_dir;
  bool user = false;
  switch (client->installer) {
    case Installer::None:
      return done("No installation required");
    case Installer::Npm: {
      if (auto kept = installed_to_leave(*client)) return done(std::move(*kept));
      // A prefix the user cannot write (Debian's /usr/local) fails with EACCES every time; the
      // user's own prefix is the sound form on Linux.
      auto global = npm_global_prefix();
      user = global && !platform::is_writable_directory(*global);
      text = npm_install(*client, user ? std::optional(user_prefix()) : std::nullopt);
      if (!text && !user && text.error().message.find("EACCES") != std::string::npos) {
        user = true;
        text = npm_install(*client, user_prefix());
      }
      if (user) {
        bin_dir = platform::npm_bin_dir(user_prefix());
      } else if (global) {
        bin_dir = platform::npm_bin_dir(*global);
      }
      break;
    }
    case Installer::VsCodeExtension:
      text = run_install_command(kVsCodeLauncher,
                                 {"--install-extension", std::string(client->package), "--force"},
                                 kInstallTimeoutSeconds, kVsCodeLauncherFolders);
      // The system's "No such file" names nothing a newcomer can act on.
      if (!text && text.error().kind == ErrorKind::NotFound) {
        text = std::unexpected(Error{ErrorKind::NotFound, std::string(kVsCodeNotFound)});
      }
      break;
  }
  if (!text) return std::unexpected(text.error());
  // npm may exit 0 for a client that does not start (npm 12 skips install scripts).
  if (std::string why = probe_failure(*client, user ? bin_dir : std::nullopt); !why.empty()) {
    return std::unexpected(Error{ErrorKind::Os, std::string(client->label) +
                                                    " was installed but does not run: " + why});
  }
  if (bin_dir) text->append("\n").append(location_note(*client, *bin_dir, user));
  return done(std::move(*text));
}

}  // namespace korvel
