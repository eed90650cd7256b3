#pragma once
// The two marked blocks that the connector keeps in Codex's config.toml, edited as lines of
// text: the model block first (top-level keys), the provider table last.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvel {

inline constexpr std::string_view kCodexStartMarker = "# >>> Korvel Codex Connector";
inline constexpr std::string_view kCodexEndMarker = "# <<< Korvel Codex Connector";
inline constexpr std::string_view kCodexProviderId = "tolvarine";

[[nodiscard]] bool has_codex_block(std::string_view text);
// The catalog path is the file that model_catalog_json names.
[[nodiscard]] std::string codex_model_block(std::string_view model, const std::filesystem::path& catalog_path);
[[nodiscard]] std::string codex_provider_block(std::string_view base_url, std::string_view api_key);
// Reads the user's text as TOML statements, line by line, so that every kept line stays as it was.
[[nodiscard]] std::string merge_codex_config(std::string_view existing, std::string_view model_block,
                                             std::string_view provider_block);
// The user's part of a config: the text without the managed blocks, the Korvel provider table
// and the top-level keys the model block sets (trimmed), and those top-level lines themselves.
struct CodexUserText {
  std::string rest;
  std::vector<std::string> replaced;
};
// `close_gaps`: a blank line after removed lines goes when a blank line stands before them.
[[nodiscard]] CodexUserText split_codex_config(std::string_view existing, bool close_gaps = false);
// The config with only what connect put there taken back: the blocks go, the top-level keys
// they replaced come back from `first` (nullopt: there was no file), everything else stays.
// Nothing else changed since: `first` itself. nullopt: the file goes.
[[nodiscard]] std::optional<std::string> keep_later_codex_changes(
    const std::optional<std::string>& first, std::string_view current);
// Refuses a merged text that TOML cannot read when the user's own text could (an empty text can).
// The error holds the parser's description and position only, never a piece of either text.
[[nodiscard]] Status check_codex_merge(std::string_view existing, std::string_view merged);

// What the managed blocks say: the model of the model block and the base URL of the provider
// block, escapes decoded. Keys outside the markers are not the connector's and are not read.
struct CodexBlockSettings {
  std::optional<std::string> model;
  std::optional<std::string> base_url;
};
[[nodiscard]] CodexBlockSettings read_codex_block_settings(std::string_view text);
// What the whole file names: its model and the chosen provider's base URL (nothing for a file
// TOML cannot read).
[[nodiscard]] CodexBlockSettings read_codex_file_settings(std::string_view text);
// The key the Korvel provider table names (`experimental_bearer_token`), trimmed; empty when it
// names none or only a blank one. Read from the whole file, else from the managed blocks.
[[nodiscard]] std::vector<std::string> codex_secret_values(std::string_view text);
// Connect refuses to merge into a file Codex itself could not read.
[[nodiscard]] Status check_codex_config(std::string_view text, const std::string& label);

// Lines split at line feeds, a carriage return before each removed; a last empty piece is none.
[[nodiscard]] std::vector<std::string> split_config_lines(std::string_view text);

}  // namespace korvel
