/*
 * Answers both PATH edits with the same InvalidInput-style error and touches nothing, since the
 * registry PATH exists only on Windows.
 */
#include "platform/user_path.hpp"

namespace korvel::platform {

namespace {

Status windows_only() {
  return std::unexpected(invalid("The user's PATH is kept in the registry only on Windows"));
}

}  // namespace

Status add_user_path_entry(const std::string&) { return windows_only(); }

Status remove_user_path_entry(const std::string&) { return windows_only(); }

}  // namespace korvel::platform
