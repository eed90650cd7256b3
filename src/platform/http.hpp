#pragma once
// One HTTP request to the gateway: libcurl on Linux, WinHTTP on Windows. Certificates are
// verified, redirects are not followed, and nothing of the request (its key least of all) goes
// into an error text.
#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace korvel::platform {

struct HttpResponse {
  int status = 0;
  std::string body{};  // at most the `max_body` bytes asked for
};

// GETs an http or https `url` with `headers` ("Name: value" each). Gives up after
// `timeout_seconds` in all. An answer of any status is a response; errors say why nothing
// answered ("timed out", "could not connect", a certificate refused ...). A body larger than
// `max_body` fails too.
[[nodiscard]] Result<HttpResponse> http_get(const std::string& url, const std::vector<std::string>& headers,
                                            int timeout_seconds, std::size_t max_body);

}  // namespace korvel::platform
