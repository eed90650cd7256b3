#pragma once
// Where things stand in the text of a JSON or JSONC file: containers, members, values and the
// lines around them, for the in-place editor (jsonc_edit.cpp). Private to formats/.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::jsonc {

constexpr std::size_t npos = std::string_view::npos;

// The raw text did not have the shape its parse promised; never expected, but the edit stops
// rather than guess.
struct Unexpected {};

// A member of an object (or an element of an array) as it stands in the text.
struct Item {
  std::size_t start = 0;  // the key's opening quote; for an element, its value
  std::string key{};
  std::size_t value_start = 0;
  std::size_t value_end = 0;  // one past the value
  std::size_t comma = npos;
};

struct Container {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<Item> items{};
  // The reader takes "{,}" and "[,]" as empty: that comma has to go when items come in.
  std::size_t lone_comma = npos;
};

struct LineBreak {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_blank_byte(char c);  // a space or a tab

// Reads the structure of text that the lenient reader has accepted. Every step is iterative, so
// no input can make it recurse.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  [[nodiscard]] std::string_view text() const { return s_; }

  // Past white space and comments.
  [[nodiscard]] std::size_t skip(std::size_t p) const;

  // One past the closing quote of the string that opens at p.
  [[nodiscard]] std::size_t string_end(std::size_t p) const;

  // One past the value that starts at p.
  [[nodiscard]] std::size_t value_end(std::size_t p) const;

  // The object or array whose bracket stands at `open`, with its items.
  [[nodiscard]] Container scan(std::size_t open) const;

  [[nodiscard]] std::size_t line_start(std::size_t p) const;

  // The spaces and tabs that open the line holding p.
  [[nodiscard]] std::string indentation(std::size_t p) const;

  // Whether only spaces and tabs stand before p on its line.
  [[nodiscard]] bool starts_line(std::size_t p) const;

  // The line break that ends the line at p when only spaces, tabs and comments that stay on
  // this line come before it.
  [[nodiscard]] std::optional<LineBreak> rest_of_line(std::size_t p) const;

 private:
  [[nodiscard]] std::string decode_key(std::size_t begin, std::size_t end) const;

  std::string_view s_;
};

}  // namespace korvel::jsonc
