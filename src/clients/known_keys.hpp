#pragma once
// The keys that no preview, diff, history answer or error text may show, wherever they stand:
// the key a command was given, a key an earlier version left in api-key.txt, and every key the
// connector ever wrote into a client's file, read back from the copies it kept of what it wrote.
// Only reads: the credential store is never asked, and no folder is created.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client.hpp"
#include "store/planned_action.hpp"

namespace korvel {

// The variable the command-line program takes the key from; a key there is known too.
inline constexpr const char* kApiKeyVariable = "KORVEL_API_KEY";

// KORVEL_API_KEY's value, trimmed; nullopt when it is unset or blank.
[[nodiscard]] std::optional<std::string> api_key_from_environment();

// The non-blank values, trimmed, at the file's secret places in `bytes` (a JSON file read
// leniently, a .env file by its variables); none for bytes that cannot be read.
[[nodiscard]] std::vector<std::string> secret_values(const ManagedFile& file, std::string_view bytes);

// `given` (trimmed, when not blank), KORVEL_API_KEY's value, the legacy key file's key, and the
// secret values of every written copy of every client's files; each once.
[[nodiscard]] std::vector<std::string> known_keys(std::string_view given = {});

// The bytes hold a key: a value at one of the file's secret places, or one of `known` as a
// preview would mask it.
[[nodiscard]] bool holds_key(const ManagedFile& file, std::string_view bytes,
                             const std::vector<std::string>& known);

// For the runner of planned actions: the bytes an entry writes hold a key, by the client's file
// of that path. The known keys are read once, at the first entry that asks.
[[nodiscard]] HoldsKey holds_key_check();
// `argument` as an error text quotes it, or "(not shown: it may be a key)" (see
// base/quoted_argument.hpp); `given` is the key the command was given, if any.
[[nodiscard]] std::string shown_argument(std::string_view argument, std::string_view given = {});

}  // namespace korvel
