// The only file that includes Asio and Beast: they are heavy to compile.
#include "web/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "commands/commands.hpp"
#include "commands/page_bridge.hpp"
#include "commands/worker_pool.hpp"
#include "platform/loopback_peer.hpp"
#include "platform/random.hpp"
#include "web/page_files.hpp"

namespace korvel::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// The page keeps one request open; it is answered after this and sent again at once.
constexpr auto kAliveHold = std::chrono::seconds(25);
// A connection that sends nothing for this long is closed; an open command is never cut.
constexpr auto kIdleConnection = std::chrono::seconds(60);
constexpr std::string_view kTokenHeader = "X-Korvel-Token";
// Chromium opens up to six connections to a host; past this, a new one is closed at once.
constexpr int kMaxConnections = 32;
// An accept that failed for want of descriptors or memory would fail again at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Each refused connection costs an accept, a question to the kernel and a close. Past this many
// in one window, accepting waits for the window's end: another user's loop then costs the server
// a few percent of a core, and a connection of the user's waits one window at most behind it.
constexpr int kRefusalsPerWindow = 50;
constexpr auto kRefusalWindow = std::chrono::milliseconds(50);
constexpr std::string_view kOpenPrefix = "/open/";

std::string hex_of(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

// Takes as long for every wrong token of the right length, wherever it differs.
bool same_token(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

// A Host header naming this machine's loopback by name or address, with any port (an SSH
// forward may use another one). Anything else may be a rebinding attack from a web page.
bool is_loopback_host(std::string_view host) {
  auto colon = host.rfind(':');
  std::string_view name = host.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  std::string folded = ascii_lower(name);
  return folded == "127.0.0.1" || folded == "localhost";
}

bool is_json_type(std::string_view type) {
  std::string media = ascii_lower(type.substr(0, type.find(';')));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.erase(0, 1);
  return media == "application/json";
}

const PageFile* find_file(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const PageFile& file : page_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// The page's own policy (its meta element) is sent as a header too, with what only a header
// can say.
std::string content_security_policy() {
  std::string policy;
  if (const PageFile* index = find_file("/index.html")) {
    constexpr std::string_view marker = R"(http-equiv="Content-Security-Policy" content=")";
    std::string_view html = index->bytes;
    if (auto at = html.find(marker); at != std::string_view::npos) {
      auto start = at + marker.size();
      if (auto end = html.find('"', start); end != std::string_view::npos) {
        policy = html.substr(start, end - start);
      }
    }
  }
  if (policy.empty()) policy = "default-src 'none'";
  return policy + "; frame-ancestors 'none'";
}

// The bridge script's slots hold plain values in the file, so it also loads where nothing
// fills them (the page's tests, which bring their own bridge).
std::string bridge_script(std::string_view file) {
  std::string script(file);
  auto fill = [&](std::string_view slot, const std::string& value) {
    if (auto at = script.find(slot); at != std::string::npos) script.replace(at, slot.size(), value);
  };
  fill(R"("@BASE_URL@")", base_url_json());
  fill(R"("@VERSION@")", version_json());
  fill(R"(["@STARTUP_COMMANDS@"])", startup_commands_json());
  return script;
}

class Session;

}  // namespace

struct PageServer::State : std::enable_shared_from_this<PageServer::State> {
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  std::string token;
  std::string policy = content_security_policy();
  std::string bridge;
  std::function<void()> page_arrived;
  std::function<Status(std::string_view)> open_link;
  bool arrived = false;
  std::thread thread;
  net::steady_timer accept_pause{io};
  platform::Ipv4Endpoint ours;  // the listening address
  tcp::endpoint peer;           // the connection accept() gives, as it gives it
  int refusals = 0;             // in the window that started at refusals_since
  Clock::time_point refusals_since;
  // Sessions that passed the peer check and are not yet gone; they may end on a worker thread.
  std::atomic<int> connections{0};
  // Sessions holding the page's /alive request; only touched on the server's thread.
  std::vector<std::weak_ptr<Session>> waiting;

  mutable std::mutex mutex;
  int open_requests = 0;
  Clock::time_point last_open = Clock::now();
  // The one-time code of the newest browser start; empty once used or replaced.
  std::string open_code;
  Clock::time_point open_code_until;

  void request_opened() {
    std::lock_guard lock(mutex);
    ++open_requests;
  }
  void request_closed() {
    std::lock_guard lock(mutex);
    if (--open_requests == 0) last_open = Clock::now();
  }
  void accept();
  void accept_after(Clock::duration pause);
  void admit(tcp::socket socket);
  // The token's address for the holder of the current one-time code, once; nothing otherwise.
  std::optional<std::string> redeem(std::string_view code);
  void page_left();
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using State = PageServer::State;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<State> state)
      : stream_(std::move(socket)), state_(std::move(state)), alive_(stream_.get_executor()) {
    ++state_->connections;
  }
  ~Session() { --state_->connections; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() { read(); }

  // Answers the held /alive request now.
  void release_alive() { alive_.cancel(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    stream_.expires_after(kIdleConnection);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      request_ = parser_->get();
      state_->request_opened();
      keep_alive_ = false;
      unread_body_ = true;
      refuse(http::status::payload_too_large, "The request is larger than 1 MiB");
      return;
    }
    if (ec) {
      close();
      return;
    }
    stream_.expires_never();
    request_ = parser_->release();
    keep_alive_ = request_.keep_alive();
    state_->request_opened();
    handle();
  }

  void handle() {
    for (std::string_view name : {std::string_view("Host"), std::string_view("Origin"), kTokenHeader}) {
      if (request_.count(name) > 1) {
        return refuse(http::status::bad_request, "Refused: the " + std::string(name) + " header is given twice");
      }
    }
    auto host = request_.find(http::field::host);
    if (host == request_.end() || !is_loopback_host(host->value())) {
      return refuse(http::status::forbidden, "Refused: the Host header is not this machine's loopback");
    }
    if (auto origin = request_.find(http::field::origin);
        origin != request_.end() && origin->value() != "http://" + std::string(host->value())) {
      return refuse(http::status::forbidden, "Refused: the request comes from another site");
    }
    std::string_view target = request_.target();
    std::string_view path = target.substr(0, target.find('?'));
    bool invoke = path.starts_with("/invoke/");
    bool command_call = invoke || path == "/open-url";
    if (command_call || path == "/alive" || path == "/bye") {
      if (request_.method() != http::verb::post) {
        return refuse(http::status::method_not_allowed, "Only POST is allowed here", "POST");
      }
      auto token = request_.find(kTokenHeader);
      if (token == request_.end() || !same_token(token->value(), state_->token)) {
        return refuse(http::status::forbidden, "Refused: missing or wrong token");
      }
      if (command_call && !is_json_type(request_[http::field::content_type])) {
        return refuse(http::status::unsupported_media_type, "The body must be application/json");
      }
      if (!state_->arrived) {
        state_->arrived = true;
        if (state_->page_arrived) state_->page_arrived();
      }
      if (invoke) return run_command(std::string(path.substr(8)));
      if (path == "/open-url") return open_url();
      if (path == "/alive") return hold_alive();
      state_->page_left();
      return answer_json(R"({"ok":true,"value":null})");
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      return refuse(http::status::method_not_allowed, "Only GET is allowed here", "GET, HEAD");
    }
    if (path.starts_with(kOpenPrefix)) return open_page(path.substr(kOpenPrefix.size()));
    const PageFile* file = find_file(path);
    if (!file) return refuse(http::status::not_found, "Not found");
    Response response{http::status::ok, request_.version()};
    response.set(http::field::content_type, content_type_for(file->path));
    response.body() = file->path == "/web-bridge.js" ? state_->bridge : std::string(file->bytes);
    send(std::move(response));
  }

  void run_command(const std::string& name) {
    std::string args = request_.body().empty() ? "{}" : request_.body();
    auto prepared = prepare_command(name, args);
    if (!prepared) return answer_json(failure_envelope(prepared.error().message));
    if (prepared->thread == CommandThread::Window) return answer_json(envelope_of(prepared->run()));
    page_worker_pool().post([self = shared_from_this(), run = std::move(prepared->run)]() {
      std::string envelope = envelope_of(run());
      net::post(self->stream_.get_executor(),
                [self, envelope = std::move(envelope)]() mutable { self->answer_json(std::move(envelope)); });
    });
  }

  // The browser this program started comes here first and is sent on to the page with the
  // token in the fragment, so the token never stands on a command line.
  void open_page(std::string_view code) {
    auto page = request_.method() == http::verb::get ? state_->redeem(code) : std::nullopt;
    if (!page) return refuse(http::status::not_found, "Not found");
    Response response{http::status::see_other, request_.version()};
    response.set(http::field::location, *page);
    response.set(http::field::cache_control, "no-store");
    send(std::move(response));
  }

  void open_url() {
    auto body = nlohmann::json::parse(request_.body(), nullptr, false);
    if (!body.is_object() || !body.contains("url") || !body["url"].is_string()) {
      return answer_json(failure_envelope("Malformed request"));
    }
    if (!state_->open_link) return answer_json(failure_envelope("Links cannot be opened from here"));
    auto opened = state_->open_link(body["url"].get<std::string>());
    answer_json(opened ? envelope_of(std::string("null")) : failure_envelope(opened.error().message));
  }

  void hold_alive() {
    state_->waiting.push_back(weak_from_this());
    alive_.expires_after(kAliveHold);
    alive_.async_wait([self = shared_from_this()](beast::error_code) {
      std::erase_if(self->state_->waiting, [&](const std::weak_ptr<Session>& held) {
        auto session = held.lock();
        return !session || session == self;
      });
      self->answer_json(R"({"ok":true,"value":null})");
    });
  }

  void answer_json(std::string envelope) {
    Response response{http::status::ok, request_.version()};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(envelope);
    send(std::move(response));
  }

  void refuse(http::status status, const std::string& text, std::string_view allow = {}) {
    Response response{status, request_.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    if (!allow.empty()) response.set(http::field::allow, allow);
    response.body() = text + "\n";
    send(std::move(response));
  }

  void send(Response response) {
    response.set("Content-Security-Policy", state_->policy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    if (request_.method() == http::verb::head) response.body().clear();
    response_ = std::move(response);
    http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->state_->request_closed();
      self->response_.reset();
      if (ec) return self->close();
      if (self->unread_body_) return self->drain();
      if (!self->keep_alive_) return self->close();
      self->read();
    });
  }

  // A client still sending a body we refused would see its connection reset before our answer:
  // stop sending, then read and drop what comes until it closes.
  void drain() {
    if (!draining_) {
      draining_ = true;
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.expires_after(std::chrono::seconds(5));
    }
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<State> state_;
  net::steady_timer alive_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  std::optional<Response> response_;
  bool keep_alive_ = true;
  bool unread_body_ = false;
  bool draining_ = false;
  std::array<char, 16 * 1024> scratch_{};
};

}  // namespace

namespace {

bool out_of_resources(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

std::optional<platform::Ipv4Endpoint> ipv4_of(const tcp::endpoint& end) {
  if (!end.address().is_v4()) return std::nullopt;
  return platform::Ipv4Endpoint{.address = end.address().to_v4().to_bytes(), .port = end.port()};
}

}  // namespace

void PageServer::State::accept() {
  acceptor.async_accept(peer, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    // The waiting connection is still there: accepting at once would fail again, in a loop.
    if (ec && out_of_resources(ec)) return accept_after(kAcceptPause);
    if (!ec) admit(std::move(socket));
    if (refusals >= kRefusalsPerWindow) {
      auto window_end = refusals_since + kRefusalWindow;
      refusals = 0;
      if (auto now = Clock::now(); now < window_end) return accept_after(window_end - now);
    }
    accept();
  });
}

void PageServer::State::accept_after(Clock::duration pause) {
  accept_pause.expires_after(pause);
  accept_pause.async_wait([this](beast::error_code waited) {
    if (waited != net::error::operation_aborted) accept();
  });
}

// The peer must be this user, proven before a byte is read; anyone else, and anyone past the
// cap, is closed without an answer.
void PageServer::State::admit(tcp::socket socket) {
  auto from = ipv4_of(peer);
  bool trusted = from && platform::loopback_peer_is_this_user(ours, *from);
  if (!trusted || connections.load() >= kMaxConnections) {
    if (refusals++ == 0) refusals_since = Clock::now();
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  std::make_shared<Session>(std::move(socket), shared_from_this())->start();
}

std::optional<std::string> PageServer::State::redeem(std::string_view code) {
  std::lock_guard lock(mutex);
  if (open_code.empty() || Clock::now() > open_code_until || !same_token(code, open_code)) return std::nullopt;
  open_code.clear();
  return "/#token=" + token;
}

// The page is leaving: its held request is answered, so idleness counts from now.
void PageServer::State::page_left() {
  for (auto& held : waiting) {
    if (auto session = held.lock()) session->release_alive();
  }
}

PageServer::PageServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<PageServer>> PageServer::start(ServerOptions options) {
  auto state = std::make_shared<State>();
  std::array<unsigned char, 32> secret{};
  if (auto drawn = platform::fill_random(secret); !drawn) return std::unexpected(drawn.error());
  state->token = hex_of(secret);
  state->page_arrived = std::move(options.page_arrived);
  state->open_link = std::move(options.open_link);
  if (const PageFile* bridge = find_file("/web-bridge.js")) state->bridge = bridge_script(bridge->bytes);

  beast::error_code ec;
  tcp::endpoint endpoint{net::ip::address_v4::loopback(), options.port};
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(net::socket_base::max_listen_connections, ec);
  std::optional<platform::Ipv4Endpoint> bound;
  if (!ec) bound = ipv4_of(state->acceptor.local_endpoint(ec));
  if (!ec && !bound) ec = net::error::address_family_not_supported;
  if (ec) {
    std::string where = "127.0.0.1:" + std::to_string(options.port);
    return std::unexpected(Error{ErrorKind::Os, "Cannot listen on " + where + ": " + ec.message()});
  }
  state->ours = *bound;
  state->accept();
  state->thread = std::thread([raw = state.get()] { raw->io.run(); });
  return std::unique_ptr<PageServer>(new PageServer(std::move(state)));
}

// A command still running on the worker pool keeps its session, and with it the state, alive:
// its answer goes to the stopped server and is dropped.
PageServer::~PageServer() {
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t PageServer::port() const {
  beast::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

std::string PageServer::page_url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/#token=" + state_->token;
}

Result<std::string> PageServer::open_url(std::chrono::steady_clock::duration valid_for) {
  std::array<unsigned char, 16> secret{};
  if (auto drawn = platform::fill_random(secret); !drawn) return std::unexpected(drawn.error());
  std::string code = hex_of(secret);
  {
    std::lock_guard lock(state_->mutex);
    state_->open_code = code;
    state_->open_code_until = Clock::now() + valid_for;
  }
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(kOpenPrefix) + code;
}

Clock::duration PageServer::idle_for() const {
  std::lock_guard lock(state_->mutex);
  if (state_->open_requests > 0) return Clock::duration::zero();
  return Clock::now() - state_->last_open;
}

}  // namespace korvel::web
