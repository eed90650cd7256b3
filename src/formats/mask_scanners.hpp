#pragma once
// What the masker (secret_mask.cpp) shares with its scanners, one a syntax (mask_json.cpp,
// mask_toml.cpp, mask_dotenv.cpp): a scanner finds every string of the text and the place it
// stands at; the masker decides which to mask and how they show. Private to formats/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::masking {

// How a string is written, which decides its escapes and delimiters.
enum class Quoting { Json, TomlBasic, TomlLiteral, TomlMultiBasic, TomlMultiLiteral, EnvDouble, EnvSingle, EnvBack, EnvBare };

inline bool is_env(Quoting q) { return q >= Quoting::EnvDouble; }

// One string of the text: a value, or (is_key) a member name or key, which is never masked by
// name but may hold a known secret.
struct Site {
  std::size_t outer_begin = 0, outer_end = 0;  // with its delimiters
  std::size_t begin = 0, end = 0;              // the raw content
  Quoting quoting = Quoting::Json;
  std::uint64_t place = 0;
  bool secret_name = false;
  bool is_key = false;
  std::string value;  // decoded
  std::string_view env_name{};  // a .env variable's name
};

// Places are hashed path by path, so deep nesting costs no more memory than the text itself. A
// collision could only misplace a "(changed)" note, never unmask a value.
constexpr std::uint64_t kRootPlace = 14695981039346656037ull;
[[nodiscard]] std::uint64_t child_place(std::uint64_t parent, char kind, std::string_view part);
[[nodiscard]] std::uint64_t index_place(std::uint64_t parent, std::size_t index);

// Containers deeper than this are only counted, and every string inside them is masked: a
// hostile file cannot make the scanner hold a frame per byte, nor show what it hides that deep.
constexpr std::size_t kMaxTrackedDepth = 1000;
constexpr std::uint64_t kDeepPlace = 0x6465657020706c61ull;

// The value of content written in `q`, read leniently; `strict` turns false where the text
// breaks the syntax's rules. .env values come decoded from the reader and are given back as
// they are.
[[nodiscard]] std::string decode(Quoting q, std::string_view raw, bool& strict);
[[nodiscard]] std::string decode(Quoting q, std::string_view raw);

[[nodiscard]] std::size_t line_end(std::string_view t, std::size_t pos);

// A "..." string from `pos` (its opening quote) with backslash escapes; an unterminated one ends
// before the line break or at the end of the text.
void scan_quoted(std::string_view t, std::size_t pos, char quote, bool escapes, Site& site);

// Every string of the text, in order and never overlapping, read however broken the text is.
[[nodiscard]] std::vector<Site> scan_json(std::string_view text);
[[nodiscard]] std::vector<Site> scan_toml(std::string_view text);
[[nodiscard]] std::vector<Site> scan_dotenv(std::string_view text);

// A .env value as the reader reads it back: in the site's own quotes when it fits there, else
// in the first form that holds it; a mask whose ends no form holds shows as stars.
[[nodiscard]] std::string encode_env(const Site& site, const std::string& value, std::string_view suffix);

// `rendered`, the .env text with each site written as `written` says, when it reads as the same
// variables with the values meant; otherwise the text with every rewritten value and every
// occurrence of `hidden` starred but for the bytes that shape the file.
[[nodiscard]] std::string dotenv_read_back(std::string_view text, std::string rendered, const std::vector<Site>& sites,
                                           const std::vector<std::string>& written,
                                           const std::vector<std::string>& hidden);

}  // namespace korvel::masking
