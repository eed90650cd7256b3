/*
 * Runs OpenCode's own commands to learn its version, log out Korvel credentials and restart its
 * service. opencode2_has_run is the gate the callers pass first, since the other commands are
 * meant for the 2.x line. After a connect, credentials are forgotten before the service restarts.
 * Failures come back as advice to the user, not as errors; an empty list means there is nothing
 * left to do by hand.
 */
#include "clients/opencode_service.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "platform/files.hpp"

namespace korvel {

namespace {

// Limits for one command, not for a whole action: with three stored credentials,
// forget_korvel_credentials runs one list and three logouts, up to 4 × 30 = 120 seconds.
constexpr int kVersionSeconds = 20;
constexpr int kCommandSeconds = 30;
constexpr int kRestartSeconds = 60;

Result<CommandResult> run_opencode(const OpenCodeProgram& opencode, const std::vector<std::string>& args,
                                   int seconds) {
  return run_command(opencode.program, args, seconds, opencode.folders);
}

// Callers read `out` only after this returns true, because a failed Result has no output to
// dereference.
bool succeeded(const Result<CommandResult>& ran) { return ran && !ran->signal && ran->exit_code == 0; }

// An id as OpenCode prints them; anything else (a leading '-' would read as an option) is not
// passed on.
bool plain_id(std::string_view id) {
  if (id.empty() || id.front() == '-' || id.size() > 200) return false;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::optional<int> opencode_major_version(std::string_view printed) {
  // Skips to the first digit and reads up to the next non-digit: "opencode v2.2.5" gives 2 and
  // "1.19.5" gives 1.
  std::size_t at = 0;
  while (at < printed.size() && !std::isdigit(static_cast<unsigned char>(printed[at]))) ++at;
  if (at == printed.size()) return std::nullopt;
  int major = 0;
  for (; at < printed.size() && std::isdigit(static_cast<unsigned char>(printed[at])); ++at) {
    // Tested before the multiplication, so the largest value that can be returned is 1000009 and
    // `major` cannot overflow; a longer run of digits gives nullopt.
    if (major > 100000) return std::nullopt;
    major = major * 10 + (printed[at] - '0');
  }
  return major;
}

std::optional<std::vector<std::string>> korvel_credential_ids(std::string_view listed) {
  // The `false` turns exceptions off: text that is not JSON gives a discarded value.
  auto parsed = nlohmann::json::parse(listed, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& integration : parsed) {
    // The null default makes a missing id compare unequal. `value` throws on anything but an
    // object, so is_object has to come first.
    if (!integration.is_object() || integration.value("id", nlohmann::json()) != "korvel") continue;
    const auto connections = integration.find("connections");
    if (connections == integration.end() || !connections->is_array()) continue;
    for (const auto& connection : *connections) {
      // Keys from the environment show up too; only stored credentials can be logged out.
      if (!connection.is_object() || connection.value("type", nlohmann::json()) != "credential") continue;
      const auto id = connection.find("id");
      // One credential without a usable id voids the whole list. Leaving it out would let
      // forget_korvel_credentials report success while that key stayed.
      if (id == connection.end() || !id->is_string()) return std::nullopt;
      ids.push_back(id->get<std::string>());
    }
  }
  return ids;
}

bool opencode2_has_run(const OpenCodeProgram& opencode) {
  // Without a database there is neither an imported key nor a service, and any --standalone
  // command would create one (which OpenCode 1 then refuses to start with).
  if (!platform::path_exists(opencode.database)) return false;
  // OpenCode 1 can have a database as well, so the version decides: "1.19.5" gives false even when
  // the file exists.
  auto ran = run_opencode(opencode, {"--version"}, kVersionSeconds);
  if (!succeeded(ran)) return false;
  auto major = opencode_major_version(utf8_lossy(ran->out));
  return major && *major >= 2;
}

std::vector<std::string> forget_korvel_credentials(const OpenCodeProgram& opencode) {
  auto listed = run_opencode(opencode, {"auth", "list", "--format", "json", "--standalone"}, kCommandSeconds);
  std::optional<std::vector<std::string>> ids;
  if (succeeded(listed)) ids = korvel_credential_ids(utf8_lossy(listed->out));
  if (!ids) return {std::string(kOpenCodeKeptOlderKey)};
  bool kept = false;
  for (const auto& id : *ids) {
    // An id that is not plain never reaches the command line and counts as kept. The loop goes on
    // after a failure, so the remaining credentials are still logged out and the advice is given
    // once.
    if (!plain_id(id) ||
        !succeeded(run_opencode(opencode, {"auth", "logout", "korvel", id, "--standalone"}, kCommandSeconds))) {
      kept = true;
    }
  }
  if (kept) return {std::string(kOpenCodeKeptOlderKey)};
  return {};
}

std::vector<std::string> restart_opencode_service(const OpenCodeProgram& opencode) {
  auto status = run_opencode(opencode, {"service", "status"}, kCommandSeconds);
  if (!succeeded(status)) return {std::string(kRestartOpenCode)};
  const std::string said = trim(utf8_lossy(status->out));
  // With no service running there are no loaded settings to replace. Any other answer is taken as
  // a running service.
  if (said.empty() || said == "stopped") return {};
  if (succeeded(run_opencode(opencode, {"service", "restart"}, kRestartSeconds))) return {};
  return {std::string(kRestartOpenCode)};
}

}  // namespace korvel
