/*
 * Undoes the connector's edits to a settings file while keeping later ones, by comparing three
 * states of it: the first, the last written and the current. One public function changes a parsed
 * JSON document and serialises it anew; the other edits the current text, through a JSONC or a
 * dotenv path. The JSON paths put owned members back before they look at containers, since a
 * container goes only once it is empty. The outcome is returned as text, and nullopt means that no
 * file should remain.
 */
#include "actions/keep_changes.hpp"

#include "base/text.hpp"
#include "formats/dotenv_edit.hpp"
#include "formats/json_lookup.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/lenient_json.hpp"

namespace korvel {

namespace {

const json* at(const json& root, const MemberPath& path) { return find_path(root, path); }

// The object that holds the path's last member; null when a step is missing.
json* parent_of(json& root, const MemberPath& path) {
  // Stops one step short of the end: for a.b.c it walks a and b and returns the object under b,
  // and a one-step path returns the root itself.
  json* node = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(std::string(path[i]));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_object() ? node : nullptr;
}

// Missing and unreadable text both give nullopt. For the written copy that means no comparison is
// made, and the current values count as the connector's.
std::optional<json> parse(const std::optional<std::string>& text, Bom bom = Bom::Refuse) {
  if (!text) return std::nullopt;
  auto parsed = parse_lenient_json(*text, "", bom);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Longest path first, so {a}, {c}, {a, b} becomes {a, b}, {a}, {c}.
std::vector<MemberPath> deepest_first(std::vector<MemberPath> paths) {
  std::ranges::stable_sort(paths, [](const MemberPath& a, const MemberPath& b) { return a.size() > b.size(); });
  return paths;
}

std::optional<std::string> keep_later_jsonc_changes(const std::optional<std::string>& first,
                                                    const std::optional<std::string>& written,
                                                    const std::optional<std::string>& current,
                                                    const ManagedFile& file, bool even_if_changed) {
  if (!current) return current;
  std::optional<json> now = parse(current, Bom::Skip);
  // A file that did not exist counts as an empty object, which makes every owned member an
  // addition to remove. A first copy that exists but does not parse leaves this unset.
  std::optional<json> before = first ? parse(first, Bom::Skip) : std::optional<json>(json::object());
  if (!now || !before || !now->is_object()) return first;
  const std::optional<json> wrote = parse(written, Bom::Skip);
  const std::string label(file.label);

  std::string text = *current;
  json result = std::move(*now);  // what `text` reads as
  bool failed = false;
  // Text and parsed form advance together, and only when the edited text parses again. One failure
  // sets the flag, and the loops below then skip their remaining work. A successful edit replaces
  // the result, so pointers taken from it earlier must be looked up again.
  auto take = [&](Result<std::string> edited) {
    if (edited) {
      if (auto again = parse_lenient_json(*edited, label, Bom::Skip)) {
        text = std::move(*edited);
        result = std::move(*again);
        return;
      }
    }
    failed = true;
  };

  for (const auto& path : file.owned) {
    if (path.empty() || failed) continue;
    const json* value = at(result, path);
    if (!value) continue;
    if (wrote && !even_if_changed) {
      // With "a" written and "b" there now, the member was changed since and stays; only a value
      // that is still "a" is reverted.
      const json* ours = at(*wrote, path);
      if (!ours || *ours != *value) continue;
    }
    if (const json* first_value = at(*before, path)) {
      // Already the first value: its text stays as the user laid it out.
      if (*first_value != *value) take(jsonc_set(text, path, *first_value, label));
    } else {
      take(jsonc_remove(text, path, label));
    }
  }
  // Before the containers, so one that only held the connector's elements goes too.
  for (const auto& owned : file.owned_elements) {
    if (owned.array.empty() || !owned.ours || failed) continue;
    const json* array = at(result, owned.array);
    if (!array || !array->is_array()) continue;
    const json* first_array = at(*before, owned.array);
    // The connector's elements as the first file had them. With first [A, x], current [y, B] and x
    // and y the connector's, this is [x] and the expected array is [B, x]: y goes, and A stays
    // gone because other elements are taken from the current array alone.
    std::vector<json> back;
    if (first_array && first_array->is_array()) {
      for (const auto& element : *first_array) {
        if (owned.ours(element)) back.push_back(element);
      }
    }
    json expected = json::array();
    for (const auto& element : *array) {
      if (!owned.ours(element)) expected.push_back(element);
    }
    for (const auto& element : back) expected.push_back(element);
    if (expected == *array) continue;
    take(jsonc_replace_elements(text, owned.array, owned.ours, back, label));
    // An array that was not there first and holds nothing now goes, as a created object does.
    const json* left = at(result, owned.array);
    if (!failed && !first_array && left && left->is_array() && left->empty()) {
      take(jsonc_remove(text, owned.array, label));
    }
  }
  for (const auto& path : deepest_first(file.containers)) {
    // An object the first file already had stays, even when it is empty now.
    if (path.empty() || failed || at(*before, path)) continue;
    const json* value = at(result, path);
    if (!value || !value->is_object() || !value->empty()) continue;
    take(jsonc_remove(text, path, label));
  }
  // An edit that could not be made: the first state comes back whole, as for a file that
  // does not read.
  if (failed) return first;
  // Compares parsed values, so text that differs from the first only in layout or comments also
  // gives the first bytes. Without a first file, a result of {} equals the empty object above and
  // yields nullopt.
  if (result == *before) return first;
  return text;
}

std::optional<std::string> keep_later_dotenv_changes(const std::optional<std::string>& first,
                                                     const std::optional<std::string>& written,
                                                     const std::optional<std::string>& current,
                                                     const ManagedFile& file, bool even_if_changed) {
  if (!current) return current;
  std::string text = *current;
  for (auto name : file.owned_variables) {
    auto value = dotenv_value(text, name);
    if (!value) continue;
    if (written && !even_if_changed) {
      auto ours = dotenv_value(*written, name);
      if (!ours || *ours != *value) continue;
    }
    auto first_line = first ? dotenv_line(*first, name) : std::nullopt;
    // Starts as the unchanged text, so a variable that already holds its first value passes
    // through without an edit.
    Result<std::string> edited = text;
    if (!first_line) {
      edited = dotenv_remove(text, name);
    } else if (*dotenv_value(*first, name) != *value) {
      // The first file's own assignment, so its quoting and prefix come back too.
      edited = dotenv_put_line(text, name, *first_line);
    }
    // An edit that would change another variable: the first state comes back whole.
    if (!edited) return first;
    text = std::move(*edited);
  }
  if (text == first) return first;
  // There was no file and only blank text is left, so none stays behind. Any other remaining text,
  // such as a user's variable, keeps the file.
  if (!first && is_blank(text)) return first;
  return text;
}

}  // namespace

// Works on a parsed copy and writes it out anew, so the current layout is not kept. An owned
// member missing from the current document is not brought back: its removal counts as a later
// change.
std::optional<std::string> keep_later_json_changes(const std::optional<std::string>& first,
                                                   const std::optional<std::string>& written,
                                                   const std::optional<std::string>& current,
                                                   const std::vector<MemberPath>& owned,
                                                   const std::vector<MemberPath>& containers,
                                                   bool even_if_changed) {
  // Gone since: the connector's members went with it.
  if (!current) return current;
  std::optional<json> now = parse(current);
  std::optional<json> before = first ? parse(first) : std::optional<json>(json::object());
  if (!now || !before || !now->is_object()) return first;
  const std::optional<json> wrote = parse(written);

  json result = *now;
  for (const auto& path : owned) {
    if (path.empty()) continue;
    const json* value = at(result, path);
    if (!value) continue;
    if (wrote && !even_if_changed) {
      const json* ours = at(*wrote, path);
      if (!ours || *ours != *value) continue;
    }
    json* parent = parent_of(result, path);
    if (!parent) continue;
    const std::string name(path.back());
    if (const json* first_value = at(*before, path)) {
      (*parent)[name] = *first_value;
    } else {
      parent->erase(name);
    }
  }
  // Deepest first, so an emptied inner container lets its outer one go too.
  for (const auto& path : deepest_first(containers)) {
    if (path.empty() || at(*before, path)) continue;
    const json* value = at(result, path);
    if (!value || !value->is_object() || !value->empty()) continue;
    if (json* parent = parent_of(result, path)) parent->erase(std::string(path.back()));
  }
  if (result == *before) return first;
  return json_file_text(result);
}

std::optional<std::string> keep_later_text_changes(const std::optional<std::string>& first,
                                                   const std::optional<std::string>& written,
                                                   const std::optional<std::string>& current,
                                                   const ManagedFile& file, bool even_if_changed) {
  // Every other kind is taken for JSONC, and current text that does not parse as such gives the
  // first state.
  if (file.kind == ContentKind::Dotenv) {
    return keep_later_dotenv_changes(first, written, current, file, even_if_changed);
  }
  return keep_later_jsonc_changes(first, written, current, file, even_if_changed);
}

}  // namespace korvel
