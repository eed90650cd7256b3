/*
 * Shared pieces for clients configured through JSON: resolving their folders, listing models,
 * building text edits and reading state back. Edits are closures from text to new text, so several
 * can be composed before there is a file to apply them to.
 */
#include "clients/terminal_clients.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"
#include "formats/json_lookup.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/lenient_json.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path folder_from(const char* variable, const fs::path& fallback) {
  // A relative or empty value is ignored, as the XDG rules say.
  if (auto value = platform::env(variable); value && !value->empty()) {
    fs::path named = utf8_path(*value);
    if (named.is_absolute()) return named;
  }
  return platform::home_dir() / fallback;
}

fs::path config_home() { return folder_from("XDG_CONFIG_HOME", ".config"); }

fs::path data_home() { return folder_from("XDG_DATA_HOME", fs::path(".local") / "share"); }

std::vector<ListedModel> models_with(std::string_view model) {
  std::vector<ListedModel> out;
  bool listed = false;
  for (const auto& entry : kModels) {
    out.push_back({std::string(entry.slug), std::string(entry.display_name)});
    listed = listed || entry.slug == model;
  }
  // An unlisted model uses its id as both slug and name; an empty one adds nothing.
  if (!listed && !model.empty()) out.push_back({std::string(model), std::string(model)});
  return out;
}

TextEdit edits_in_order(std::vector<TextEdit> edits) {
  // The closure owns its edits, so it can outlive this call. Each edit sees the previous one's
  // output, and an empty list returns the text unchanged.
  return [edits = std::move(edits)](std::string_view text) -> Result<std::string> {
    std::string current(text);
    for (const auto& edit : edits) {
      auto next = edit(current);
      if (!next) return next;
      current = std::move(*next);
    }
    return current;
  };
}

TextEdit set_member(MemberPath path, nlohmann::json value, std::string label) {
  return [path = std::move(path), value = std::move(value),
          label = std::move(label)](std::string_view text) {
    return jsonc_set(text, path, value, label);
  };
}

void read_provider_model(const nlohmann::json& config, ClientState& state) {
  auto model = string_at(find_path(config, {"model"}));
  if (!model) return;
  // The card names our models by their own ids.
  const auto slash = model->find('/');
  // Only the first slash splits: "korvel/a/b" gives provider "korvel" and model "a/b", while
  // "other/x" stays whole. Without a slash base_url is left as it was.
  if (slash != std::string::npos) {
    const std::string provider = model->substr(0, slash);
    state.base_url = string_at(find_path(config, {"provider", provider, "options", "baseURL"}));
    if (provider == "korvel") model->erase(0, slash + 1);
  }
  state.model = std::move(model);
}

std::optional<nlohmann::json> read_in_place_json(const fs::path& path) {
  auto document = read_lenient_json(path, Bom::Skip);
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace korvel
