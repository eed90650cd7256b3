#pragma once
// Putting files back: one client's restore and its preview, Codex's disconnect, and
// `restore --all`, which takes every client the connector wrote in turn.
#include <expected>
#include <string>

#include "cli/command_call.hpp"
#include "clients/client.hpp"

namespace korvel::cli {

// How a restore treats what changed in the files since Korvel wrote them.
enum class Keeping {
  ByDefault,   // each file's own default; a person chooses first when that would drop changes
  Changes,     // --keep-changes: only Korvel's settings go
  FirstState,  // --discard-changes: the first state back, byte for byte
};

// A restore for people that would drop later changes, and no choice was made.
inline constexpr int kNeedsChoice = 4;

// Puts a client's files back (Codex: disconnects it) and says what it did; 1 when it failed.
// By default, when that would drop changes made after Korvel's write or a file does not read,
// it asks on a terminal, and elsewhere writes nothing and returns kNeedsChoice.
int restore_client(const Client& client, Keeping keeping);

// What `restore CLIENT --dry-run` shows: the whole preview (--json) and the files of its text.
struct RestorePreview {
  ordered_json preview;
  ordered_json shown;
};
[[nodiscard]] std::expected<RestorePreview, std::string> preview_restore(const Client& client,
                                                                         Keeping keeping);

// Every client in turn, also after one fails; 1 when any failed, else kNeedsChoice when one
// waits for a choice.
int restore_all(Keeping keeping, bool as_json);
// The previews `restore CLIENT --dry-run` prints, each under its client's name.
int preview_restore_all(Keeping keeping, bool as_json);

}  // namespace korvel::cli
