/*
 * Tests an API key with one GET for the gateway's model list and turns the answer into JSON or a
 * sentence. A missing or unusable key is an error before any request; after that the outcome is a
 * KeyCheck, even when the gateway refuses or cannot be reached. An empty status marks a gateway
 * that did not answer, and both outputs choose their wording or fields by it.
 */
#include "actions/key_check.hpp"

#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "platform/http.hpp"
#include "store/preferences.hpp"

namespace korvel {

namespace {

// A model list is small; a gateway that sends more is not one.
constexpr std::size_t kMaxModelList = 4u << 20;

// A body that is not JSON or has no data array gives an empty list, not an error, so a 200 still
// counts as accepted, with 0 models.
std::vector<std::string> listed_models(const std::string& body) {
  std::vector<std::string> ids;
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return ids;
  const auto data = parsed.find("data");
  if (data == parsed.end() || !data->is_array()) return ids;
  for (const auto& model : *data) {
    if (!model.is_object()) continue;
    const auto id = model.find("id");
    if (id != model.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace

KeyCheck check_key_at(std::string_view base_url, std::string_view key) {
  // Trailing slashes go first, so a base ending in /v1// is asked at /v1/models.
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  url += "/models";
  auto answer = platform::http_get(url, {"Authorization: Bearer " + std::string(key), "Accept: application/json"},
                                   kKeyCheckSeconds, kMaxModelList);
  if (!answer) return KeyCheck{.reason = answer.error().message};
  KeyCheck check{.ok = answer->status == 200, .status = answer->status};
  if (check.ok) check.models = listed_models(answer->body);
  return check;
}

Result<KeyCheck> check_korvel_api_key(std::string_view given) {
  std::string key;
  if (is_blank(given)) {
    auto saved = saved_korvel_api_key();
    if (!saved) return std::unexpected(invalid("Korvel API key is required"));
    key = std::move(*saved);
  } else {
    auto read = read_api_key(given);
    if (!read) return std::unexpected(read.error());
    key = std::move(*read);
  }
  return check_key_at(gateway_base_url(), key);
}

ordered_json to_json(const KeyCheck& check) {
  return ordered_json{{"ok", check.ok},
                      {"status", check.status ? ordered_json(*check.status) : ordered_json(nullptr)},
                      {"models", check.models},
                      {"reason", check.status ? ordered_json(nullptr) : ordered_json(check.reason)}};
}

std::string key_check_text(const KeyCheck& check) {
  if (check.ok) return "Korvel accepts the key (" + std::to_string(check.models.size()) + " models)";
  // Must come before the general status case, or a 401 would read as a gateway that could not be
  // reached.
  if (key_refused(check)) {
    return "Korvel refused the key (" + std::to_string(*check.status) + "): paste it again or create a new one";
  }
  if (check.status) return "Could not reach Korvel: it answered " + std::to_string(*check.status);
  return "Could not reach Korvel: " + check.reason;
}

}  // namespace korvel
