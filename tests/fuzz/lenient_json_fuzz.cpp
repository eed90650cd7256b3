// libFuzzer target for the lenient JSON reader: it must never crash, and whatever it accepts
// must serialise in the written form and parse back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "formats/lenient_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!korvel::is_valid_utf8(text)) return 0;  // the file read refuses such bytes before parsing
  auto cleaned = korvel::strip_json_comments(text, "fuzz");
  if (!cleaned) return 0;
  auto parsed = korvel::parse_strict_json(korvel::strip_trailing_commas(*cleaned));
  if (!parsed) return 0;
  std::string written = korvel::json_file_text(*parsed);
  auto again = korvel::parse_strict_json(written);
  if (!again || *again != *parsed) std::abort();
  if (korvel::json_file_text(*again) != written) std::abort();
  return 0;
}
