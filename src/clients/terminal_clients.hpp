#pragma once
// What the terminal clients with JSON files of their own (OpenCode, Qwen Code, pi) share: the
// folders their own rules name, and the list of models they are given.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client.hpp"

namespace korvel {

// The folder a variable names when it is set to an absolute path; else `fallback` under the
// home folder. The same on every system, as these clients do it.
[[nodiscard]] std::filesystem::path folder_from(const char* variable,
                                                const std::filesystem::path& fallback);
// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share.
[[nodiscard]] std::filesystem::path config_home();
[[nodiscard]] std::filesystem::path data_home();

struct ListedModel {
  std::string slug;
  std::string name;
};

// The catalog's models, and `model` after them when it is not one of them (named by its id).
[[nodiscard]] std::vector<ListedModel> models_with(std::string_view model);

// Applies in-place edits one after another to a file's text; the first failure stops them.
using TextEdit = std::function<Result<std::string>(std::string_view)>;
[[nodiscard]] TextEdit edits_in_order(std::vector<TextEdit> edits);

// The edit that sets one member, in place.
[[nodiscard]] TextEdit set_member(MemberPath path, nlohmann::json value, std::string label);

// OpenCode's `model`, "provider/model" (Kilo Code's too, which comes from OpenCode): the model,
// without the provider when it is ours, and that provider's `options.baseURL`.
void read_provider_model(const nlohmann::json& config, ClientState& state);

// The file's document for the status rules, byte order mark skipped; nullopt when it cannot be
// read.
[[nodiscard]] std::optional<nlohmann::json> read_in_place_json(const std::filesystem::path& path);

}  // namespace korvel
