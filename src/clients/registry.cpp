#include "clients/registry.hpp"

#include <array>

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

}  // namespace

std::span<const Client* const> all_clients() { return kClients; }

const Client* find_client(std::string_view id) {
  for (const Client* client : kClients) {
    if (client->id == id) return client;
  }
  return nullptr;
}

}  // namespace korvel
