/*
 * Writes the two marked blocks for Codex's config.toml and merges them into the user's text. The
 * merge first drops earlier blocks and whatever would clash with the new ones, then puts the model
 * block on top and the provider block at the end. That order matters in TOML: top-level keys must
 * stand before the first table header, and lines after the provider header would belong to its
 * table.
 */
#include "clients/codex/config_block.hpp"

#include <cstdio>

#include "base/constants.hpp"
#include "base/text.hpp"

namespace korvel {

// Quotes text as a TOML basic string. Bytes from 0x80 up pass through unchanged, so UTF-8
// survives.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte would be negative and pass the `< 0x20` test; the cast
    // prevents that.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", u);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The start marker alone is enough, wherever it stands in the text; no end marker is looked for.
bool has_codex_block(std::string_view text) { return text.find(kCodexStartMarker) != std::string_view::npos; }

std::string codex_model_block(std::string_view model, const std::filesystem::path& catalog_path) {
  return std::string(kCodexStartMarker) + "\n" +                                     //
         "model = " + toml_string(model) + "\n" +                                    //
         "model_provider = " + toml_string(kCodexProviderId) + "\n" +                //
         "model_catalog_json = " + toml_string(path_text(catalog_path)) + "\n" +
         std::string(kCodexEndMarker);
}

std::string codex_provider_block(std::string_view base_url, std::string_view api_key) {
  std::string items;
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    if (i > 0) items += ",\n";
    items += "    { model = " + toml_string(kModels[i].slug) +
             ", display_name = " + toml_string(kModels[i].display_name) + " }";
  }
  return std::string(kCodexStartMarker) + "\n" +                              //
         "[model_providers." + std::string(kCodexProviderId) + "]\n" +       //
         "name = " + toml_string("Korvel") + "\n" +                           //
         "base_url = " + toml_string(base_url) + "\n" +                       //
         "wire_api = " + toml_string("responses") + "\n" +                    //
         "supports_websockets = false\n" +                                    //
         "experimental_bearer_token = " + toml_string(api_key) + "\n" +       //
         "models = [\n" + items + "\n]\n" +                                   //
         std::string(kCodexEndMarker);
}

// "a\r\nb\n" gives "a" and "b". The merge joins lines with a plain line feed, so a file with CRLF
// endings comes out with LF.
std::vector<std::string> split_config_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// From `model = "a"`, `[x]`, `y = 1` the first line goes and the other two are kept between the
// new blocks.
std::string merge_codex_config(std::string_view existing, std::string_view model_block,
                               std::string_view provider_block) {
  const std::string provider_header = "[model_providers." + std::string(kCodexProviderId) + "]";
  auto lines = split_config_lines(existing);

  // A start marker opens a block only when an end marker follows it; a lone start marker line
  // goes by itself and the user's later lines stay.
  std::size_t last_end = std::string::npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]) == kCodexEndMarker) last_end = i;
  }

  bool in_block = false, in_provider = false, in_other = false;
  std::string kept;
  bool first = true;
  auto keep = [&](const std::string& line) {
    if (!first) kept += '\n';
    kept += line;
    first = false;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string t = trim(line);
    if (t == kCodexStartMarker) {
      in_block = last_end != std::string::npos && last_end > i;
      continue;
    }
    if (in_block) {
      if (t == kCodexEndMarker) in_block = false;
      continue;
    }
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // A provider table outside the markers is dropped up to the next header, because TOML does
      // not allow the same table to be defined twice.
      if (t == provider_header) {
        in_provider = in_other = true;
        continue;
      }
      in_provider = false;
      in_other = true;
      keep(line);
      continue;
    }
    if (in_provider) continue;
    // These keys are dropped only before the first table header, where they would duplicate those
    // of the model block. A `model = ` line inside another table is the user's and stays.
    if (!in_other && (t.starts_with("model = ") || t.starts_with("model_provider = ") ||
                      t.starts_with("model_catalog_json = "))) {
      continue;
    }
    keep(line);
  }

  // Trimming keeps blank lines around the user's text from piling up when connect runs again.
  std::string rest = trim(kept);
  std::string out(model_block);
  out += "\n\n";
  if (!rest.empty()) out += rest + "\n\n";
  out += provider_block;
  out += "\n";
  return out;
}

}  // namespace korvel
