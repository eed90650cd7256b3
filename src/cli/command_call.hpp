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

// An action's `expect` argument: each file of its preview as it was then (null: absent), so it
// writes nothing when a file changed since.
[[nodiscard]] nlohmann::json expect_from(const ordered_json& files);

}  // namespace korvel::cli
