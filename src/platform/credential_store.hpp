#pragma once
// The OS credential store, one generic secret per (service, account).
#include <optional>
#include <string>

#include "base/error.hpp"

namespace korvel::platform {

// nullopt when there is no such entry; an error when the store cannot be reached.
[[nodiscard]] Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account);
[[nodiscard]] Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret);
[[nodiscard]] Status credential_delete(const std::string& service, const std::string& account);

}  // namespace korvel::platform
