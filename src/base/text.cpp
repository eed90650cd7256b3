/*
 * Decodes, checks, trims and converts text on top of one strict UTF-8 decoder. decode_utf8 moves
 * the caller's position only on success, so a loop over broken text must move on by itself:
 * utf8_lossy skips a maximal subpart and first_scalars one byte, while trim and is_valid_utf8 stop
 * there. Case folding and the control character check look at single bytes, which works because
 * multi-byte sequences consist of bytes from 0x80 up.
 */
#include "base/text.hpp"

#include <type_traits>

namespace korvel {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t c;
  char32_t min;
  // The lead byte gives the length and the top bits; min is the smallest value that needs that
  // length. C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so
  // they are refused here.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (int i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

namespace {

// Length of the maximal subpart at an invalid position: the longest start of a well-formed
// sequence (at least one byte), which becomes a single U+FFFD.
std::size_t maximal_subpart(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  int len;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // The narrowed ranges match what decode_utf8 refuses by value: overlong forms after E0 and F0,
    // surrogates after ED, values past U+10FFFF after F4.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  while (static_cast<int>(n) < len && pos + n < s.size()) {
    auto b = static_cast<unsigned char>(s[pos + n]);
    // For E2 80 41 the count stops at 2, so the 41 is kept and read next as "A".
    if (n == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    if (auto c = decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out += "\xEF\xBF\xBD";
      pos = start + maximal_subpart(bytes, start);
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto c = decode_utf8(text, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    // Three steps back at most, since a sequence has no more than four bytes.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t probe = start;
    auto c = decode_utf8(text, probe);
    // The decoded character must end exactly at end. In C2 A0 80 the no-break space stops one byte
    // short, so nothing is cut and the stray 80 stays.
    if (!c || probe != end || !is_unicode_white_space(*c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

bool has_control_character(std::string_view text) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass for
  // control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // increment consumes the second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // an unpaired surrogate
    }
    append_utf8(out, c);
  }
  return out;
}

namespace {

// Paths are bytes on POSIX and UTF-16 units on Windows; only the branch of this OS is compiled.
template <class Native>
std::string native_text(const Native& native, bool keep_bytes) {
  if constexpr (std::is_same_v<typename Native::value_type, char>) {
    return keep_bytes ? native : utf8_lossy(native);
  } else {
    return utf16_lossy(std::u16string(native.begin(), native.end()));
  }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_text(path.native(), false); }

std::string path_string(const std::filesystem::path& path) { return native_text(path.native(), true); }

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    // An invalid byte counts as one value, so the loop moves on.
    if (!decode_utf8(text, pos)) ++pos;
  }
  return std::string(text.substr(0, pos));
}

std::string ascii_lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool equals_any_case(std::string_view a, std::string_view b) {
  // Folding keeps the length, so different sizes settle the answer without making copies.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  // Only the text is folded, so a prefix with a capital letter never matches.
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace korvel
