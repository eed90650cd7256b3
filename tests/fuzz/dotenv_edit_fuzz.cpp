// libFuzzer target for Qwen Code's .env as the editor and the preview's masker handle it: the
// reader's spans are in order; a set reads back as the value with every other variable as it
// was, and a removal after it gives the first bytes back; the masked text reads as the same
// variables, each secret-named value shown only as its mask.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "formats/dotenv_edit.hpp"
#include "formats/dotenv_read.hpp"
#include "formats/secret_mask.hpp"

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

Values others(std::string_view text, std::string_view name) {
  Values out;
  for (auto& a : korvel::read_dotenv(text)) {
    if (a.name != name) out[std::string(a.name)] = std::move(a.value);
  }
  return out;
}

void check_spans(std::string_view text) {
  std::size_t previous = 0;
  for (const auto& a : korvel::read_dotenv(text)) {
    if (!(previous <= a.line_begin && a.line_begin <= a.name_begin && a.name_begin < a.value_begin + 1 &&
          a.value_begin <= a.content_begin && a.content_begin <= a.content_end && a.content_end <= a.value_end &&
          a.value_end <= a.line_end + 1 && a.line_end <= a.next_line && a.next_line <= text.size())) {
      std::abort();
    }
    if (text.substr(a.name_begin, a.name.size()) != a.name) std::abort();
    previous = a.next_line;
  }
}

// Only the bytes that decide where values end show in a value masked in place.
bool starred(std::string_view value) {
  return value.find_first_not_of("*'\"`\\#\n\r \t\f\v") == std::string_view::npos;
}

void check_mask(std::string_view text) {
  const auto read = korvel::read_dotenv(text);
  const std::string masked = korvel::mask_text(text, korvel::TextSyntax::Dotenv, {});
  const auto again = korvel::read_dotenv(masked);
  if (again.size() != read.size()) std::abort();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (again[i].name != read[i].name) std::abort();
    if (!korvel::is_secret_name(read[i].name)) {
      if (again[i].value != read[i].value) std::abort();
    } else if (again[i].value != korvel::mask_secret(read[i].value) && again[i].value != "****" &&
               !starred(again[i].value)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view kNames[] = {"KORVEL_API_KEY", "A", "CERT", "X_TOKEN"};
  const std::string_view name = kNames[data[0] % 4];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The text, then after the first NUL the value to set.
  const auto cut = rest.find('\0');
  const std::string text(rest.substr(0, cut));
  const std::string value(cut == std::string_view::npos ? "kvl-fuzz-key" : rest.substr(cut + 1));

  check_spans(text);
  check_mask(text);

  const bool had = korvel::dotenv_value(text, name).has_value();
  auto set = korvel::dotenv_set(text, name, value);
  if (!set) {
    // A key-like value goes into any file whose other values are all bare.
    const bool key_like = value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
    if (key_like && text.find_first_of("'\"`") == std::string::npos) std::abort();
    return 0;
  }
  check_spans(*set);
  check_mask(*set);
  if (korvel::dotenv_value(*set, name) != value) std::abort();
  if (others(*set, name) != others(text, name)) std::abort();

  auto removed = korvel::dotenv_remove(*set, name);
  if (!removed) {
    if (!had) std::abort();  // what set added, remove takes away
    return 0;
  }
  if (korvel::dotenv_value(*removed, name)) std::abort();
  if (others(*removed, name) != others(text, name)) std::abort();
  if (!had && *removed != text) std::abort();
  return 0;
}
