/*
 * Shows what an action would do to a client's files without applying it: the request's action
 * picks a planner, and each planned file becomes an entry with its change, sizes, hashes and a
 * masked diff. Sizes and hashes come from the real bytes, while the diff is built from text
 * reformatted and masked for display. The before hashes can be read back as the expected files of
 * a later action, which ties it to the state that was previewed. Comparing a kept version with the
 * current files takes the same path.
 */
#include "actions/preview.hpp"

#include "actions/codex.hpp"
#include "actions/configure.hpp"
#include "actions/history.hpp"
#include "actions/restore.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "clients/known_keys.hpp"
#include "formats/lenient_json.hpp"
#include "formats/secret_mask.hpp"
#include "formats/text_diff.hpp"

namespace korvel {

namespace {

const char* change_of(const PlannedFile& file) {
  // Equality comes first, so a file absent on both sides is "none" and not "create".
  if (file.before == file.after) return "none";
  if (!file.before) return "create";
  if (!file.after) return "delete";
  return "modify";
}

ordered_json size_of(const std::optional<std::string>& bytes) {
  // Null means there is no file, 0 that it is empty.
  return bytes ? ordered_json(bytes->size()) : ordered_json(nullptr);
}

// The model cache is one line of JSON: shown pretty-printed, keys sorted.
std::optional<std::string> shown_text(const std::optional<std::string>& bytes, ContentKind kind) {
  if (!bytes || kind != ContentKind::CompactJson) return bytes;
  auto parsed = parse_strict_json(*bytes);
  if (!parsed) return bytes;
  // The replace handler puts in a replacement character where the default one would throw on
  // invalid UTF-8.
  return parsed->dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

TextSyntax syntax_of(ContentKind kind) {
  switch (kind) {
    case ContentKind::Toml:
      return TextSyntax::Toml;
    case ContentKind::Dotenv:
      return TextSyntax::Dotenv;
    // Key files end up here too, but their text has been through mask_key_files by then.
    default:
      return TextSyntax::Json;
  }
}

// A key file shows its key's mask, marked when the key changed behind a mask that looks alike.
void mask_key_files(std::optional<std::string>& before, std::optional<std::string>& after) {
  const auto masked = [](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    if (!bytes) return bytes;
    const std::string key = trim(*bytes);
    return key.empty() ? *bytes : mask_secret(key) + "\n";
  };
  auto shown_before = masked(before);
  auto shown_after = masked(after);
  const bool two_keys = before && after && !is_blank(*before) && !is_blank(*after);
  // Two different keys can share a mask, and without a mark the diff would show no change. The
  // mark goes in before the final newline, so a mask "m" reads "m (changed)". Keys are compared
  // trimmed, so a difference in surrounding whitespace alone gets no mark.
  if (two_keys && shown_before == shown_after && trim(*before) != trim(*after)) {
    shown_after->insert(shown_after->size() - 1, " (changed)");
  }
  before = std::move(shown_before);
  after = std::move(shown_after);
}

ordered_json diff_of(const PlannedFile& file, const MaskRules& rules) {
  if (file.kind == ContentKind::Binary || file.before == file.after) return nullptr;
  auto before = shown_text(file.before, file.kind);
  auto after = shown_text(file.after, file.kind);
  // Checked after reformatting, as pretty-printing can push a file past the limit. Invalid UTF-8
  // gives no diff because the diff becomes a JSON string, and dumping one with bad bytes throws by
  // default.
  for (const auto* side : {&before, &after}) {
    if (*side && ((*side)->size() > kMaxDiffBytes || !is_valid_utf8(**side))) return nullptr;
  }
  if (file.kind == ContentKind::KeyText) mask_key_files(before, after);
  const TextSyntax syntax = syntax_of(file.kind);
  // A copy for this file, so that all_strings set for one credentials file does not carry over to
  // the next.
  MaskRules file_rules = rules;
  file_rules.all_strings = file.credentials;
  if (before && after) {
    MaskedPair masked = mask_pair(*before, *after, syntax, file_rules);
    before = std::move(masked.before);
    after = std::move(masked.after);
  } else if (before) {
    before = mask_text(*before, syntax, file_rules);
  } else if (after) {
    after = mask_text(*after, syntax, file_rules);
  }
  const std::string label = path_text(file.path);
  auto diff = unified_diff(before, after, label, label);
  return diff ? ordered_json(*diff) : ordered_json(nullptr);
}

// The answer names the plan's client.
Result<ordered_json> previewed(const std::string& action, const Result<Plan>& plan,
                               const std::vector<std::string>& secrets) {
  if (!plan) return std::unexpected(plan.error());
  // A plan can be made and still carry an error of its own; that also ends the preview before any
  // file is shown.
  if (auto error = plan->first_error()) return std::unexpected(*error);
  return ordered_json{
      {"action", action}, {"tool", plan->tool}, {"files", preview_files(*plan, secrets)}};
}

// The JSON files a restore would replace whole because they no longer read as JSON: the window
// asks before it throws away what the user was editing.
ordered_json unreadable_files(const Plan& plan) {
  ordered_json paths = ordered_json::array();
  for (const auto& file : plan.files) {
    if (file.kind != ContentKind::Json && file.kind != ContentKind::CompactJson) continue;
    // A file that is absent now, or that would not change, has no edits to lose.
    if (!file.before || !file.changes()) continue;
    if (!parse_lenient_json(*file.before, path_text(file.path))) paths.push_back(path_text(file.path));
  }
  return paths;
}

// Takes the plan out of the wider configure result, so that previewed can handle it like the other
// actions' plans.
Result<Plan> configure_plan(const PreviewRequest& request) {
  auto planned = plan_configure_tool(request.tool, request.api_key, request.model);
  if (!planned) return std::unexpected(planned.error());
  return std::move(planned->plan);
}

}  // namespace

ordered_json preview_files(const Plan& plan, const std::vector<std::string>& known_secrets) {
  MaskRules rules{.known_secrets = known_secrets};
  ordered_json files = ordered_json::array();
  for (const auto& file : plan.files) {
    files.push_back({{"path", path_text(file.path)},
                     {"change", change_of(file)},
                     {"before_size", size_of(file.before)},
                     {"after_size", size_of(file.after)},
                     {"diff", diff_of(file, rules)},
                     {"before_sha256", file.before ? ordered_json(sha256_hex(*file.before))
                                                   : ordered_json(nullptr)},
                     {"after_sha256", file.after ? ordered_json(sha256_hex(*file.after))
                                                 : ordered_json(nullptr)}});
  }
  return files;
}

// Reads back what preview_files wrote. Each entry must hold "path" and "before_sha256", since
// operator[] on a const object does not handle a missing key. A null hash becomes nullopt, which
// stands for a file that did not exist.
ExpectedFiles expected_from(const ordered_json& files) {
  ExpectedFiles expected;
  for (const auto& file : files) {
    const auto& hash = file["before_sha256"];
    expected[file["path"].get<std::string>()] =
        hash.is_string() ? std::optional<std::string>(hash.get<std::string>()) : std::nullopt;
  }
  return expected;
}

Result<ordered_json> preview_change(const PreviewRequest& request) {
  // The credential store is not asked: opening it may create folders, and a preview creates
  // nothing. The copies of what the connector wrote name every key it ever put in a file.
  const std::vector<std::string> secrets = known_keys(request.api_key);
  const std::string& action = request.action;
  if (action == "configure") {
    return previewed(action, configure_plan(request), secrets);
  }
  if (action == "codex_connect") {
    return previewed(action, plan_codex_connect(request.base_url, request.model, request.api_key),
                     secrets);
  }
  if (action == "restore_version") {
    return previewed(action, plan_restore_version(request.tool, request.version), secrets);
  }
  if (action == "restore" || action == "codex_disconnect") {
    // files: the first state back (keep false); keep_files: only Korvel's settings out (keep
    // true), null with keep_error when that cannot be done; default_files: what a restore told
    // neither does (Codex's disconnect puts the first state back).
    const bool codex = action == "codex_disconnect";
    auto whole = codex ? plan_codex_disconnect(false) : plan_restore(request.tool, false);
    auto kept = codex ? plan_codex_disconnect(true) : plan_restore(request.tool, true);
    auto out = previewed(action, whole, secrets);
    // An error in the whole plan has returned by this point, so it can be dereferenced for the
    // unreadable files below.
    if (!out) return out;
    if (auto keep_files = previewed(action, kept, secrets)) {
      (*out)["keep_files"] = (*keep_files)["files"];
    } else {
      (*out)["keep_files"] = nullptr;
      (*out)["keep_error"] = keep_files.error().message;
    }
    if (codex) {
      (*out)["default_files"] = (*out)["files"];
    } else {
      // Passing nullopt leaves the choice to plan_restore, so the default may match either plan
      // above and has to be planned separately.
      auto by_default = previewed(action, plan_restore(request.tool, std::nullopt), secrets);
      if (!by_default) return by_default;
      (*out)["default_files"] = (*by_default)["files"];
    }
    (*out)["unreadable"] = unreadable_files(*whole);
    return out;
  }
  return std::unexpected(invalid("Unknown action: " + shown_argument(action, request.api_key)));
}

Result<ordered_json> version_changes(const std::string& tool, const std::string& version) {
  // This request brings no key of its own, so the masking gets only what known_keys finds without
  // one.
  return previewed("diff", plan_version_diff(tool, version), known_keys());
}

}  // namespace korvel
