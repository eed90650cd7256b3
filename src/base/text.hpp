#pragma once
// UTF-8 helpers shared by every module: Unicode White_Space trimming, validation, lossy decoding.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

[[nodiscard]] bool is_unicode_white_space(char32_t c);

// Decodes one scalar value at text[pos]; returns nullopt for an invalid sequence.
// On success advances pos past it.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing Unicode White_Space. Text that is not valid UTF-8 is trimmed
// only of what decodes cleanly at either end.
[[nodiscard]] std::string trim(std::string_view text);
[[nodiscard]] bool is_blank(std::string_view text);
// A C0 control character (U+0000 to U+001F) or DEL.
[[nodiscard]] bool has_control_character(std::string_view text);

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_lossy(std::u16string_view units);
// A path as display text; invalid sequences become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);
// A path's own text: its bytes on POSIX, UTF-8 on Windows (unpaired surrogates become U+FFFD).
// utf8_path turns it back into the same path.
[[nodiscard]] std::string path_string(const std::filesystem::path& path);
// A path from UTF-8 text (environment values, JSON, program output), the same on every OS:
// fs::path(std::string) would read the text in the Windows code page.
[[nodiscard]] std::filesystem::path utf8_path(std::string_view text);

// ASCII letters folded to lower case, every other byte as it is: how schemes, host names and
// Windows folder names are compared here (nothing outside ASCII is guessed equal).
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool equals_any_case(std::string_view a, std::string_view b);
// `prefix` is given in lower case.
[[nodiscard]] bool starts_with_any_case(std::string_view text, std::string_view prefix);

// The first `count` Unicode scalar values of valid UTF-8 text.
[[nodiscard]] std::string first_scalars(std::string_view text, std::size_t count);

}  // namespace korvel
