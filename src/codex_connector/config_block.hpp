#pragma once
// The two marked blocks that the connector keeps in Codex's config.toml, edited as lines of
// text: the model block first (top-level keys), the provider table last.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr std::string_view kCodexStartMarker = "# >>> Korvel Codex Connector";
inline constexpr std::string_view kCodexEndMarker = "# <<< Korvel Codex Connector";
inline constexpr std::string_view kCodexProviderId = "tolvarine";

// A TOML basic string; control characters are escaped the TOML way so the file stays valid.
std::string toml_string(std::string_view text);
bool has_codex_block(std::string_view text);
std::string codex_model_block(std::string_view model);
std::string codex_provider_block(std::string_view base_url, std::string_view api_key);
std::string merge_codex_config(std::string_view existing, std::string_view model_block,
                               std::string_view provider_block);

// Lines split at line feeds, a carriage return before each removed; a last empty piece is none.
std::vector<std::string> split_config_lines(std::string_view text);

}  // namespace korvel
