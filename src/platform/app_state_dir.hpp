#pragma once
// The window program's per-user folder for what it can rebuild: the browser profile of its app
// window and, where there is no runtime folder, its instance locks.
#include <filesystem>

#include "base/error.hpp"

namespace korvel::platform {

// %LOCALAPPDATA%\Korvel Connector on Windows, ${XDG_CACHE_HOME:-~/.cache}/korvel-connector
// elsewhere. Not created here.
[[nodiscard]] std::filesystem::path app_state_dir();

// Creates `dir` (0700) when missing and makes sure it is the user's own: on POSIX a real folder,
// not a link, owned by the user, its group and other bits removed. Otherwise fails with
// "<dir> is a link" or "<dir> belongs to another user". Another user's folder there could hold
// the browser profile or block the window.
[[nodiscard]] Status claim_private_dir(const std::filesystem::path& dir);

}  // namespace korvel::platform
