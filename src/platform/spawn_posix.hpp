#pragma once
// Starting a program on POSIX systems, shared by the child processes and the browser.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace korvel::platform {

// Starts `program` (a bare name is looked up in PATH) with `args` and `actions`, in a process
// group of its own, with default signal handling and an empty signal mask whatever this process
// set for itself. The child sees `name` as its own name when given, else `program`.
// `environment`: the child's, when not this process's.
[[nodiscard]] Result<pid_t> spawn_in_own_group(const std::string& program, const std::vector<std::string>& args,
                                               const posix_spawn_file_actions_t& actions,
                                               const std::string* name = nullptr,
                                               char* const* environment = nullptr);

}  // namespace korvel::platform
