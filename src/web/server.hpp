#pragma once
// Serves the page and the command table over HTTP on 127.0.0.1 to this user's connections that
// hold a token.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::web {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  // Called once, on the server's thread, with the page's first request that carries the token.
  std::function<void()> page_arrived;
  // Opens a link in the default browser (the program's own: the GTK window's uses GIO).
  std::function<Status(std::string_view)> open_link;
};

class PageServer {
 public:
  // Binds 127.0.0.1 only, draws the token from the system's random source and serves on a
  // thread of its own.
  [[nodiscard]] static Result<std::unique_ptr<PageServer>> start(ServerOptions options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // http://127.0.0.1:<port>/#token=<64 hex digits>: the token travels only in the fragment,
  // which a browser never sends.
  [[nodiscard]] std::string page_url() const;
  // http://127.0.0.1:<port>/open/<128-bit one-time code>, for the browser this program starts:
  // the server answers it once, within `valid_for`, with a redirect to the page's address and
  // its token. A new code replaces the one before. The code may stand on the browser's command
  // line where the token may not: it opens the page once, and only for this user.
  [[nodiscard]] Result<std::string> open_url(std::chrono::steady_clock::duration valid_for);
  // How long no page request has been open: zero while one is (the page keeps one open).
  [[nodiscard]] std::chrono::steady_clock::duration idle_for() const;

  struct State;  // server.cpp's, shared with its connections

 private:
  explicit PageServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace korvel::web
