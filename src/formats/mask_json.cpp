// The masker's JSONC scanner: strings with their object and array paths, however broken the text.
#include "formats/mask_scanners.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "formats/secret_mask.hpp"

namespace korvel::masking {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_json_blank(std::string_view t, std::size_t pos) {
  while (pos < t.size()) {
    if (is_json_space(t[pos])) {
      ++pos;
    } else if (t.substr(pos, 2) == "//") {
      pos = line_end(t, pos);
    } else if (t.substr(pos, 2) == "/*") {
      auto close = t.find("*/", pos + 2);
      pos = close == std::string_view::npos ? t.size() : close + 2;
    } else {
      break;
    }
  }
  return pos;
}

}  // namespace

std::vector<Site> scan_json(std::string_view t) {
  struct Frame {
    bool object;
    std::uint64_t place;
    bool secret;            // an array's own name is secret
    std::size_t index = 0;  // of the next array element
    bool has_key = false;
    bool after_colon = false;
    std::uint64_t key_place = 0;
    bool key_secret = false;
  };
  // The bottom frame holds the top-level values and is never closed, so stray closing brackets
  // do not end the reading of names.
  std::vector<Frame> stack{{false, kRootPlace, false}};
  std::size_t untracked = 0;  // containers open above the last frame
  std::vector<Site> sites;
  // The place and own name of a value at the current position.
  auto value_context = [&stack, &untracked]() -> std::pair<std::uint64_t, bool> {
    if (untracked > 0) return {kDeepPlace, true};
    const Frame& f = stack.back();
    if (f.has_key) return {f.key_place, f.key_secret};
    if (!f.object) return {index_place(f.place, f.index), f.secret};
    return {child_place(f.place, '?', ""), false};
  };
  auto value_done = [&stack, &untracked] {
    if (untracked == 0) stack.back().has_key = stack.back().after_colon = false;
  };
  // A name is followed by a colon; in an object, a string where a name belongs is one too even
  // when its colon is missing.
  auto is_name = [&](std::size_t end) {
    const Frame& f = stack.back();
    bool name_place = untracked == 0 && f.object && !f.has_key && !f.after_colon;
    std::size_t next = skip_json_blank(t, end);
    return name_place || (next < t.size() && t[next] == ':');
  };
  auto set_key = [&stack, &untracked](std::string_view key) {
    if (untracked > 0) return;
    Frame& f = stack.back();
    f.has_key = true;
    f.after_colon = false;
    f.key_place = child_place(f.place, 'o', key);
    f.key_secret = is_secret_name(key);
  };

  std::size_t pos = 0;
  while (pos < t.size()) {
    if (std::size_t next = skip_json_blank(t, pos); next != pos) {
      pos = next;
      continue;
    }
    char c = t[pos];
    if (c == '"') {
      Site site;
      site.quoting = Quoting::Json;
      scan_quoted(t, pos, '"', true, site);
      site.value = decode(Quoting::Json, t.substr(site.begin, site.end - site.begin));
      if (is_name(site.outer_end)) {
        site.is_key = true;
        set_key(site.value);
      } else {
        std::tie(site.place, site.secret_name) = value_context();
        value_done();
      }
      pos = std::max(site.outer_end, pos + 1);
      sites.push_back(std::move(site));
    } else if (c == '{' || c == '[') {
      auto [place, secret] = value_context();
      value_done();
      if (untracked > 0 || stack.size() > kMaxTrackedDepth) {
        ++untracked;
      } else {
        stack.push_back({c == '{', place, secret});
      }
      ++pos;
    } else if (c == '}' || c == ']') {
      if (untracked > 0) {
        --untracked;
      } else if (stack.size() > 1) {
        stack.pop_back();
      }
      value_done();
      ++pos;
    } else if (c == ':') {
      if (untracked == 0) stack.back().after_colon = true;
      ++pos;
    } else if (c == ',') {
      if (untracked == 0) {
        stack.back().has_key = stack.back().after_colon = false;
        if (!stack.back().object) ++stack.back().index;
      }
      ++pos;
    } else {
      // A number, a literal, an unquoted name or stray bytes.
      std::size_t end = pos + 1;
      while (end < t.size() && !is_json_space(t[end]) && std::string_view("{}[],:\"/").find(t[end]) == std::string_view::npos) ++end;
      if (is_name(end)) {
        set_key(t.substr(pos, end - pos));
      } else {
        value_done();
      }
      pos = end;
    }
  }
  return sites;
}

}  // namespace korvel::masking
