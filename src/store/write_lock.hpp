#pragma once
// Orders every write of the files the connector manages: the Codex files, the client files and
// the connector's data folder. The watchdog thread and a command never write the same file at
// once, and working files (named per process, not per thread) never collide. Recursive: an
// operation holds it throughout and the steps inside take it again.
#include <mutex>

namespace korvel {

[[nodiscard]] std::recursive_mutex& write_lock();

}  // namespace korvel
