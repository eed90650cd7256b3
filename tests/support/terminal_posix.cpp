/*
 * Runs the command-line program as a child, either on a pseudo-terminal or as a background watch.
 * For the terminal, output read from the master side gathers in out_, which read_until searches
 * and wait completes. A positive pid_ means a child not yet reaped, which the destructor kills and
 * collects.
 */
#include "support/terminal_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>  // ptsname
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace korvel::testing {

OnTerminal::OnTerminal(const std::vector<std::string>& args) {
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  // Only the child enters here, and it never returns into the test: a failed exec ends it with
  // status 127.
  if (pid_ == 0) {
    std::vector<char*> argv{const_cast<char*>(KORVEL_CLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Held here too, so the terminal's settings outlive the program.
  if (pid_ > 0) slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
}

OnTerminal::~OnTerminal() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool OnTerminal::read_some(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  // A timeout and a poll error both count as nothing read.
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  out_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Searches all output so far, so text that was already read matches at once. The 30 seconds start
// again with each piece that arrives.
bool OnTerminal::read_until(const std::string& text) {
  while (out_.find(text) == std::string::npos) {
    if (!read_some(30000)) return false;
  }
  return true;
}

void OnTerminal::type(const std::string& text) const {
  (void)!::write(master_, text.data(), text.size());
}

bool OnTerminal::echoing() const {
  termios settings{};
  return ::tcgetattr(slave_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

int OnTerminal::wait() {
  // Keeps reading while it runs: a full terminal buffer would stop the program mid-write.
  int status = 0;
  while (pid_ > 0) {
    read_some(100);
    // Clearing pid_ ends the loop and keeps the destructor from signalling an id that has been
    // reaped.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  }
  // Takes what the program wrote just before it ended.
  while (read_some(0)) {
  }
  return status;
}

pid_t start_watch(const std::string& key, const std::filesystem::path& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("KORVEL_API_KEY", key.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The parent has its pid by now, so a failure here shows only as status 127.
    if (null < 0 || err_fd < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err_fd, 2);
    ::execl(KORVEL_CLI_PATH, KORVEL_CLI_PATH, "watch", "--interval", "1", nullptr);
    ::_exit(127);
  }
  return pid;
}

int stop_with_sigterm(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace korvel::testing
