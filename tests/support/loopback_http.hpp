#pragma once
// A one-thread HTTP server on 127.0.0.1 for the HTTP client's tests: every request gets the same
// answer, after a delay when asked, and its head is kept.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

class LoopbackHttp {
 public:
  // `head`: the status line and headers after "HTTP/1.1 ", without the final blank line.
  LoopbackHttp(std::string head, std::string body, std::chrono::milliseconds delay = {});
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Each request's head as it came, oldest first.
  std::vector<std::string> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace korvel::testing
