/*
 * Takes the connector's members out of a JSON file while keeping what else changed since. It
 * compares three texts: the first state, the last one written and the current one. Starting from
 * the current document, it puts each owned member back to its first value or erases it, then
 * removes containers left empty.
 */
#include "clients/keep_changes.hpp"

#include "clients/json_lookup.hpp"
#include "clients/lenient_json.hpp"

namespace korvel {

namespace {

const json* at(const json& root, const MemberPath& path) { return find_path(root, path); }

// The object that holds the path's last member; null when a step is missing.
json* parent_of(json& root, const MemberPath& path) {
  // The last step is not followed, so a path of one member gives the root itself.
  json* node = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(std::string(path[i]));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_object() ? node : nullptr;
}

// Missing and unparsable text both give nullopt; the caller treats the two differently where it
// matters.
std::optional<json> parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_lenient_json(*text, "");
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<std::string> keep_later_json_changes(const std::optional<std::string>& first,
                                                   const std::optional<std::string>& written,
                                                   const std::optional<std::string>& current,
                                                   const std::vector<MemberPath>& owned,
                                                   const std::vector<MemberPath>& containers,
                                                   bool even_if_changed) {
  // Gone since: the connector's members went with it.
  if (!current) return current;
  std::optional<json> now = parse(current);
  // No first file counts as {}, so owned members have no first value and are erased. A first file
  // that does not parse gives nullopt instead.
  std::optional<json> before = first ? parse(first) : std::optional<json>(json::object());
  // Without two readable documents there is nothing to merge, so the first state comes back whole.
  if (!now || !before || !now->is_object()) return first;
  const std::optional<json> wrote = parse(written);

  json result = *now;
  for (const auto& path : owned) {
    if (path.empty()) continue;
    const json* value = at(result, path);
    // A member removed since stays removed, even if the first file had it.
    if (!value) continue;
    if (wrote && !even_if_changed) {
      const json* ours = at(*wrote, path);
      // With "a" first and "b" written, a current "b" goes back to "a", but a current "c" is a
      // later choice and stays. Without a readable written copy this test is skipped and the
      // member is put back.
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
  std::vector<MemberPath> created = containers;
  std::ranges::sort(created, [](const MemberPath& a, const MemberPath& b) { return a.size() > b.size(); });
  for (const auto& path : created) {
    // A container the first file already had stays, even when it is empty now.
    if (path.empty() || at(*before, path)) continue;
    const json* value = at(result, path);
    if (!value || !value->is_object() || !value->empty()) continue;
    if (json* parent = parent_of(result, path)) parent->erase(std::string(path.back()));
  }
  // Equal content returns the first text itself, with its own layout and comments; for a file that
  // did not exist that is nullopt.
  if (result == *before) return first;
  return json_file_text(result);
}

}  // namespace korvel
