#pragma once
// The OS credential store, one generic secret per (service, account).
#include <optional>
#include <string>

#include "app/error.hpp"

namespace korvel::platform {

// nullopt when there is no such entry; an error when the store cannot be reached.
Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account);
Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret);
Status credential_delete(const std::string& service, const std::string& account);

}  // namespace korvel::platform
