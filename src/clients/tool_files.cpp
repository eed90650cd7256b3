/*
 * Picks the backup policy for a client's file and tells whether its first state is kept.
 */
#include "clients/tool_files.hpp"

#include "clients/client.hpp"
#include "store/data_files.hpp"

namespace korvel {

// A file's own policy wins; otherwise its content kind selects the extension.
FilePolicy ManagedFile::policy(std::string_view tool) const {
  if (own_policy) return own_policy();
  const char* extension = kind == ContentKind::Dotenv ? "env" : kind == ContentKind::KeyText ? "key" : "json";
  return tool_file_policy(tool, label, extension);
}

bool has_pristine(std::string_view tool, std::string_view label) {
  return ReversibleFile({}, tool_file_policy(tool, label)).has_first_state();
}

}  // namespace korvel
