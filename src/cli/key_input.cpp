#include "cli/key_input.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "cli/print.hpp"
#include "cli/usage.hpp"
#include "clients/known_keys.hpp"
#include "platform/console.hpp"
#include "store/preferences.hpp"

namespace korvel::cli {

namespace {

std::string read_standard_input() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// --key-stdin, else the variable: what the caller gave, if anything.
std::optional<std::string> given_key(bool from_stdin) {
  if (from_stdin) {
    std::string key = read_key_input();
    if (key.empty()) throw UsageProblem{"--key-stdin: standard input holds no key"};
    return key;
  }
  return api_key_from_environment();
}

// A key no command can take stops the command before it starts.
std::string usable(const std::string& key) {
  auto checked = read_api_key(key);
  if (!checked) throw Failure{checked.error().message};
  return std::move(*checked);
}

// The given key, else the saved one (`saved`).
std::string given_or_saved_key(bool from_stdin, std::optional<std::string> (*saved)()) {
  if (auto key = given_key(from_stdin)) return usable(*key);
  if (auto key = saved(); key && !is_blank(*key)) return usable(*key);
  throw UsageProblem{"No Korvel API key: pass --key-stdin, set KORVEL_API_KEY, or save one "
                     "with `key set`"};
}

// A catalog model's name, in any letter case, stands for its id ("Claude Sonnet 5"); any other
// id is passed on as given.
std::string model_id(const std::string& given) {
  std::string wanted;  // single spaces
  for (char c : trim(given)) {
    if (c == ' ' && wanted.ends_with(' ')) continue;
    wanted += c;
  }
  wanted = ascii_lower(wanted);
  for (const auto& model : kModels) {
    if (wanted == ascii_lower(model.display_name) || wanted == model.slug) {
      return std::string(model.slug);
    }
  }
  return given;
}

std::string catalog_ids() {
  std::string ids;
  for (const auto& model : kModels) ids.append(ids.empty() ? "" : ", ").append(model.slug);
  return ids;
}

}  // namespace

std::string read_key_input() {
  if (!platform::is_terminal(platform::Stream::In)) return trim(read_standard_input());
  auto line = platform::read_hidden_line("Korvel API key: ");
  if (!line) throw std::runtime_error("Could not read the key from the terminal: " + line.error().message);
  return trim(line->value_or(std::string()));
}

std::string api_key(bool from_stdin) { return given_or_saved_key(from_stdin, saved_korvel_api_key); }

std::string dry_run_key(bool from_stdin) {
  if (auto key = given_key(from_stdin)) return usable(*key);
  if (auto key = peek_saved_api_key(); key && !is_blank(*key)) return usable(*key);
  // A preview writes nothing, so it needs no key: a placeholder shows where it would go.
  std::fprintf(stderr, "No API key given: the preview uses the placeholder %s.\n", kPreviewKey);
  return kPreviewKey;
}

std::string model_or_saved(const std::string& given) {
  if (!given.empty()) return model_id(given);
  return saved_korvel_model().value_or(std::string(kDefaultModel));
}

// Said with the catalog, since a name with a typo lands here.
std::string checked_model(const std::string& given) {
  std::string model = model_or_saved(given);
  if (!read_model(model, ModelRule::PlainId)) {
    throw Failure{"Invalid model id\nModels in the catalog: " + catalog_ids() +
                  " (or their names, such as \"Claude Sonnet 5\")"};
  }
  return model;
}

std::string models_footer() {
  std::size_t width = 0;
  for (const auto& model : kModels) width = std::max(width, model.slug.size());
  std::string text = "Models in the catalog (the id, or the name in any letter case):\n";
  for (const auto& model : kModels) {
    text.append("  ").append(model.slug).append(width - model.slug.size() + 2, ' ');
    text.append(model.display_name).append("\n");
  }
  return text.append("Other model ids are passed on as given.");
}

}  // namespace korvel::cli
