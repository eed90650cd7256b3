/*
 * Checks a client end to end: the gateway judges the key, then the client's own program answers
 * one fixed prompt, and what happened is reduced to a reason word and a masked text.
 * check_client_at returns at the first step that settles the matter, so the order of its steps
 * decides which reason is given. An unknown tool or an unusable key is an error result; what goes
 * wrong after that is a ClientCheck with `ok` false. Program runs share the two slots of
 * g_running, and each run gets a scratch folder that is removed when the check returns.
 */
#include "actions/client_check.hpp"

#include <chrono>
#include <semaphore>

#include "actions/key_check.hpp"
#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "clients/run_command.hpp"
#include "formats/secret_mask.hpp"
#include "platform/random.hpp"
#include "store/preferences.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// Clients are large programs: more at once would starve the window's machine.
std::counting_semaphore<2> g_running(2);

// Takes a slot on construction, waiting if both are in use, and gives it back on any way out of
// the scope. It cannot be copied, because a copy would release a slot that was acquired once a
// second time.
struct Turn {
  std::counting_semaphore<2>& slots;
  explicit Turn(std::counting_semaphore<2>& s) : slots(s) { slots.acquire(); }
  ~Turn() { slots.release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
};

// An empty folder of its own, so no project file of the user's steers the client; gone after.
class ScratchFolder {
 public:
  ScratchFolder() {
    unsigned char bytes[8];
    std::string name = "korvel-check-";
    if (platform::fill_random(bytes)) {
      // Only the low four bits of a byte are used, so eight bytes give eight hex digits: a byte of
      // 0x3f adds "f".
      for (unsigned char b : bytes) name += "0123456789abcdef"[b & 15];
    }
    std::error_code ec;
    path_ = fs::temp_directory_path(ec) / name;
    // create_directory returns false without an error when the name already exists. The path is
    // then cleared, so a folder made by someone else is neither used nor deleted by the
    // destructor.
    if (ec || !fs::create_directory(path_, ec)) path_.clear();
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string masked(std::string text, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    // A key this short could also match ordinary words in the output.
    if (key.size() < 8) continue;
    const std::string mask = mask_secret(key);
    // The search goes on behind the inserted mask, so a mask that itself contained the key could
    // not keep the loop running forever.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size())) {
      text.replace(at, key.size(), mask);
    }
  }
  return text;
}

// The last ten non-blank lines of what the program wrote, keys masked.
std::string last_lines(const std::string& output, const std::vector<std::string>& keys, std::size_t count = 10) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::string text = utf8_lossy(output);
  // `<=` lets the text after a final newline be looked at as one more line, which is blank and
  // dropped. At the end of the text `start` becomes size + 1 and the loop stops.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_blank(line)) lines.push_back(std::move(line));
    start = end + 1;
  }
  std::string out;
  // With 14 lines and a count of 10 this starts at index 4. The comparison comes first because the
  // sizes are unsigned and 3 - 10 would wrap round.
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) out += "\n";
  }
  return masked(std::move(out), keys);
}

// A given key goes through read_api_key, while the saved one is returned as it was stored.
Result<std::string> key_for_check(std::string_view given) {
  if (!is_blank(given)) return read_api_key(given);
  if (auto saved = saved_korvel_api_key()) return *saved;
  return std::unexpected(invalid("Korvel API key is required"));
}

// The first that is there wins: the given model, the one saved for the UI, the saved Korvel model,
// the default.
std::string model_for_check(std::string_view given) {
  if (!is_blank(given)) return trim(given);
  if (auto saved = saved_ui_model()) return *saved;
  if (auto saved = saved_korvel_model()) return *saved;
  return std::string(kDefaultModel);
}

}  // namespace

Result<ClientCheck> check_client(std::string_view tool, std::string_view given, std::string_view model) {
  return check_client_at(gateway_base_url(), tool, given, model);
}

Result<ClientCheck> check_client_at(std::string_view base_url, std::string_view tool, std::string_view given,
                                    std::string_view model) {
  const Client* client = find_client(tool);
  if (!client) return std::unexpected(invalid("Unsupported tool: " + shown_argument(tool, given)));
  auto key = key_for_check(given);
  if (!key) return std::unexpected(key.error());
  ClientCheck check{.tool = std::string(client->id)};
  const auto started = std::chrono::steady_clock::now();
  // Whole seconds, rounded down: 1.9 s gives 1. The steady clock keeps a change of the system time
  // out of the figure.
  auto seconds = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  };

  // A refused key or a gateway that is gone is named at once: clients retry until their own
  // time-out.
  check.key = check_key_at(base_url, *key);
  const KeyCheck& gateway = check.key;
  if (!gateway.ok) {
    check.reason = key_refused(gateway) ? "refused" : "unreachable";
    check.seconds = seconds();
    return check;
  }
  // The check may run another program than the client's main one. Without a program or a way to
  // build its arguments, the accepted key alone makes the check succeed.
  const std::string_view program = client->check_program.empty() ? client->program : client->check_program;
  if (program.empty() || !client->check_arguments) {
    check.ok = true;
    check.reason = "key_only";
    check.seconds = seconds();
    return check;
  }
  const auto candidates = find_candidates(program, client->program_folders);
  // A candidate can be listed without having been found, so the list being non-empty proves
  // nothing. An empty list ends here too.
  if (std::ranges::none_of(candidates, [](const FoundCandidate& c) { return c.found.has_value(); })) {
    check.reason = "not_installed";
    return check;
  }
  // Copilot CLI takes its settings from the shell: it is never "connected" by its files.
  if (!client->check_environment && client->state && !client->state().configured) {
    check.reason = "not_configured";
    return check;
  }

  platform::ChildSetting setting{.no_input = true};
  if (client->check_environment) setting.environment = client->check_environment(*key, model_for_check(model));
  const ScratchFolder folder;
  setting.folder = folder.path();
  const std::vector<std::string> keys = known_keys(*key);
  // Taken after the cheap checks, so a check that ends early never waits for a slot. The wait does
  // count in `seconds`, since the clock started before it. Locals are destroyed in reverse order,
  // so the slot is free again before the folder is removed.
  Turn turn(g_running);
  auto ran = run_found_as(program, candidates, client->check_arguments(std::string(kCheckPrompt)),
                          kClientCheckSeconds, setting);
  check.seconds = seconds();
  if (!ran) {
    check.reason = "failed";
    check.text = masked(ran.error().message, keys);
    return check;
  }
  const auto& [outcome, result] = *ran;
  // Standard error comes last, so it wins the ten lines: ten non-blank lines there push out the
  // whole of standard output. The newline between them keeps two half lines from being joined.
  const std::string output = last_lines(result.out + "\n" + result.err, keys);
  // Tested before the signal and the exit code, so a run that hit the limit is called a time-out
  // whatever status it ended with.
  if (outcome == platform::WaitOutcome::TimedOut) {
    check.reason = "timeout";
    check.text = output;
    return check;
  }
  if (result.signal || result.exit_code != 0) {
    check.reason = "failed";
    check.text = output;
    return check;
  }
  // Standard output alone counts as an answer. Its words are not compared with the prompt: one
  // non-blank line is enough. A program that ends with 0 but wrote only to standard error gives
  // "no_answer", with those lines as the text.
  const std::string answer = last_lines(result.out, keys);
  if (answer.empty()) {
    check.reason = "no_answer";
    check.text = output;
    return check;
  }
  check.ok = true;
  check.reason = "answered";
  check.text = answer;
  return check;
}

// A configured client qualifies at once. Otherwise it must be manual and installed, and also
// either take its settings from the environment or be installed as a VS Code extension.
bool can_check(const Client& client, bool installed, bool configured) {
  if (configured) return true;
  return client.manual && installed &&
         (client.check_environment != nullptr || client.installer == Installer::VsCodeExtension);
}

ordered_json to_json(const ClientCheck& check) {
  return ordered_json{{"tool", check.tool},     {"ok", check.ok},     {"seconds", check.seconds},
                      {"reason", check.reason}, {"text", check.text}, {"key", to_json(check.key)}};
}

}  // namespace korvel
