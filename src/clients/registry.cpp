#include "clients/registry.hpp"

#include <array>
#include <string>

namespace korvel {

// Defined in each client's own file.
extern const Client kCodexClient;
extern const Client kClaudeClient;
extern const Client kKiloClient;
extern const Client kRooClient;
extern const Client kClineClient;
extern const Client kOpenAiClient;

namespace {

constexpr std::array<const Client*, 6> kClients = {
    &kCodexClient, &kClaudeClient, &kKiloClient, &kRooClient, &kClineClient, &kOpenAiClient,
};

// Small ASCII letters, and every run of spaces and hyphens as one hyphen.
std::string name_key(std::string_view text) {
  std::string key;
  bool gap = false;
  for (char c : text) {
    if (c == ' ' || c == '-') {
      gap = true;
      continue;
    }
    if (gap && !key.empty()) key += '-';
    gap = false;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

std::span<const Client* const> all_clients() { return kClients; }

const Client* find_client(std::string_view id) {
  for (const Client* client : kClients) {
    if (client->id == id) return client;
  }
  return nullptr;
}

const Client* find_client_by_name(std::string_view name) {
  const std::string key = name_key(name);
  if (key.empty()) return nullptr;
  for (const Client* client : kClients) {
    if (name_key(client->id) == key || name_key(client->label) == key) return client;
  }
  return nullptr;
}

}  // namespace korvel
