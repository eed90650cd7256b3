#pragma once
// The OS credential store, one generic secret per (service, account).
#include <optional>
#include <string>

#include "base/error.hpp"

namespace korvel::platform {

// nullopt when there is no such entry; an error when the store cannot be reached, of the kind
// Unavailable when no store runs in this session.
[[nodiscard]] Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account);
[[nodiscard]] Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret);
// True when an entry was removed, false when there was none.
[[nodiscard]] Result<bool> credential_delete(const std::string& service, const std::string& account);

// Starts loading the store and opening its connection on the calling thread's main context and
// returns at once; the first call then only asks for the entry. Nothing but the connection is
// kept: every read still asks the store.
void credential_store_connect();

}  // namespace korvel::platform
