/*
 * Serves one connection at a time on a thread of its own: accept, read up to the blank line,
 * record the request, wait for the delay, answer and close. Tests read the recorded requests from
 * another thread, so the mutex guards that list. The destructor sets `stopping` before it
 * connects, then joins.
 */
#include "support/loopback_http.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace korvel::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

struct LoopbackHttp::State {
  asio::io_context io;
  // Port 0 lets the system choose a free port, which origin() reads back. `io` must be declared
  // first, as the acceptor is built from it.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string head;
  std::string body;
  std::chrono::milliseconds delay;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::vector<std::string> requests;
};

LoopbackHttp::LoopbackHttp(std::string head, std::string body, std::chrono::milliseconds delay)
    : state_(std::make_unique<State>()) {
  state_->head = std::move(head);
  state_->body = std::move(body);
  state_->delay = delay;
  // The raw pointer stays valid because the destructor joins the thread before the state is
  // destroyed.
  thread_ = std::thread([state = state_.get()] {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(state->io);
      state->acceptor.accept(socket, ec);
      // Tested before the error, so that the loop ends whether or not the waking connection was
      // accepted well.
      if (state->stopping) return;
      if (ec) continue;
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", ec);
      if (ec) continue;
      {
        std::lock_guard lock(state->mutex);
        state->requests.emplace_back(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
      }
      std::this_thread::sleep_for(state->delay);
      const std::string answer = "HTTP/1.1 " + state->head + "\r\nContent-Length: " +
                                 std::to_string(state->body.size()) + "\r\nConnection: close\r\n\r\n" +
                                 state->body;
      asio::write(socket, asio::buffer(answer), ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  });
}

LoopbackHttp::~LoopbackHttp() {
  state_->stopping = true;
  // A connection of its own wakes the blocking accept.
  boost::system::error_code ec;
  tcp::socket wake(state_->io);
  wake.connect(state_->acceptor.local_endpoint(), ec);
  thread_.join();
}

std::string LoopbackHttp::origin() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port());
}

std::vector<std::string> LoopbackHttp::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace korvel::testing
