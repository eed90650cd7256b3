#pragma once
// A restore that keeps what the user or the client changed since: only the members the
// connector set go back, and only while they still hold what it wrote.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "clients/client.hpp"

namespace korvel {

// `first`: the first bytes (nullopt: there was no file); `written`: the newest written copy
// (nullopt: none kept, so the current values count as ours); `current`: the file now. Each
// owned member that still holds its written value gets its first value back (or goes), and
// each container the connector created that is now empty goes. When the result reads as the
// first document, it is `first` byte for byte (nullopt: the file goes). A current file that no
// longer reads gets the first state back whole. `even_if_changed`: owned members go back
// whatever they hold now.
[[nodiscard]] std::optional<std::string> keep_later_json_changes(
    const std::optional<std::string>& first, const std::optional<std::string>& written,
    const std::optional<std::string>& current, const std::vector<MemberPath>& owned,
    const std::vector<MemberPath>& containers, bool even_if_changed = false);

// The same for a file edited in place: the members (and `file.owned_elements`, and the
// variables of a .env file) go back by editing the current text, so the user's comments and
// layout stay. When the result reads as the first document, it is `first` byte for byte.
[[nodiscard]] std::optional<std::string> keep_later_text_changes(
    const std::optional<std::string>& first, const std::optional<std::string>& written,
    const std::optional<std::string>& current, const ManagedFile& file, bool even_if_changed = false);

}  // namespace korvel
