// libFuzzer target for what a preview shows: masking never crashes or lets a known key through,
// keeps both sides of a pair apart from the masked values, and the diff of the masked texts
// turns the one into the other exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "formats/secret_mask.hpp"
#include "formats/text_diff.hpp"
#include "support/apply_patch.hpp"

namespace {

constexpr std::string_view kKey = "kvl-fuzz-known-key-0123";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto syntax = static_cast<korvel::TextSyntax>(data[0] % 3);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Two texts, split at the first NUL, each with the known key planted somewhere.
  const auto cut = rest.find('\0');
  std::string before(rest.substr(0, cut));
  std::string after(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
  before.insert(before.size() / 2, kKey);
  after.insert(after.size() / 3, kKey);
  const korvel::MaskRules rules{.known_secrets = {std::string(kKey)}};

  const korvel::MaskedPair masked = korvel::mask_pair(before, after, syntax, rules);
  if (masked.before.find(kKey) != std::string::npos || masked.after.find(kKey) != std::string::npos) {
    std::abort();
  }
  if (korvel::mask_text(before, syntax, rules) != masked.before) std::abort();
  if (!korvel::is_valid_utf8(masked.before) || !korvel::is_valid_utf8(masked.after)) return 0;
  auto diff = korvel::unified_diff(masked.before, masked.after, "a", "b");
  if (!diff) return 0;
  // A diff that does not apply throws, which the fuzzer reports.
  if (korvel::testing::apply_unified_diff(masked.before, *diff) != masked.after) std::abort();
  return 0;
}
