#pragma once
// The window program's per-user folder for what it can rebuild: the browser profile of its app
// window and, where there is no runtime folder, its instance locks.
#include <filesystem>

namespace korvel::platform {

// %LOCALAPPDATA%\Korvel Connector on Windows, ${XDG_CACHE_HOME:-~/.cache}/korvel-connector
// elsewhere. Not created here.
[[nodiscard]] std::filesystem::path app_state_dir();

}  // namespace korvel::platform
