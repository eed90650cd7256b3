#pragma once
// The JSON records that commands return. Members are written in the order listed here.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel {

using ordered_json = nlohmann::ordered_json;

struct ToolStatus {
  std::string id{};
  std::string label{};
  bool installed = false;
  bool configured = false;
  std::string config_path{};
  bool can_restore = false;
  bool manual = false;
  std::string detail{};
  std::optional<std::string> model{};
  std::optional<std::string> base_url{};
  // Codex while its connected flag is there: the watchdog puts Korvel's settings back.
  bool kept_connected = false;
  // Something to check through Korvel: a connected client, or an installed one set up by hand
  // in the user's shell or editor.
  bool can_check = false;
};

struct ToolActionResult {
  bool ok = true;
  std::string tool{};
  std::string detail{};
  std::string config_path{};
  std::optional<std::string> backup_path{};
};

struct CodexConnectResult {
  bool ok = true;
  std::string config_path{};
  std::string backup_path{};
  std::string catalog_path{};
  std::string model{};
};

struct CodexStatus {
  bool connected = false;
  std::string config_path{};
  std::optional<std::string> model{};
  std::optional<std::string> base_url{};
  bool can_restore = false;
};

[[nodiscard]] ordered_json to_json(const ToolStatus& r);
[[nodiscard]] ordered_json to_json(const ToolActionResult& r);
[[nodiscard]] ordered_json to_json(const CodexConnectResult& r);
[[nodiscard]] ordered_json to_json(const CodexStatus& r);

}  // namespace korvel
