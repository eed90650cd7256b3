#pragma once
// Previews and diffs of client files never show a secret: values under secret-like names, every
// string of a credentials file and the known keys wherever they stand are masked, and nothing
// else of the text changes.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Json means JSONC: // and /* */ comments and trailing commas are read too.
enum class TextSyntax { Json, Toml, Dotenv };

struct MaskRules {
  // Masked wherever they occur, also JSON-escaped (the Korvel API key, for one); empty ones are
  // ignored, and one shorter than 8 bytes only where it stands as a whole token.
  std::vector<std::string> known_secrets;
  // Every string value is masked, not only those under secret names (a credentials file).
  bool all_strings = false;
};

// The first 4 Unicode scalars, U+2026 and the last 4; "****" for fewer than 12 scalars, and
// nothing for an empty value.
[[nodiscard]] std::string mask_secret(std::string_view secret);

// True when a member or key name contains "key", "token", "secret", "password", "credential"
// or "authorization", in any ASCII case.
[[nodiscard]] bool is_secret_name(std::string_view name);

// The text with every string value under a secret name (its own member, key or variable name; a
// string in an array counts as named like the array) replaced by mask_secret of its decoded
// value, escaped for its place, and then every remaining known secret masked. Text that does not
// parse is masked as far as it can be read, every string nested deeper than 1000 containers is
// masked, and no input makes this throw or recurse.
[[nodiscard]] std::string mask_text(std::string_view text, TextSyntax syntax, const MaskRules& rules);

struct MaskedPair {
  std::string before;
  std::string after;
};

// Both sides of one file's change. A masked value of `after` whose place (JSON path, TOML table
// and key path, dotenv name) holds a different masked value in `before` reads
// "<mask> (changed)", so a change shows even where both masks look alike.
[[nodiscard]] MaskedPair mask_pair(std::string_view before, std::string_view after, TextSyntax syntax,
                                   const MaskRules& rules);

}  // namespace korvel
