// libFuzzer target for the Codex config merge: it must never crash, must always put exactly one
// pair of blocks around the user's text, and merging its own output again gives the same text.
// A merge that breaks a file TOML could read must be refused, and the refusal must not show the
// API key. Taking back only what connect put there, with nothing else changed, gives the user's
// text back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/codex/config_block.hpp"

namespace {

// A line that still ends in a carriage return after the CR-LF pair is taken apart (a bare CR,
// which TOML does not allow) becomes a CR-LF pair in the output; those inputs are left out of
// the fixed-point and the give-back checks.
bool has_bare_cr_before_lf(std::string_view text) {
  return text.find("\r\r\n") != std::string_view::npos;
}

// Against an empty text, which always reads, the check fails exactly when the text does not.
bool parses(std::string_view text) { return korvel::check_codex_merge("", text).has_value(); }

// Quotes of every kind, so that a string the user's text leaves open could end inside the key.
constexpr std::string_view kApiKey = "kvl-'''fuzz\"\"\"key";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view existing(reinterpret_cast<const char*>(data), size);
  static const std::string model_block =
      korvel::codex_model_block("gpt-5-5", "/home/fuzz/.tolvarine/codex-models.json");
  static const std::string provider_block =
      korvel::codex_provider_block("https://korvel.ai/v1", kApiKey);
  std::string once = korvel::merge_codex_config(existing, model_block, provider_block);
  if (!once.starts_with(model_block + "\n\n") || !once.ends_with("\n\n" + provider_block + "\n")) {
    std::abort();
  }
  if (parses(existing) && !parses(once)) {
    auto checked = korvel::check_codex_merge(existing, once);
    if (checked || checked.error().message.find(kApiKey) != std::string::npos) std::abort();
  }
  if (has_bare_cr_before_lf(existing)) return 0;
  if (korvel::keep_later_codex_changes(std::string(existing), once) != std::string(existing)) {
    std::abort();
  }
  std::string twice = korvel::merge_codex_config(once, model_block, provider_block);
  if (twice != once) std::abort();
  return 0;
}
