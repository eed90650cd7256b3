/*
 * Performs one blocking GET through a libcurl easy handle made for that call. The body arrives in
 * pieces through a callback that gathers them in a local buffer and stops the transfer once the
 * limit would be passed. Afterwards the outcome is judged in order: too large, then a transport
 * error, then the status, whatever its value. The handle and the header list are freed on every
 * return path.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.hpp"

namespace korvel::platform {

namespace {

struct Received {
  std::string body{};
  std::size_t max = 0;
  bool too_large = false;
};

// Accepts a body of exactly `max` bytes: with max 100 and 90 held, a piece of 10 is kept and one
// of 20 is refused whole. Returning fewer bytes than were offered makes libcurl abort.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  if (received->body.size() + bytes > received->max) {
    received->too_large = true;
    return 0;  // ends the transfer
  }
  received->body.append(data, bytes);
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const std::vector<std::string>& headers,
                              int timeout_seconds, std::size_t max_body) {
  // Global initialization is done once per process, even when several threads make their first
  // request together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Error{ErrorKind::Os, "could not start an HTTP request"});
  curl_slist* raw = nullptr;
  for (const auto& header : headers) {
    // On failure append returns null and leaves the old list alone, so `raw` must still be freed;
    // assigning the result straight to it would lose the list.
    curl_slist* more = curl_slist_append(raw, header.c_str());
    if (!more) {
      curl_slist_free_all(raw);
      return std::unexpected(Error{ErrorKind::Os, "could not start an HTTP request"});
    }
    raw = more;
  }
  // libcurl does not copy the header list, so it has to stay alive until the transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> list(raw);
  Received received{.max = max_body};
  char reason[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary response with its 3xx status, and the headers go to no
  // second address.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name; VERIFYPEER checks the chain that
  // signed it.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Worker threads: no signal may end a name lookup.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, reason);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "korvel-connector");
  const CURLcode code = curl_easy_perform(handle);
  // Comes before the test of `code`, since the aborted transfer also reports a write error, which
  // would hide the real reason.
  if (received.too_large) return std::unexpected(Error{ErrorKind::Os, "the answer was too large"});
  if (code != CURLE_OK) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    std::string why = reason[0] ? reason : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) why = "timed out after " + std::to_string(timeout_seconds) + " s";
    return std::unexpected(Error{code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Os, why});
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{.status = static_cast<int>(status), .body = std::move(received.body)};
}

}  // namespace korvel::platform
