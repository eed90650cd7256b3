#pragma once
// The command-line program as a child of the test: on a pseudo-terminal of its own, for what it
// does only there (colours, prompts, echo), or as `watch` in the background.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::testing {

class OnTerminal {
 public:
  // Starts the program with `args` and this process's environment.
  explicit OnTerminal(const std::vector<std::string>& args);
  ~OnTerminal();
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // All the program wrote to the terminal so far.
  const std::string& out() const { return out_; }

  // Reads until `text` shows (true), or the program stays silent for 30 seconds (false).
  bool read_until(const std::string& text);
  void type(const std::string& text) const;
  // The terminal's echo setting now; it stays readable after the program is gone.
  bool echoing() const;
  // Reads until the program ends and returns its wait status.
  int wait();

 private:
  // Reads what comes within `timeout_ms`; false when nothing did.
  bool read_some(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string out_;
};

// `watch --interval 1` with KORVEL_API_KEY set to `key`, standard input and output on /dev/null
// and standard error into the file `err`; -1 when it could not start.
pid_t start_watch(const std::string& key, const std::filesystem::path& err);
// Ends it with SIGTERM and returns its wait status.
int stop_with_sigterm(pid_t pid);

}  // namespace korvel::testing
