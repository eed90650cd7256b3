/*
 * Holds the table of clients and finds one by id or by a typed name. The id lookup compares text
 * exactly; the name lookup turns the typed name and the client's id, label and aliases into the
 * same key form and compares keys. Both walk the table in order and return the first match, as a
 * pointer to an object that lives as long as the program.
 */
#include "clients/registry.hpp"

#include <algorithm>
#include <array>

namespace korvel {

// Defined in each client's own file.
extern const Client kCodexClient;
extern const Client kClaudeClient;
extern const Client kKiloClient;
extern const Client kRooClient;
extern const Client kClineClient;
extern const Client kOpenAiClient;
extern const Client kOpenCodeClient;
extern const Client kQwenClient;
extern const Client kPiClient;
extern const Client kCopilotClient;

namespace {

constexpr auto kClients = std::to_array<const Client*>({
    &kCodexClient,    &kClaudeClient, &kKiloClient, &kRooClient, &kClineClient,
    &kOpenAiClient,   &kOpenCodeClient, &kQwenClient, &kPiClient, &kCopilotClient,
});

// The id must equal a client's id exactly, or the alias is never used.
struct Alias {
  std::string_view id;
  std::string_view name;
};

// Names people use for the clients besides the ids and labels. The VS Code extension ids are not
// among them: "roo-cline" is Roo Code's and "claude-dev" is Cline's, so they would mislead.
constexpr std::array<Alias, 14> kAliases{{
    {"codex", "codex cli"},
    {"codex", "openai codex"},
    {"claude", "claudecode"},
    {"claude", "anthropic"},
    {"kilo", "kilocode"},
    {"roo", "roocode"},
    {"openai", "other"},
    {"openai", "openai compatible"},
    {"opencode", "open code"},
    {"qwen", "qwencode"},
    {"pi", "pi coding agent"},
    {"pi", "pi agent"},
    {"copilot", "copilot cli"},
    {"copilot", "github copilot"},
}};

}  // namespace

std::string client_name_key(std::string_view name) {
  std::string key;
  // A separator is noted and written just before the next letter, so leading and trailing ones
  // vanish: " Claude__Code " becomes "claude-code".
  bool gap = false;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') {
      gap = true;
      continue;
    }
    if (gap && !key.empty()) key += '-';
    gap = false;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

std::vector<std::string> client_name_keys(const Client& client) {
  std::vector<std::string> keys{client_name_key(client.id), client_name_key(client.label)};
  for (const Alias& alias : kAliases) {
    if (alias.id == client.id) keys.push_back(client_name_key(alias.name));
  }
  // std::unique drops neighbouring duplicates alone, so the keys are sorted first. For Qwen Code
  // this gives "qwen", "qwen-code", "qwencode".
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::span<const Client* const> all_clients() { return kClients; }

const Client* find_client(std::string_view id) {
  for (const Client* client : kClients) {
    if (client->id == id) return client;
  }
  return nullptr;
}

const Client* find_client_by_name(std::string_view name) {
  const std::string key = client_name_key(name);
  // A name made of separators alone also ends up here.
  if (key.empty()) return nullptr;
  for (const Client* client : kClients) {
    const auto keys = client_name_keys(*client);
    if (std::ranges::find(keys, key) != keys.end()) return client;
  }
  return nullptr;
}

}  // namespace korvel
