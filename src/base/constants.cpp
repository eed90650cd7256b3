/*
 * Derives the gateway's base URL and bare host from the built-in origin.
 */
#include "base/constants.hpp"

#include <string>

namespace korvel {

std::string_view gateway_base_url() {
  // Static, because the returned view points into this string.
  static const std::string url = std::string(kGatewayOrigin) + std::string(kGatewayBaseUrlSuffix);
  return url;
}

std::string_view gateway_host() {
  auto origin = kGatewayOrigin;
  if (auto scheme = origin.find("://"); scheme != std::string_view::npos) {
    origin.remove_prefix(scheme + 3);
  }
  return origin;
}

}  // namespace korvel
