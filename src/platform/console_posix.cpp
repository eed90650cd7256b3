#include <signal.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace korvel::platform {

namespace {

std::atomic<bool>* g_flag = nullptr;

extern "C" void on_stop_signal(int) {
  if (g_flag) g_flag->store(true);
}

}  // namespace

bool is_terminal(Stream stream) { return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1; }

void use_exact_streams() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void stop_on_request(std::atomic<bool>& flag) {
  g_flag = &flag;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvel::platform
