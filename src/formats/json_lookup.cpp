/*
 * Walks parsed JSON by pointer; the string checks accept null, so a failed find_path result can go
 * straight into them.
 */
#include "formats/json_lookup.hpp"

#include <string>

#include "base/text.hpp"

namespace korvel {

using json = nlohmann::json;

const json* find_path(const json& root, std::span<const std::string_view> keys) {
  // The result points into root and must not outlive it; with no keys it is root itself.
  const json* node = &root;
  for (auto key : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(std::string(key));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

bool string_equals(const json* value, std::string_view expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Returns a copy, which stays valid after the document is gone.
std::optional<std::string> string_at(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool non_blank_string(const json* value) {
  return value && value->is_string() && !is_blank(value->get_ref<const std::string&>());
}

}  // namespace korvel
