/*
 * Builds the model catalog text for Codex and patches Codex's own model cache, so that both offer
 * the models in kModels and the chosen one. The catalog is put together from scratch through
 * catalog_entry, while the cache patch clones an entry already found there, which carries over
 * fields this code does not set. In both, the chosen model gets priority 0. Files are replaced
 * through write_text_atomic, and the cache patch holds data_write_lock from its first look at the
 * file to its last write.
 */
#include "codex_connector/model_catalog.hpp"

#include <mutex>
#include <vector>

#include "app/constants.hpp"
#include "app/data_lock.hpp"
#include "app/files.hpp"
#include "codex_connector/codex_paths.hpp"

namespace korvel {

namespace {

using json = nlohmann::json;

constexpr std::string_view kBaseInstructions =
    "You are Codex, a coding agent. Follow the user's instructions and the repository guidance.";

std::string description() { return "Korvel route through " + std::string(gateway_host()) + "."; }

bool is_listed(std::string_view slug) {
  for (const auto& entry : kModels) {
    if (entry.slug == slug) return true;
  }
  return false;
}

json reasoning_level(const char* effort, const char* text) {
  return json{{"description", text}, {"effort", effort}};
}

}  // namespace

fs::path models_cache_pristine_path() {
  return codex_backup_dir() / "models_cache.json.tolvarine-pristine.json";
}

// The same id goes into both "model" and "slug". The later cache patch finds entries by "slug"
// alone.
json catalog_entry(std::string_view model, std::string_view display_name, int priority) {
  return json{
      {"apply_patch_tool_type", "freeform"},
      {"base_instructions", kBaseInstructions},
      {"context_window", 200000},
      {"default_reasoning_level", "medium"},
      {"default_reasoning_summary", "none"},
      {"default_verbosity", "low"},
      {"description", description()},
      {"display_name", display_name},
      {"effective_context_window_percent", 95},
      {"experimental_supported_tools", json::array()},
      {"input_modalities", json::array({"text"})},
      {"max_context_window", 200000},
      {"model", model},
      {"model_messages",
       json{{"instructions_template", std::string(kBaseInstructions) + "\n\n{{ personality }}"},
            {"instructions_variables", json{{"personality_default", ""},
                                            {"personality_friendly", ""},
                                            {"personality_pragmatic", ""}}}}},
      {"priority", priority},
      {"shell_type", "shell_command"},
      {"slug", model},
      {"support_verbosity", true},
      {"supported_in_api", true},
      {"supported_reasoning_levels",
       json::array({reasoning_level("low", "Fast responses with lighter reasoning"),
                    reasoning_level("medium", "Balances speed and reasoning depth"),
                    reasoning_level("high", "Greater reasoning depth for complex tasks"),
                    reasoning_level("xhigh", "Extra reasoning depth for large tasks")})},
      {"supports_image_detail_original", true},
      {"supports_parallel_tool_calls", true},
      {"supports_reasoning_summaries", true},
      {"supports_search_tool", true},
      {"truncation_policy", json{{"limit", 10000}, {"mode", "tokens"}}},
      {"use_responses_lite", false},
      {"visibility", "list"},
  };
}

// With three listed models and the second one chosen, the priorities are: second 0, first 1, third
// 2. A chosen model that is not listed is still added, and the listed ones then take 1, 2, 3.
std::string codex_catalog_text(std::string_view chosen) {
  json entries = json::array();
  // The chosen model comes first, under its own id as display name.
  entries.push_back(catalog_entry(chosen, chosen, 0));
  int priority = 1;
  for (const auto& entry : kModels) {
    // Skipped before priority++ runs, so the chosen model appears once and the numbers have no
    // gap.
    if (entry.slug == chosen) continue;
    entries.push_back(catalog_entry(entry.slug, entry.display_name, priority++));
  }
  // The replace handler turns invalid UTF-8 in the chosen name into a replacement character; the
  // default handler would throw.
  return json{{"models", std::move(entries)}}.dump(2, ' ', false, json::error_handler_t::replace);
}

Status write_codex_catalog(std::string_view chosen) {
  return write_text_atomic(codex_catalog_path(), codex_catalog_text(chosen));
}

Result<std::optional<fs::path>> refresh_models_cache(std::string_view chosen) {
  // Held over the whole read, change and write, so that another holder of this lock cannot write
  // in between and lose its change.
  std::lock_guard lock(data_write_lock());
  const fs::path cache_path = codex_models_cache_path();
  if (!path_exists(cache_path)) return std::optional<fs::path>();
  auto text = read_text_file(cache_path);
  if (!text) return std::unexpected(text.error());
  // Copied only while no pristine copy exists: on later runs the cache may already hold patched
  // entries, which must not overwrite the first copy. This comes before parsing, so even text that
  // turns out unusable is kept, and a failure here returns with the cache untouched.
  if (!path_exists(models_cache_pristine_path())) {
    if (auto made = create_dirs(codex_backup_dir()); !made) return std::unexpected(made.error());
    if (auto kept = write_text_atomic(models_cache_pristine_path(), *text); !kept) {
      return std::unexpected(kept.error());
    }
  }

  json document = json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::optional<fs::path>();
  auto models_it = document.find("models");
  if (models_it == document.end() || !models_it->is_array()) return std::optional<fs::path>();
  json& models = *models_it;

  // Points into the element itself, so the result is valid only until that element is changed.
  // Null stands for an element that is no object or has no string slug.
  auto slug_of = [](const json& element) -> const std::string* {
    if (!element.is_object()) return nullptr;
    auto slug = element.find("slug");
    return slug != element.end() && slug->is_string() ? slug->get_ptr<const std::string*>() : nullptr;
  };
  // Picks the first entry without "tool_mode" and falls back to the first one that has it. Listed
  // and chosen slugs are passed over, as an earlier run may have written them. For a listed A,
  // then X with tool_mode, then Y without, X is noted first and Y replaces it.
  const json* template_entry = nullptr;
  for (const auto& element : models) {
    const std::string* slug = slug_of(element);
    if (!slug || is_listed(*slug) || *slug == chosen) continue;
    if (!element.contains("tool_mode")) {
      template_entry = &element;
      break;
    }
    if (!template_entry) template_entry = &element;
  }
  if (!template_entry) return std::optional<fs::path>();
  const json base = *template_entry;  // copied: the array changes below

  struct Target {
    std::string slug;
    std::string display_name;
  };
  std::vector<Target> targets;
  for (const auto& entry : kModels) targets.push_back({std::string(entry.slug), std::string(entry.display_name)});
  // Added only when unlisted; otherwise the chosen slug would be a target twice.
  if (!is_listed(chosen)) targets.push_back({std::string(chosen), std::string(chosen)});

  for (const auto& target : targets) {
    json entry = base;
    entry.erase("tool_mode");
    entry.erase("multi_agent_version");
    entry["model"] = target.slug;
    entry["slug"] = target.slug;
    entry["display_name"] = target.display_name;
    entry["description"] = description();
    entry["visibility"] = "list";
    entry["supported_in_api"] = true;
    entry["priority"] = target.slug == chosen ? 0 : 6;
    entry["apply_patch_tool_type"] = "freeform";
    entry["context_window"] = 200000;
    entry["max_context_window"] = 200000;
    bool replaced = false;
    // Overwriting the first match in place keeps its position and stops repeated runs from piling
    // up duplicates. The loop must end there, since slug points into the value just replaced.
    for (auto& element : models) {
      const std::string* slug = slug_of(element);
      if (slug && *slug == target.slug) {
        element = std::move(entry);
        replaced = true;
        break;
      }
    }
    if (!replaced) models.push_back(std::move(entry));
  }

  if (auto written = write_text_atomic(cache_path, document.dump(-1, ' ', false, json::error_handler_t::replace));
      !written) {
    return std::unexpected(written.error());
  }
  return std::optional<fs::path>(cache_path);
}

}  // namespace korvel
