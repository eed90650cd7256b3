#pragma once
// Plan entries for the clients' files: the current bytes as `before`, the edited ones as
// `after`, and a file that cannot be read or changed as the entry's error.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "clients/client.hpp"
#include "store/change_plan.hpp"

namespace korvel {

// The file's bytes, or nullopt when nothing stands there.
[[nodiscard]] Result<std::optional<std::string>> read_current(const fs::path& path);

// One client JSON file, read leniently and changed by `edit`, written in its written form.
[[nodiscard]] PlannedFile plan_json_edit(std::string_view tool, const ManagedFile& file,
                                         const std::function<Status(nlohmann::json&)>& edit,
                                         Holds holds);
// One client file edited in its own text (ManagedFile::in_place): `edit` takes the current
// text (empty when there is no file) and returns the new one.
[[nodiscard]] PlannedFile plan_text_edit(
    std::string_view tool, const ManagedFile& file,
    const std::function<Result<std::string>(std::string_view)>& edit, Holds holds);
// One client JSON file replaced by `document` as a whole.
[[nodiscard]] PlannedFile plan_json_document(std::string_view tool, const ManagedFile& file,
                                             const nlohmann::json& document, Holds holds);

}  // namespace korvel
