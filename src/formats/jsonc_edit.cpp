#include "formats/jsonc_edit.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "formats/json_lookup.hpp"
#include "formats/jsonc_scan.hpp"
#include "formats/lenient_json.hpp"

namespace korvel {

namespace {

using json = nlohmann::json;
using namespace jsonc;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text{};
};

std::string_view line_ending_of(std::string_view text) {
  auto nl = text.find('\n');
  return nl != npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::string dump_scalar(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::strict); }

// A value as the connector writes it into someone's file: scalars compact, containers one
// member or element per line.
void write_value(std::string& out, const json& value, const std::string& indent, const std::string& step,
                 std::string_view eol) {
  if (!value.is_structured() || value.empty()) {
    out += value.is_object() ? "{}" : value.is_array() ? "[]" : dump_scalar(value);
    return;
  }
  const std::string inner = indent + step;
  out += value.is_object() ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    out += eol;
    out += inner;
    if (value.is_object()) {
      out += dump_scalar(json(it.key()));
      out += ": ";
    }
    write_value(out, *it, inner, step, eol);
  }
  out += eol;
  out += indent;
  out += value.is_object() ? '}' : ']';
}

std::string item_text(const std::optional<std::string>& key, const json& value, const std::string& indent,
                      const std::string& step, std::string_view eol) {
  std::string out;
  if (key) {
    out += dump_scalar(json(*key));
    out += ": ";
  }
  write_value(out, value, indent, step, eol);
  return out;
}

// The file's indentation step: how much deeper a member stands than the line of the object
// that holds it, from the innermost container outwards; two spaces when nothing tells.
std::string step_of(const Scanner& scanner, const std::vector<Container>& chain) {
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    for (const auto& item : c->items) {
      if (!scanner.starts_line(item.start)) continue;
      auto inner = scanner.indentation(item.start);
      auto outer = scanner.indentation(c->open);
      if (inner.size() > outer.size() && inner.starts_with(outer)) return inner.substr(outer.size());
      break;
    }
  }
  return "  ";
}

std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
  std::ranges::stable_sort(edits, [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const auto& e : edits) {
    if (e.begin < at || e.end < e.begin || e.end > text.size()) throw Unexpected{};
    out.append(text.substr(at, e.begin - at));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

struct NewItem {
  std::optional<std::string> key{};
  json value{};
};

// Edits that add items after the container's last one (or fill an empty one).
std::vector<Edit> insertion(const Scanner& scanner, const std::vector<Container>& chain,
                            const std::vector<NewItem>& items, std::string_view eol) {
  const Container& c = chain.back();
  const std::string_view s = scanner.text();
  const std::string step = step_of(scanner, chain);
  std::vector<Edit> edits;
  if (items.empty()) return edits;

  if (c.items.empty()) {
    // The container opens over several lines; comments inside it stay before the new items.
    const std::string indent = scanner.indentation(c.open);
    const std::string inner = indent + step;
    std::size_t trim = c.close;
    while (trim > c.open + 1 && std::string_view(" \t\r\n").find(s[trim - 1]) != npos) --trim;
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      text += eol;
      text += inner;
      text += item_text(items[i].key, items[i].value, inner, step, eol);
      if (i + 1 < items.size()) text += ',';
    }
    text += eol;
    text += indent;
    text += s[c.close];
    if (c.lone_comma != npos) edits.push_back({c.lone_comma, c.lone_comma + 1, {}});
    edits.push_back({trim, c.close + 1, std::move(text)});
    return edits;
  }

  const Item& last = c.items.back();
  const bool trailing = last.comma != npos;
  const std::size_t after = trailing ? last.comma + 1 : last.value_end;
  const std::string indent = scanner.indentation(last.start);
  // On a line of its own when a line break parts it from the item or bracket before it (a
  // comment may stand before it on its line).
  const std::size_t before_last =
      c.items.size() > 1 ? c.items[c.items.size() - 2].value_end : c.open + 1;
  if (s.substr(before_last, last.start - before_last).find('\n') == npos) {
    // A container written on one line stays on one line.
    std::string text;
    for (const auto& item : items) {
      text += trailing ? " " : ", ";
      text += item_text(item.key, item.value, indent, step, eol);
      if (trailing) text += ',';
    }
    edits.push_back({after, after, std::move(text)});
    return edits;
  }
  // After the last item's line, so a comment at its end stays with it.
  auto line_break = scanner.rest_of_line(after);
  const std::size_t at = line_break ? line_break->begin : after;
  std::string text;
  if (!trailing) {
    if (at == last.value_end) {
      text += ',';
    } else {
      edits.push_back({last.value_end, last.value_end, ","});
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += eol;
    text += indent;
    text += item_text(items[i].key, items[i].value, indent, step, eol);
    if (trailing || i + 1 < items.size()) text += ',';
  }
  edits.push_back({at, at, std::move(text)});
  return edits;
}

// Edits that take out the items marked, with their lines when they stand alone on them, and
// the comma that would be left trailing where the file had none.
std::vector<Edit> removal(const Scanner& scanner, const Container& c, const std::vector<bool>& removed) {
  const std::string_view s = scanner.text();
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    if (!removed[i]) continue;
    const Item& item = c.items[i];
    const bool comma_on_line =
        item.comma == npos || s.substr(item.value_end, item.comma - item.value_end).find('\n') == npos;
    const std::size_t after = item.comma != npos ? item.comma + 1 : item.value_end;
    std::optional<LineBreak> line_break;
    if (comma_on_line && scanner.starts_line(item.start)) line_break = scanner.rest_of_line(after);
    if (line_break) {
      ranges.emplace_back(scanner.line_start(item.start), line_break->end);
    } else if (item.comma != npos) {
      std::size_t end = item.comma + 1;
      while (end < s.size() && is_blank_byte(s[end])) ++end;
      ranges.emplace_back(item.start, end);
    } else {
      std::size_t begin = item.start;
      while (begin > 0 && is_blank_byte(s[begin - 1])) --begin;
      ranges.emplace_back(begin, item.value_end);
    }
  }
  if (ranges.empty()) return {};

  // The last item went and had no comma: the one that is now last loses its comma.
  const Item* new_last = nullptr;
  for (std::size_t i = c.items.size(); i-- > 0;) {
    if (!removed[i]) {
      new_last = &c.items[i];
      break;
    }
  }
  if (removed.back() && c.items.back().comma == npos && new_last && new_last->comma != npos) {
    std::size_t end = new_last->comma + 1;
    std::size_t probe = end;
    while (probe < s.size() && is_blank_byte(s[probe])) ++probe;
    const bool meets_removal = std::ranges::any_of(
        ranges, [&](const auto& r) { return r.first <= probe && probe <= r.second && r.first < r.second; });
    if (meets_removal) end = probe;
    ranges.emplace_back(new_last->comma, end);
  }

  std::ranges::sort(ranges);
  std::vector<Edit> edits;
  for (const auto& [b, e] : ranges) {
    if (!edits.empty() && b <= edits.back().end) {
      edits.back().end = std::max(edits.back().end, e);
    } else {
      edits.push_back({b, e, {}});
    }
  }
  return edits;
}

// The last item under `key` (the one readers use).
std::optional<std::size_t> find_member(const Container& c, std::string_view key) {
  for (std::size_t i = c.items.size(); i-- > 0;) {
    if (c.items[i].key == key) return i;
  }
  return std::nullopt;
}

Error object_error(std::string_view key) {
  return invalid("Config field " + std::string(key) + " must be an object");
}
Error array_error(std::string_view key) { return invalid("Config field " + std::string(key) + " must be an array"); }

// A value holding the rest of the path: {"b": {"c": value}} for the steps b, c.
json nested(const MemberPath& path, std::size_t from, const json& value) {
  json out = value;
  for (std::size_t i = path.size(); i-- > from;) out = json{{std::string(path[i]), std::move(out)}};
  return out;
}

// The document with the change made, which the edited text must read as; `changes` is false
// when there is nothing to do (a member to remove that is not there).
struct Expected {
  json document{};
  bool changes = true;
};

enum class Kind { Set, Remove, Elements };

struct Request {
  Kind kind = Kind::Set;
  const MemberPath* path = nullptr;
  const json* value = nullptr;
  const std::function<bool(const json&)>* ours = nullptr;
  const std::vector<json>* added = nullptr;
};

Result<Expected> expected_document(json document, const Request& r) {
  if (!document.is_object()) return std::unexpected(invalid("Config root must be a JSON object"));
  const MemberPath& path = *r.path;
  json* node = &document;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::string key(path[i]);
    auto it = node->find(key);
    if (it == node->end()) {
      if (r.kind == Kind::Remove) return Expected{std::move(document), false};
      it = node->emplace(key, json::object()).first;
    }
    if (!it->is_object()) return std::unexpected(object_error(path[i]));
    node = &*it;
  }
  const std::string key(path.back());
  switch (r.kind) {
    case Kind::Set:
      (*node)[key] = *r.value;
      break;
    case Kind::Remove:
      if (!node->contains(key)) return Expected{std::move(document), false};
      node->erase(key);
      break;
    case Kind::Elements: {
      auto it = node->find(key);
      if (it == node->end()) {
        (*node)[key] = json(*r.added);
        break;
      }
      if (!it->is_array()) return std::unexpected(array_error(path.back()));
      json kept = json::array();
      for (const auto& element : *it) {
        if (!(*r.ours)(element)) kept.push_back(element);
      }
      for (const auto& element : *r.added) kept.push_back(element);
      *it = std::move(kept);
      break;
    }
  }
  return Expected{std::move(document), true};
}

// The containers from the root down to the deepest one on the path that exists (at most the
// path's last parent), and how many path steps they cover.
struct Walk {
  std::vector<Container> chain{};
  std::size_t found = 0;  // path steps found as objects
  std::optional<std::size_t> member{};  // the path's last member, when every parent exists
};

Walk walk(const Scanner& scanner, const MemberPath& path) {
  Walk w;
  const auto root = scanner.skip(0);
  w.chain.push_back(scanner.scan(root));
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto index = find_member(w.chain.back(), path[i]);
    if (!index) return w;
    if (i + 1 == path.size()) {
      w.member = index;
      return w;
    }
    const Item& item = w.chain.back().items[*index];
    if (scanner.text()[item.value_start] != '{') throw Unexpected{};
    w.chain.push_back(scanner.scan(item.value_start));
    ++w.found;
  }
  return w;
}

std::string set_text(std::string_view body, const MemberPath& path, const json& value, std::string_view eol) {
  Scanner scanner(body);
  Walk w = walk(scanner, path);
  if (w.member) {
    const Item& item = w.chain.back().items[*w.member];
    std::string text;
    write_value(text, value, scanner.indentation(item.start), step_of(scanner, w.chain), eol);
    return apply_edits(body, {{item.value_start, item.value_end, std::move(text)}});
  }
  NewItem item{std::string(path[w.found]), nested(path, w.found + 1, value)};
  return apply_edits(body, insertion(scanner, w.chain, {item}, eol));
}

std::string remove_text(std::string_view body, const MemberPath& path) {
  Scanner scanner(body);
  Walk w = walk(scanner, path);
  if (!w.member) return std::string(body);
  const Container& c = w.chain.back();
  std::vector<bool> removed(c.items.size());
  for (std::size_t i = 0; i < c.items.size(); ++i) removed[i] = c.items[i].key == path.back();
  return apply_edits(body, removal(scanner, c, removed));
}

std::string elements_text(std::string_view body, const MemberPath& path, const json& array,
                          const std::function<bool(const json&)>& ours, const std::vector<json>& added,
                          std::string_view eol) {
  std::string text;
  {
    Scanner scanner(body);
    Walk w = walk(scanner, path);
    if (!w.member) return set_text(body, path, json(added), eol);
    const Item& item = w.chain.back().items[*w.member];
    if (body[item.value_start] != '[') throw Unexpected{};
    Container elements = scanner.scan(item.value_start);
    if (elements.items.size() != array.size()) throw Unexpected{};
    std::vector<bool> removed(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) removed[i] = ours(array[i]);
    text = apply_edits(body, removal(scanner, elements, removed));
  }
  if (added.empty()) return text;
  Scanner scanner(text);
  Walk w = walk(scanner, path);
  if (!w.member) throw Unexpected{};
  w.chain.push_back(scanner.scan(w.chain.back().items[*w.member].value_start));
  std::vector<NewItem> items;
  for (const auto& element : added) items.push_back({std::nullopt, element});
  return apply_edits(text, insertion(scanner, w.chain, items, eol));
}

Result<std::string> edit(std::string_view text, const std::string& label, const Request& r) {
  try {
    if (r.path->empty()) {
      if (r.kind == Kind::Remove) return std::string(text);
      return std::unexpected(invalid("Config member path is empty"));
    }
    auto parsed = parse_lenient_json(text, label, Bom::Skip);
    if (!parsed) return std::unexpected(parsed.error());
    auto expected = expected_document(*parsed, r);
    if (!expected) return std::unexpected(expected.error());
    if (!expected->changes) return std::string(text);

    const std::string_view bom = text.starts_with(kBom) ? kBom : std::string_view();
    const std::string_view body = text.substr(bom.size());
    std::string result(bom);
    if (is_blank(body)) {
      result += json_file_text(expected->document);
    } else {
      const std::string_view eol = line_ending_of(body);
      switch (r.kind) {
        case Kind::Set:
          result += set_text(body, *r.path, *r.value, eol);
          break;
        case Kind::Remove:
          result += remove_text(body, *r.path);
          break;
        case Kind::Elements: {
          // The text's elements are matched by position with the parsed array.
          const json* array = find_path(*parsed, *r.path);
          result += elements_text(body, *r.path, array ? *array : json::array(), *r.ours, *r.added, eol);
          break;
        }
      }
    }
    // The text must read as the document with only this change made; anything else would
    // write a file that says something other than what was asked.
    auto check = parse_lenient_json(result, label, Bom::Skip);
    if (!check || *check != expected->document) throw Unexpected{};
    return result;
  } catch (const Unexpected&) {
  } catch (const std::exception&) {
  }
  return std::unexpected(invalid("Could not edit " + label + " in place"));
}

}  // namespace

Result<std::string> jsonc_set(std::string_view text, const MemberPath& path, const json& value,
                              const std::string& label) {
  return edit(text, label, Request{.kind = Kind::Set, .path = &path, .value = &value});
}

Result<std::string> jsonc_remove(std::string_view text, const MemberPath& path, const std::string& label) {
  return edit(text, label, Request{.kind = Kind::Remove, .path = &path});
}

Result<std::string> jsonc_replace_elements(std::string_view text, const MemberPath& path,
                                           const std::function<bool(const json&)>& ours,
                                           const std::vector<json>& added, const std::string& label) {
  return edit(text, label, Request{.kind = Kind::Elements, .path = &path, .ours = &ours, .added = &added});
}

}  // namespace korvel
