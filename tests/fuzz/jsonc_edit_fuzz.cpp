// libFuzzer target for the in-place JSONC editor: every edit of text the lenient reader takes
// must read back as the document with that one change made, keep strict JSON strict, and fail
// only with the reader's or the editor's own texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/lenient_json.hpp"

namespace {

using korvel::json;
using korvel::MemberPath;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_strict(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return korvel::parse_strict_json(text).has_value();
}

// The object that holds the path's last member (missing ones created when asked); false when
// a step is missing or is not an object.
bool walk(json& document, const MemberPath& path, bool create, json*& parent) {
  json* node = &document;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    auto it = node->find(std::string(path[i]));
    if (it == node->end()) {
      if (!create) return false;
      it = node->emplace(std::string(path[i]), json::object()).first;
    }
    if (!it->is_object()) return false;
    node = &*it;
  }
  parent = node;
  return true;
}

void check(std::string_view text, const json& original, const korvel::Result<std::string>& edited,
           const std::optional<json>& expected) {
  if (!edited) {
    const auto& m = edited.error().message;
    if (m == "Config root must be a JSON object") {
      if (original.is_object()) std::abort();
      return;
    }
    if (m.starts_with("Config field ")) {
      if (expected) std::abort();
      return;
    }
    // Only a result nested past the reader's limit may fail the final check.
    if (!expected || korvel::parse_strict_json(korvel::json_file_text(*expected))) std::abort();
    return;
  }
  if (!original.is_object() || !expected) std::abort();
  auto again = korvel::parse_lenient_json(*edited, "fuzz", korvel::Bom::Skip);
  if (!again || *again != *expected) std::abort();
  if (is_strict(text) && !is_strict(*edited)) std::abort();
  if (text.starts_with(kBom) != edited->starts_with(kBom)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = korvel::parse_lenient_json(text, "fuzz", korvel::Bom::Skip);
  if (!parsed) {
    auto edited = korvel::jsonc_set(text, {"a"}, 1, "fuzz");
    if (edited || edited.error().message != parsed.error().message) std::abort();
    return 0;
  }
  const json& original = *parsed;

  // Paths: fixed ones, and the keys the document holds (two levels deep).
  std::vector<std::string> keys = {"a", "b"};
  if (original.is_object()) {
    for (auto it = original.begin(); it != original.end() && keys.size() < 6; ++it) {
      keys.push_back(it.key());
      if (it->is_object() && !it->empty()) keys.push_back(it->begin().key());
    }
  }
  std::vector<MemberPath> paths;
  for (const auto& k : keys) paths.push_back({k});
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) paths.push_back({keys[i], keys[i + 1]});

  const json values[] = {json(1), json("v\xC3\xA9\n"), json{{"x", json::array({1, json::object()})}},
                         json::array()};
  auto ours = [](const json& e) { return e.is_number(); };
  const std::vector<json> added = {json("x"), json{{"k", true}}};

  for (std::size_t p = 0; p < paths.size(); ++p) {
    const MemberPath& path = paths[p];
    json* parent = nullptr;
    {
      const json& value = values[p % std::size(values)];
      std::optional<json> expected = original;
      if (!original.is_object() || !walk(*expected, path, true, parent)) {
        expected.reset();
      } else {
        (*parent)[std::string(path.back())] = value;
      }
      check(text, original, korvel::jsonc_set(text, path, value, "fuzz"), expected);
    }
    {
      std::optional<json> expected = original;
      auto edited = korvel::jsonc_remove(text, path, "fuzz");
      if (!original.is_object()) {
        expected.reset();
      } else if (walk(*expected, path, false, parent)) {
        parent->erase(std::string(path.back()));
      } else {
        // A missing step leaves the text as it is; one that is not an object is an error.
        json probe = original;
        if (walk(probe, path, true, parent)) {
          if (!edited || *edited != text) std::abort();
          continue;
        }
        expected.reset();
      }
      check(text, original, edited, expected);
    }
    {
      std::optional<json> expected = original;
      if (!original.is_object() || !walk(*expected, path, true, parent)) {
        expected.reset();
      } else {
        auto it = parent->find(std::string(path.back()));
        if (it == parent->end()) {
          (*parent)[std::string(path.back())] = json(added);
        } else if (!it->is_array()) {
          expected.reset();
        } else {
          json kept = json::array();
          for (const auto& e : *it) {
            if (!ours(e)) kept.push_back(e);
          }
          for (const auto& e : added) kept.push_back(e);
          *it = kept;
        }
      }
      check(text, original, korvel::jsonc_replace_elements(text, path, ours, added, "fuzz"), expected);
    }
  }
  return 0;
}
