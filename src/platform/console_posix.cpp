/*
 * Reads one line from the terminal with echo off, and turns stop signals into an atomic flag. The
 * hidden read saves the terminal settings first, then installs a one-shot handler for the ending
 * signals, and only then turns echo off, so the handler has settings to put back whenever it runs.
 * Afterwards the settings return before the previous signal actions do. The flag handler is
 * separate and reaches its target through a global pointer, because a signal handler takes no
 * argument of the caller's.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.hpp"

namespace korvel::platform {

namespace {

std::atomic<bool>* g_flag = nullptr;

extern "C" void on_stop_signal(int) {
  if (g_flag) g_flag->store(true);
}

// The terminal's settings before echo went off, for the signal handler to put back.
struct termios g_echoing {};

extern "C" void on_signal_while_hidden(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_echoing);
  const char newline = '\n';
  (void)!::write(STDERR_FILENO, &newline, 1);
  // SA_RESETHAND made the default action current again; it runs once this handler returns.
  ::raise(signal_number);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kMaxLine = 64 * 1024;

int descriptor(Stream stream) {
  switch (stream) {
    case Stream::In:
      return STDIN_FILENO;
    case Stream::Out:
      return STDOUT_FILENO;
    case Stream::Err:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

bool is_terminal(Stream stream) { return ::isatty(descriptor(stream)) == 1; }

Result<std::optional<std::string>> read_hidden_line(std::string_view prompt) {
  if (::tcgetattr(STDIN_FILENO, &g_echoing) != 0) return std::unexpected(os_error(errno));
  struct sigaction restore_first {};
  restore_first.sa_handler = on_signal_while_hidden;
  restore_first.sa_flags = SA_RESETHAND;
  sigemptyset(&restore_first.sa_mask);
  // Holds the old action of each entry of kEndingSignals at the same index, so a handler installed
  // by stop_on_request is in force again after the read.
  struct sigaction previous[std::size(kEndingSignals)] {};
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &restore_first, &previous[i]);
  }
  struct termios quiet = g_echoing;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;  // the line feed still shows, so the next output starts a line
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);

  std::string line;
  bool ended = false;
  int failure = 0;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // A signal handled elsewhere in the program can cut the read short; that is neither an error
    // nor end of input.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    if (n == 0) {
      // End of input after some characters still gives a line: with "ab" read, ended stays false
      // and "ab" is returned.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    // Characters past the limit are read and dropped, so the tail of an overlong line is not left
    // for the next reader.
    if (line.size() < kMaxLine) line += c;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_echoing);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
  if (failure != 0) return std::unexpected(os_error(failure));
  if (ended) return std::optional<std::string>();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional(std::move(line));
}

void use_exact_streams() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void stop_on_request(std::atomic<bool>& flag) {
  // Set before the handlers are installed, so the first signal already finds it. Only the address
  // is kept: the flag must outlive the handlers.
  g_flag = &flag;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvel::platform
