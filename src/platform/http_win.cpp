/*
 * Performs one GET through WinHTTP in synchronous mode. The URL is split into host, port and path,
 * then session, connection and request are opened in turn, each from the one before. Every failed
 * step returns an error made from the thread's last error code, and the wrapped handles close
 * themselves in reverse order. Once the answer's head is in, the status is read and the body is
 * gathered piece by piece up to the limit.
 */
#include <windows.h>
#include <winhttp.h>

#include "platform/http.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

// Sole owner of one WinHTTP handle, closed on destruction; copying is deleted because two owners
// would close it twice. A null handle is allowed and means that the opening call failed.
class Internet {
 public:
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  ~Internet() {
    if (handle_) ::WinHttpCloseHandle(handle_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// WinHTTP's codes are not in the system's message table.
Error http_error(DWORD code, int timeout_seconds) {
  // The texts are fixed apart from the seconds and the code number, so nothing from the URL or the
  // headers can reach them.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Wine's WinHTTP passes the socket's own code on
      return {ErrorKind::TimedOut, "timed out after " + std::to_string(timeout_seconds) + " s"};
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return {ErrorKind::Os, "the gateway's name could not be resolved"};
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return {ErrorKind::Os, "could not connect"};
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return {ErrorKind::Os, "the connection was reset"};
    case ERROR_WINHTTP_SECURE_FAILURE:
      return {ErrorKind::Os, "the gateway's certificate was refused"};
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return {ErrorKind::InvalidInput, "not an http or https address"};
    default:
      return {ErrorKind::Os, "WinHTTP error " + std::to_string(code)};
  }
}

// Must be called directly after the failing call, before another system call can overwrite the
// last error. In a return statement it runs ahead of the destructors that close the handles.
Error failed(int timeout_seconds) { return http_error(::GetLastError(), timeout_seconds); }

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const std::vector<std::string>& headers,
                              int timeout_seconds, std::size_t max_body) {
  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into the URL instead of a copy. The
  // parts therefore end at their length, not at a terminator, and need `wide_url` to stay alive.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return std::unexpected(failed(timeout_seconds));
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP) {
    return std::unexpected(http_error(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, timeout_seconds));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Internet session(::WinHttpOpen(L"korvel-connector", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected(failed(timeout_seconds));
  // WinHTTP takes milliseconds, so 15 seconds become 15000.
  const int ms = timeout_seconds * 1000;
  ::WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
  Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return std::unexpected(failed(timeout_seconds));
  // The scheme is not passed on by the connection; without WINHTTP_FLAG_SECURE an https URL would
  // be requested in plain text.
  Internet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return std::unexpected(failed(timeout_seconds));
  // The wait for the answer's head has a time-out of its own, 90 s unless set.
  DWORD head_ms = static_cast<DWORD>(ms);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
  // A 3xx answer is then returned as it is, and the request's headers are not sent on to the
  // address it names.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  std::wstring header_lines;
  // Each header needs its own line end: "A: 1" and "B: 2" become two lines, both closed by CR LF.
  for (const auto& header : headers) header_lines += widen(header) + L"\r\n";
  // The length of -1 lets WinHTTP measure the terminated header string itself. The answer is
  // awaited only if sending worked, so the last error belongs to the call that failed.
  if (!::WinHttpSendRequest(request.get(), header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
                            static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::unexpected(failed(timeout_seconds));
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag delivers the status as a DWORD instead of text.
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(failed(timeout_seconds));
  }
  HttpResponse response{.status = static_cast<int>(status)};
  for (;;) {
    char buffer[8192];
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), buffer, sizeof buffer, &read)) return std::unexpected(failed(timeout_seconds));
    // A successful read of zero bytes marks the end of the body.
    if (read == 0) break;
    // Checked before the append, so the body never exceeds `max_body`; one of exactly that size is
    // accepted.
    if (response.body.size() + read > max_body) return std::unexpected(Error{ErrorKind::Os, "the answer was too large"});
    response.body.append(buffer, read);
  }
  return response;
}

}  // namespace korvel::platform
