#pragma once
// One client as the connector knows it: a row of the registry (clients/registry.hpp). Each
// client's file defines its row next to the code that configures it and reads its state.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "clients/run_command.hpp"
#include "formats/json_lookup.hpp"
#include "store/change_plan.hpp"

namespace korvel {

// The key and model of a configure call, trimmed and checked.
struct ClientSettings {
  std::string api_key{};
  std::string model{};
};

// Elements of an array that are the connector's, told apart by their content.
struct OwnedElements {
  MemberPath array{};
  bool (*ours)(const nlohmann::json& element) = nullptr;
};

// One file that the connector edits for the client, with the label of its backups.
struct ManagedFile {
  // How its copies are named: its own family's rule, else under tool-backups/<tool>/.
  [[nodiscard]] FilePolicy policy(std::string_view tool) const;
  // A restore that is not told keeps later changes of other programs and the user.
  [[nodiscard]] bool keeps_changes_by_default() const { return shared || in_place; }

  std::string_view label{};
  std::filesystem::path (*path)() = nullptr;
  // Other programs write this file too (VS Code's settings.json): a restore keeps their later
  // changes unless told otherwise.
  bool shared = false;
  // The members the connector sets, and the objects it creates when they are missing: a
  // restore that keeps later changes takes back only these.
  std::vector<MemberPath> owned{};
  std::vector<MemberPath> containers{};
  std::vector<OwnedElements> owned_elements{};
  // Edited in the file's own text (comments and layout stay; a byte order mark is kept and
  // skipped), and restored keeping later changes unless told otherwise.
  bool in_place = false;
  ContentKind kind = ContentKind::Json;
  // Copies kept apart from tool-backups/<tool>/, by a family rule of their own (Codex's files
  // in codex-backups/).
  FilePolicy (*own_policy)() = nullptr;
  // Every string in it is a secret (another program's logins): masked wherever it is shown.
  bool credentials = false;
  // A .env file holds variables: the names the connector sets.
  std::vector<std::string_view> owned_variables{};
  // Where the connector puts the API key: members of a JSON file, variables of a .env file.
  // A copy the connector wrote names its keys there, and bytes with a value there hold a key.
  std::vector<MemberPath> secrets{};
  std::vector<std::string_view> secret_variables{};
  // The key places of a file read by its own rules (Codex's TOML): the non-blank values there.
  std::vector<std::string> (*read_secrets)(std::string_view bytes) = nullptr;
  // Never holds a key (Codex's model cache lists models only): written without asking.
  bool key_free = false;
};

// What configure will write, and how its result reads.
struct ConfigurePlan {
  Plan plan{};
  std::string detail{};
  // Roo Code: the detail when the plan copied VS Code's ripgrep into place.
  std::string detail_after_copies{};
  std::string config_path{};  // the file (or location text) the result names
  bool reports_backup = true;  // backup_path: the backup of config_path's file
};

enum class Installer {
  None,             // nothing to install
  Npm,              // a global npm package
  VsCodeExtension,  // through the VS Code launcher
};

// What the client's files say now; recomputed on every status call.
struct ClientState {
  bool configured = false;
  std::string config_path{};
  bool can_restore = false;
  // What the files name now, the gateway's or not; nullopt when they name nothing.
  std::optional<std::string> model{};
  std::optional<std::string> base_url{};
};

// The detail, then each note as a sentence of its own.
[[nodiscard]] inline std::string with_notes(std::string detail, const std::vector<std::string>& notes) {
  for (const auto& note : notes) detail.append(". ").append(note);
  return detail;
}

struct Client {
  std::string_view id{};
  std::string_view label{};
  std::string_view detail{};  // the status card's fixed text
  bool manual = false;      // the connector never writes its settings
  // Connected and restored through its own commands (Codex: codex.hpp), not configure/restore;
  // its files still have versions that history lists and puts back.
  bool own_commands = false;
  Installer installer = Installer::None;
  std::string_view package{};  // npm package or VS Code extension id, as given to the installer
  // Extra arguments after the package in `npm install`.
  std::vector<std::string_view> npm_flags{};
  std::string_view program{};  // probed with --version when set
  // Where a fresh installation may have put the program before PATH knows it, in order.
  std::vector<ProgramFolder> program_folders{};
  // When set, what --version printed must pass it too: another program may have the same name.
  bool (*own_version)(std::string_view output) = nullptr;
  std::vector<ManagedFile> files{};  // what restore puts back, in order
  // Null when configure does not take this client.
  Result<ConfigurePlan> (*plan_configure)(const ClientSettings&) = nullptr;
  ClientState (*state)() = nullptr;
  // Completes the plan that puts a kept version of the files back, for what else follows the
  // files (Codex: its connected flag, model catalog and model cache).
  void (*after_version_restore)(Plan& plan) = nullptr;
  // Work outside the files (OpenCode 2: the keys in its database, its running service), each
  // answering with sentences that the action's detail adds. After a connect:
  std::vector<std::string> (*after_connect)() = nullptr;
  // Before a restore replaces the files, while the connector's settings still stand:
  std::vector<std::string> (*before_restore)() = nullptr;
  // After a restore, or after a kept version was put back:
  std::vector<std::string> (*after_restore)() = nullptr;
  // Given what `program --version` printed, true when the installed copy must not be installed
  // over (OpenCode 1.x: the current line's package clashes with it).
  bool (*leave_installed)(std::string_view version_output) = nullptr;
  // The check's one non-interactive turn: the program's arguments around `prompt`; null when the
  // client has no program to run (a VS Code extension), so its check is the key check alone.
  std::vector<std::string> (*check_arguments)(const std::string& prompt) = nullptr;
  // The program the check runs when it is not `program` (Kilo's own CLI beside the extension).
  std::string_view check_program{};
  // Variables the check's run needs besides the user's environment (Copilot CLI's three, which
  // people set in their shell).
  std::vector<std::pair<std::string, std::string>> (*check_environment)(const std::string& key,
                                                                         const std::string& model) = nullptr;
};

}  // namespace korvel
