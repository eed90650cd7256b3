#pragma once
// The program's way to the backend: the window's own command table, with the same argument
// readers and the same error texts. Only `key` and `watch` go round it.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvel::cli {

using ordered_json = nlohmann::ordered_json;

// A command's answer read back from its JSON, or its error text.
using Answer = std::expected<ordered_json, std::string>;

[[nodiscard]] Answer call(std::string_view command,
                          const nlohmann::json& args = nlohmann::json::object());

}  // namespace korvel::cli
