#pragma once
// Putting files back: one client's restore and its preview, Codex's disconnect, and
// `restore --all`, which takes every client the connector wrote in turn.
#include <expected>
#include <string>

#include "cli/command_call.hpp"
#include "clients/client.hpp"

namespace korvel::cli {

// Disconnects Codex and says what it did; 1 when it failed.
int codex_disconnect_now(bool keep);

// Puts a client's files back; without `keep` each file keeps to its own default.
int restore_client(const Client& client, bool keep);

// What `restore CLIENT --dry-run` shows: the whole preview (--json) and the files of its text.
struct RestorePreview {
  ordered_json preview;
  ordered_json shown;
};
[[nodiscard]] std::expected<RestorePreview, std::string> preview_restore(const Client& client,
                                                                         bool keep);

// Every client in turn, also after one fails; 1 when any failed.
int restore_all(bool keep, bool as_json);
// The previews `restore CLIENT --dry-run` prints, each under its client's name.
int preview_restore_all(bool keep, bool as_json);

}  // namespace korvel::cli
