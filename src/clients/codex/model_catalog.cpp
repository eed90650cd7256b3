/*
 * Supplies Codex with model lists in two forms: a catalog written whole from fixed fields, and
 * Codex's own model cache, patched in place. The patch clones an entry Codex put there itself, so
 * fields unknown to this code keep a form Codex has used. Connect goes through plan_models_cache,
 * which only describes the change, while refresh_models_cache applies the same patch directly
 * under the write lock. On disconnect, keep_later_cache_changes takes the patch out again and
 * leaves what Codex changed since.
 */
#include "clients/codex/model_catalog.hpp"

#include <algorithm>
#include <vector>

#include "base/constants.hpp"
#include "clients/codex/codex_paths.hpp"
#include "formats/lenient_json.hpp"
#include "store/data_files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

namespace {

using json = nlohmann::json;

constexpr std::string_view kBaseInstructions =
    "You are Codex, a coding agent. Follow the user's instructions and the repository guidance.";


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

std::string korvel_model_description() {
  return "Korvel route through " + std::string(gateway_host()) + ".";
}

// The id goes into both "model" and "slug", so the two must be changed together.
json catalog_entry(std::string_view model, std::string_view display_name, int priority) {
  return json{
      {"apply_patch_tool_type", "freeform"},
      {"base_instructions", kBaseInstructions},
      {"context_window", 200000},
      {"default_reasoning_level", "medium"},
      {"default_reasoning_summary", "none"},
      {"default_verbosity", "low"},
      {"description", korvel_model_description()},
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

// The chosen model gets priority 0 and the others 1, 2, 3 and so on in kModels order. Skipping the
// chosen one does not use up a number, and an id that is not in kModels still gets its entry.
std::string codex_catalog_text(std::string_view chosen) {
  json entries = json::array();
  // The chosen model comes first, under its own id as display name.
  entries.push_back(catalog_entry(chosen, chosen, 0));
  int priority = 1;
  for (const auto& entry : kModels) {
    if (entry.slug == chosen) continue;
    entries.push_back(catalog_entry(entry.slug, entry.display_name, priority++));
  }
  // By default dump throws on invalid UTF-8. The replace handler puts in the replacement character
  // instead, so an odd model id cannot end the call with an exception.
  return json{{"models", std::move(entries)}}.dump(2, ' ', false, json::error_handler_t::replace);
}

// The lock is held until the write has returned; when it cannot be taken, nothing is written.
Status write_codex_catalog(std::string_view chosen) {
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  return write_text_atomic(codex_catalog_path(), codex_catalog_text(chosen));
}

// Works on its own copy of the document. The result is nullopt when there is no "models" array or
// no entry that can serve as template, and callers then leave the cache text alone.
std::optional<json> patch_models_cache(json document, std::string_view chosen) {
  if (!document.is_object()) return std::nullopt;
  auto models_it = document.find("models");
  if (models_it == document.end() || !models_it->is_array()) return std::nullopt;
  json& models = *models_it;

  auto slug_of = [](const json& element) -> const std::string* {
    if (!element.is_object()) return nullptr;
    auto slug = element.find("slug");
    return slug != element.end() && slug->is_string() ? slug->get_ptr<const std::string*>() : nullptr;
  };
  // The template must be neither a listed model nor the chosen one, or the patch would clone its
  // own earlier work. The first such entry without "tool_mode" wins, otherwise the first such
  // entry. With one of ours, then A with "tool_mode", then B without it, A is noted and B replaces
  // it.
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
  if (!template_entry) return std::nullopt;
  const json base = *template_entry;  // copied: the array changes below

  struct Target {
    std::string slug;
    std::string display_name;
  };
  std::vector<Target> targets;
  for (const auto& entry : kModels) targets.push_back({std::string(entry.slug), std::string(entry.display_name)});
  // A chosen model outside kModels is added as a further target, with its id as display name.
  if (!is_listed(chosen)) targets.push_back({std::string(chosen), std::string(chosen)});

  for (const auto& target : targets) {
    json entry = base;
    // Erasing a key that is absent does nothing, so templates without these two fields need no
    // check.
    entry.erase("tool_mode");
    entry.erase("multi_agent_version");
    entry["model"] = target.slug;
    entry["slug"] = target.slug;
    entry["display_name"] = target.display_name;
    entry["description"] = korvel_model_description();
    entry["visibility"] = "list";
    entry["supported_in_api"] = true;
    entry["priority"] = target.slug == chosen ? 0 : 6;
    entry["apply_patch_tool_type"] = "freeform";
    entry["context_window"] = 200000;
    entry["max_context_window"] = 200000;
    bool replaced = false;
    // An entry with the same slug is replaced whole and keeps its place in the array; otherwise
    // the new one goes to the end. Patching again therefore adds no duplicates.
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

  return document;
}

// No entry is returned when the cache is missing or unreadable: connect patches a cache but does
// not create one.
std::optional<PlannedFile> plan_models_cache(std::string_view chosen) {
  PlannedFile entry{.path = codex_models_cache_path(),
                    .policy = models_cache_policy(),
                    .mode = ApplyMode::Write,
                    .kind = ContentKind::CompactJson,
                    .best_effort = true};
  if (!path_exists(entry.path)) return std::nullopt;
  auto text = read_text_file(entry.path);
  if (!text) return std::nullopt;
  // Its first state is kept even when there is nothing to patch: Codex may fill it later.
  entry.before = *text;
  // Before and after start out equal, so text that cannot be parsed or patched is planned
  // unchanged.
  entry.after = std::move(*text);
  // Codex's own file is read like every other JSON file: strictly, with the nesting limit.
  auto document = parse_strict_json(*entry.before);
  if (!document) return entry;
  if (auto patched = patch_models_cache(std::move(*document), chosen)) {
    entry.after = patched->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return entry;
}

// Returns the cache path when the cache holds the patch, whether written now or already there. An
// empty optional means there is no cache, or none that can be patched; errors are for a failed
// lock, read or write.
Result<std::optional<fs::path>> refresh_models_cache(std::string_view chosen) {
  if (!path_exists(codex_models_cache_path())) return std::optional<fs::path>();
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  const ReversibleFile cache(codex_models_cache_path(), models_cache_policy());
  auto text = read_text_file(cache.path());
  if (!text) return std::unexpected(text.error());
  // This has to come before the replace below, or the text from before the patch would be lost. It
  // also comes before parsing, so a cache that cannot be patched yet has its first state kept too.
  if (auto kept = cache.keep_first_state(); !kept) return std::unexpected(kept.error());
  auto document = parse_strict_json(*text);
  if (!document) return std::optional<fs::path>();
  auto patched = patch_models_cache(std::move(*document), chosen);
  if (!patched) return std::optional<fs::path>();
  const std::string after = patched->dump(-1, ' ', false, json::error_handler_t::replace);
  // A pass that finds the cache as it should be writes nothing.
  if (after == *text) return std::optional<fs::path>(cache.path());
  // The written text is recorded only after the replace succeeded, so the record does not claim
  // content that never reached the file.
  if (auto written = cache.replace(after); !written) return std::unexpected(written.error());
  (void)cache.keep_written(after);
  return std::optional<fs::path>(cache.path());
}

namespace {

const json* models_of(const json& document) {
  if (!document.is_object()) return nullptr;
  auto it = document.find("models");
  return it != document.end() && it->is_array() ? &*it : nullptr;
}

// Accepts null, so the result of models_of can be passed straight in. The pointer refers into the
// array itself and is valid only until that array changes.
const json* entry_for(const json* models, const std::string& slug) {
  if (!models) return nullptr;
  for (const auto& element : *models) {
    if (!element.is_object()) continue;
    auto it = element.find("slug");
    if (it != element.end() && it->is_string() && it->get_ref<const std::string&>() == slug) {
      return &element;
    }
  }
  return nullptr;
}

}  // namespace

// `written` is the connector's last patch, the measure for what is still its own. If first is [A],
// written [A, K] and current [A, K, B] with K a listed model and unchanged, the result is [A, B].
// Without a first state the current text stays. When either text cannot be parsed, or the current
// one has no "models" array, the first state comes back whole.
std::optional<std::string> keep_later_cache_changes(const std::optional<std::string>& first,
                                                    const std::optional<std::string>& written,
                                                    const std::string& current) {
  if (!first) return current;
  auto now = parse_strict_json(current);
  auto before = parse_strict_json(*first);
  if (!now || !before || !models_of(*now)) return first;
  // Stays empty when no patch was recorded or the record cannot be parsed. The current entries
  // then stand in for the written ones, and the comparison further down lets them all through.
  std::optional<json> wrote;
  if (written) {
    if (auto parsed = parse_strict_json(*written)) wrote = std::move(*parsed);
  }
  // Ours: every listed model, and whatever else the last patch entered under our description.
  std::vector<std::string> ours;
  for (const auto& entry : kModels) ours.emplace_back(entry.slug);
  // The description finds models that are not in kModels, such as a chosen id of the user's own.
  if (const json* models = wrote ? models_of(*wrote) : models_of(*now)) {
    for (const auto& element : *models) {
      if (!element.is_object() || !element.contains("slug") || !element["slug"].is_string()) continue;
      auto description = element.find("description");
      if (description != element.end() && *description == korvel_model_description()) {
        const std::string slug = element["slug"].get<std::string>();
        if (std::ranges::find(ours, slug) == ours.end()) ours.push_back(slug);
      }
    }
  }
  json result = *now;
  json& models = result["models"];
  for (const auto& slug : ours) {
    const json* current_entry = entry_for(&models, slug);
    // A model that is no longer in the cache is not brought back, even if the first state had it.
    if (!current_entry) continue;
    // Only while it still holds what the connector wrote: Codex may have replaced it since.
    const json* wrote_entry = wrote ? entry_for(models_of(*wrote), slug) : current_entry;
    // The whole entry is compared, so one changed field is enough to leave it as it stands.
    if (!wrote_entry || *wrote_entry != *current_entry) continue;
    const json* first_entry = entry_for(models_of(*before), slug);
    // Finds the iterator of the entry by its address. An entry the first state knew gets its old
    // content back, and one that connect added is erased. The loop must end right there, because
    // erasing invalidates the iterator and the pointer.
    for (auto it = models.begin(); it != models.end(); ++it) {
      if (&*it != current_entry) continue;
      if (first_entry) {
        *it = *first_entry;
      } else {
        models.erase(it);
      }
      break;
    }
  }
  // Equal JSON can still differ in spacing or key order, so the first text itself is returned
  // instead of a new dump.
  if (result == *before) return first;
  return result.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvel
