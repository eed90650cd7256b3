// The masker's TOML scanner: strings with their table, key and array paths, however broken the
// text. Arrays of tables are numbered as TOML numbers their elements.
#include "formats/mask_scanners.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "formats/secret_mask.hpp"

namespace korvel::masking {

namespace {

class TomlScanner {
 public:
  explicit TomlScanner(std::string_view t) : t_(t) {}

  std::vector<Site> scan() {
    while (pos_ < t_.size()) step();
    return std::move(sites_);
  }

 private:
  struct Frame {
    bool array;
    std::uint64_t place;
    bool secret;
    std::size_t index = 0;
  };

  void step() {
    char c = t_[pos_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\n') {
      if (stack_.empty() && untracked_ == 0) want_value_ = false;  // a key without a value ends with its line
      ++pos_;
    } else if (c == '#') {
      pos_ = line_end(t_, pos_);
    } else if (want_value_) {
      value();
    } else if (stack_.empty() && untracked_ == 0) {
      statement();
    } else if (c == ']' || c == '}') {
      if (untracked_ > 0) {
        --untracked_;
      } else {
        stack_.pop_back();
      }
      ++pos_;
    } else if (c == ',') {
      if (untracked_ == 0 && stack_.back().array) ++stack_.back().index;
      ++pos_;
    } else if (untracked_ > 0) {
      want_value_ = true;  // keys that deep are not read: whatever stands there is a value
      value_place_ = kDeepPlace;
      value_secret_ = true;
    } else if (stack_.back().array) {
      want_value_ = true;
      value_place_ = index_place(stack_.back().place, stack_.back().index);
      value_secret_ = stack_.back().secret;
    } else {
      key_value(stack_.back().place);
    }
  }

  void value() {
    want_value_ = false;
    char c = t_[pos_];
    if (c == '"' || c == '\'') {
      string_value(c);
    } else if (c == '{' || c == '[') {
      if (untracked_ > 0 || stack_.size() >= kMaxTrackedDepth) {
        ++untracked_;
      } else {
        stack_.push_back({c == '[', value_place_, value_secret_});
      }
      ++pos_;
    } else if (c == ',' || c == ']' || c == '}') {
      // No value here; the structure around it takes the byte.
      if (stack_.empty() && untracked_ == 0) ++pos_;
    } else {
      std::size_t start = pos_;
      while (pos_ < t_.size() && std::string_view(" \t\r\n,]}#").find(t_[pos_]) == std::string_view::npos) ++pos_;
      if (pos_ == start) ++pos_;
    }
  }

  void string_value(char quote) {
    Site site;
    site.place = value_place_;
    site.secret_name = value_secret_;
    std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    if (t_.substr(pos_, 3) == triple) {
      site.quoting = quote == '"' ? Quoting::TomlMultiBasic : Quoting::TomlMultiLiteral;
      site.outer_begin = pos_;
      site.begin = pos_ + 3;
      std::size_t i = pos_ + 3;
      while (i < t_.size() && t_.substr(i, 3) != triple) i += quote == '"' && t_[i] == '\\' ? 2 : 1;
      i = std::min(i, t_.size());
      // Up to two quotes just before the closing three belong to the content.
      for (int extra = 0; extra < 2 && i + 3 < t_.size() && t_[i + 3] == quote; ++extra) ++i;
      site.end = i;
      site.outer_end = std::min(i + 3, t_.size());
    } else {
      site.quoting = quote == '"' ? Quoting::TomlBasic : Quoting::TomlLiteral;
      scan_quoted(t_, pos_, quote, quote == '"', site);
    }
    site.value = decode(site.quoting, t_.substr(site.begin, site.end - site.begin));
    pos_ = std::max(site.outer_end, pos_ + 1);
    sites_.push_back(std::move(site));
  }

  // The parts of a dotted key from pos_; quoted parts become key sites. Empty when no key
  // stands here.
  std::vector<std::string> key_path() {
    std::vector<std::string> parts;
    while (pos_ < t_.size()) {
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
      if (pos_ >= t_.size()) break;
      char c = t_[pos_];
      if (c == '"' || c == '\'') {
        Site site;
        site.quoting = c == '"' ? Quoting::TomlBasic : Quoting::TomlLiteral;
        site.is_key = true;
        scan_quoted(t_, pos_, c, c == '"', site);
        site.value = decode(site.quoting, t_.substr(site.begin, site.end - site.begin));
        parts.push_back(site.value);
        pos_ = std::max(site.outer_end, pos_ + 1);
        sites_.push_back(std::move(site));
      } else {
        std::size_t end = pos_;
        while (end < t_.size() && std::string_view(" \t\r\n=.#[]{},\"'").find(t_[end]) == std::string_view::npos) ++end;
        if (end == pos_) break;
        parts.emplace_back(t_.substr(pos_, end - pos_));
        pos_ = end;
      }
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
      if (pos_ >= t_.size() || t_[pos_] != '.') break;
      ++pos_;
    }
    return parts;
  }

  void key_value(std::uint64_t base) {
    std::size_t start = pos_;
    auto parts = key_path();
    if (!parts.empty() && pos_ < t_.size() && t_[pos_] == '=') {
      ++pos_;
      want_value_ = true;
      value_place_ = base;
      for (const auto& part : parts) value_place_ = child_place(value_place_, 'k', part);
      value_secret_ = is_secret_name(parts.back());
    } else if (pos_ == start) {
      ++pos_;  // a byte that starts nothing
    }
  }

  void statement() {
    if (t_[pos_] != '[') {
      std::size_t start = pos_;
      key_value(table_place_);
      if (!want_value_ && pos_ > start) pos_ = line_end(t_, pos_);
      return;
    }
    // A table header, [a.b] or [[a.b]]. Each [[...]] starts a new element, numbered below the
    // element of every enclosing array of tables that is current.
    bool array = t_.substr(pos_, 2) == "[[";
    pos_ += array ? 2 : 1;
    std::uint64_t place = kRootPlace;
    for (const auto& part : key_path()) {
      if (auto it = array_counts_.find(place); it != array_counts_.end()) place = index_place(place, it->second);
      place = child_place(place, 'k', part);
    }
    if (array) {
      auto [it, added] = array_counts_.try_emplace(place, 0);
      if (!added) ++it->second;
    }
    if (auto it = array_counts_.find(place); it != array_counts_.end()) place = index_place(place, it->second);
    table_place_ = place;
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
    for (int i = 0; i < (array ? 2 : 1) && pos_ < t_.size() && t_[pos_] == ']'; ++i) ++pos_;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::size_t untracked_ = 0;  // containers open below the last frame
  std::vector<Site> sites_;
  std::uint64_t table_place_ = kRootPlace;
  std::unordered_map<std::uint64_t, std::size_t> array_counts_;
  bool want_value_ = false;
  std::uint64_t value_place_ = kRootPlace;
  bool value_secret_ = false;
};

}  // namespace

std::vector<Site> scan_toml(std::string_view text) { return TomlScanner(text).scan(); }

}  // namespace korvel::masking
