/*
 * Gathers the keys that must stay out of printed text and tests bytes or arguments against them.
 * secret_values picks the keys out of one file's bytes; known_keys applies it to the kept copies
 * of the clients' files and adds the keys found elsewhere. holds_key joins both views of a file,
 * and holds_key_check wraps it for planned files with a list it reads once. shown_argument reads
 * the same list only for an argument that might be quoted.
 */
#include "clients/known_keys.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/quoted_argument.hpp"
#include "base/text.hpp"
#include "clients/registry.hpp"
#include "formats/dotenv_edit.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"
#include "formats/secret_mask.hpp"
#include "platform/environment.hpp"
#include "store/data_files.hpp"
#include "store/files.hpp"

namespace korvel {

namespace {

// Empty values are dropped here, so callers can pass a trimmed blank unchecked. The first
// occurrence keeps its place.
void add_once(std::vector<std::string>& keys, std::string key) {
  if (key.empty() || std::ranges::find(keys, key) != keys.end()) return;
  keys.push_back(std::move(key));
}

// The bytes of every copy in the policy's folder that holds what the connector wrote.
template <class Each>
void each_written_copy(const FilePolicy& policy, Each each) {
  if (!policy.written) return;
  const std::string suffix = "." + policy.written->extension;
  std::error_code ec;
  fs::directory_iterator entries(policy.folder, ec);
  // A missing folder sets `ec` and the loop ends before its first turn: no copies, and no
  // exception.
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = path_string(entries->path().filename());
    if (!name.starts_with(policy.written->prefix) || !name.ends_with(suffix)) continue;
    if (auto bytes = read_file_bytes(entries->path())) each(*bytes);
  }
}

TextSyntax syntax_of(const ManagedFile& file) {
  switch (file.kind) {
    case ContentKind::Dotenv:
      return TextSyntax::Dotenv;
    case ContentKind::Toml:
      return TextSyntax::Toml;
    default:
      return TextSyntax::Json;
  }
}

bool masks_a_known_key(std::string_view bytes, TextSyntax syntax, const std::vector<std::string>& known) {
  if (known.empty()) return false;
  // What the general rules mask appears in both results and cancels out, so a difference can only
  // come from a known key.
  return mask_text(bytes, syntax, {.known_secrets = known}) != mask_text(bytes, syntax, {});
}

}  // namespace

std::vector<std::string> secret_values(const ManagedFile& file, std::string_view bytes) {
  // A file's own reader replaces the lookups below, and its result is returned as it is: trimming
  // and dropping blanks are then the reader's job, as whole_key does for OpenCode's key file.
  if (file.read_secrets) return file.read_secrets(bytes);
  std::vector<std::string> values;
  if (file.kind == ContentKind::Dotenv) {
    for (auto name : file.secret_variables) {
      if (auto value = dotenv_value(bytes, name)) add_once(values, trim(*value));
    }
    return values;
  }
  if (file.secrets.empty()) return values;
  auto document = parse_lenient_json(bytes, std::string(file.label), Bom::Skip);
  // Bytes that do not parse look the same to the caller as bytes without a key; holds_key still
  // searches them for the known keys.
  if (!document) return values;
  for (const auto& place : file.secrets) {
    if (auto value = string_at(find_path(*document, place))) add_once(values, trim(*value));
  }
  return values;
}

std::optional<std::string> api_key_from_environment() {
  auto given = platform::env(kApiKeyVariable);
  if (!given || is_blank(*given)) return std::nullopt;
  return trim(*given);
}

std::vector<std::string> known_keys(std::string_view given) {
  std::vector<std::string> keys;
  add_once(keys, trim(given));
  if (auto variable = api_key_from_environment()) add_once(keys, std::move(*variable));
  if (auto legacy = read_text_file(legacy_api_key_path())) add_once(keys, trim(*legacy));
  for (const Client* client : all_clients()) {
    for (const auto& file : client->files) {
      // Without a secret place, variable or reader, secret_values finds nothing, so the copies are
      // not read. pi's settings.json is such a file.
      if (file.secrets.empty() && file.secret_variables.empty() && !file.read_secrets) continue;
      // Older copies count too: a key that a later connect replaced stays known while a copy with
      // it remains.
      each_written_copy(file.policy(client->id), [&](const std::string& bytes) {
        for (auto& value : secret_values(file, bytes)) add_once(keys, std::move(value));
      });
    }
  }
  return keys;
}

bool holds_key(const ManagedFile& file, std::string_view bytes, const std::vector<std::string>& known) {
  return !secret_values(file, bytes).empty() || masks_a_known_key(bytes, syntax_of(file), known);
}

std::string shown_argument(std::string_view argument, std::string_view given) {
  // The rule alone decides for most arguments; the copies are read only when it would quote.
  if (is_version_id(argument)) return std::string(argument);
  if (!may_print_back(argument)) return std::string(kNotShown);
  // The vector selects the overload from base/quoted_argument.hpp, so this call is not a
  // recursion.
  return shown_argument(argument, known_keys(given));
}

HoldsKey holds_key_check() {
  // The lambda holds the pointer by value, so its copies share one list, and it can fill the list
  // although its call operator is const.
  auto known = std::make_shared<std::optional<std::vector<std::string>>>();
  return [known](std::string_view tool, const PlannedFile& file) {
    // An entry without new bytes, such as the auth.json that plan_opencode resets, answers before
    // any copy is read.
    if (!file.after) return false;
    if (!*known) *known = known_keys();
    const ManagedFile* managed = nullptr;
    if (const Client* client = find_client(tool)) {
      for (const auto& candidate : client->files) {
        if (candidate.path() == file.path) managed = &candidate;
      }
    }
    if (!managed || managed->key_free) return false;
    return holds_key(*managed, *file.after, **known);
  };
}

}  // namespace korvel
