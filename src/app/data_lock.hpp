#pragma once
// One lock for every write of the Codex files and of the connector data folder, so the
// watchdog thread and a command never write the same file at once. Recursive: an operation
// holds it throughout and the writes inside take it again.
#include <mutex>

namespace korvel {

std::recursive_mutex& data_write_lock();

}  // namespace korvel
