/*
 * Runs a child with its output captured in two pipes and a limit on its running time. run_child
 * resolves the program with find_program, has spawn_in_own_group start it, then loops: reap if
 * ended, kill if out of time, otherwise sleep in poll and drain the pipes. Draining during the run
 * matters because a child blocks once a pipe is full. The PATH helpers work on text from the
 * environment and share no state with the loop.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/process.hpp"
#include "platform/spawn_posix.hpp"

extern char** environ;

namespace korvel::platform {

// Group 0 in the attributes makes the child leader of a new group whose id is its own pid, which
// is what lets run_child kill the group through -pid. Ignored signals and the signal mask would
// survive exec, so both are reset. The caller keeps ownership of `actions`; a null `environment`
// means this process's own, a null `name` makes argv[0] the program.
Result<pid_t> spawn_in_own_group(const std::string& program, const std::vector<std::string>& args,
                                 const posix_spawn_file_actions_t& actions, const std::string* name,
                                 char* const* environment) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name ? name->c_str() : program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The error number is the return value; errno is not the place to look.
  int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(),
                               environment ? environment : environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return std::unexpected(os_error(spawned));
  return pid;
}

Result<std::filesystem::path> find_program(const std::string& program) {
  if (program.empty()) return std::unexpected(os_error(ENOENT));
  // Returned without checking that the file exists, so a wrong path shows up only when the spawn
  // fails.
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  // As execvp searches: an empty entry is the current folder, and a file found but not
  // executable is passed over, its error kept unless a later entry runs.
  const char* path = std::getenv("PATH");
  std::string entries = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  std::size_t start = 0;
  // With PATH "/a::/b" and program "x" this tries /a/x, ./x and /b/x in turn; the last entry is
  // the one with no colon after it.
  for (;;) {
    const auto colon = entries.find(':', start);
    std::string dir = entries.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::path(candidate);
      error = EACCES;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::unexpected(os_error(error));
}

namespace {

// Sole owner of a descriptor, closed on destruction; -1 means it holds none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    // release empties the source before reset closes anything, so even a move onto itself keeps
    // the descriptor open.
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Reads what is there now; false once the pipe reached its end.
bool drain(Fd& fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Relies on the descriptor being non-blocking: otherwise read would wait here for a silent
    // child instead of returning.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Errors other than the two above count as the end too. Closing leaves -1, which takes the
    // pipe out of run_child's later polls and drains.
    fd.reset();
    return false;
  }
}

// A result of -1 is tolerated: run_child then notices the child's end at its next wake-up, at most
// 100 ms later.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

namespace {

// This process's environment with the setting's variables in place of any of the same name.
std::vector<std::string> child_environment(const ChildSetting& setting) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view line(*entry);
    // Without an '=' find gives npos, and the whole entry is taken as the name.
    const std::string_view name = line.substr(0, line.find('='));
    const bool replaced = std::ranges::any_of(setting.environment, [&](const auto& pair) { return pair.first == name; });
    if (!replaced) out.emplace_back(line);
  }
  for (const auto& [name, value] : setting.environment) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

Result<std::pair<WaitOutcome, ChildResult>> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      int timeout_seconds, const ChildSetting& setting) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray copy of
  // a write end would hold the pipe open. The copies dup2 makes in the child lack the flag and
  // survive its exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  if (setting.no_input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!setting.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setting.folder.c_str());
  std::vector<std::string> environment_lines;
  std::vector<char*> environment;
  if (!setting.environment.empty()) {
    environment_lines = child_environment(setting);
    // These pointers reach into environment_lines, which must stay unchanged until the spawn has
    // returned.
    for (auto& line : environment_lines) environment.push_back(line.data());
    environment.push_back(nullptr);
  }

  auto found = find_program(program);
  if (!found) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(found.error());
  }
  // Its own process group, so a time-out ends its children too.
  // A program found by a relative PATH entry would be looked for again in the new folder.
  std::string runs = found->string();
  if (!setting.folder.empty() && found->is_relative()) runs = std::filesystem::absolute(*found).string();
  // The child sees the name as the caller wrote it in argv[0], not the resolved path.
  auto spawned = spawn_in_own_group(runs, args, actions, &program,
                                    environment.empty() ? nullptr : environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return std::unexpected(spawned.error());
  pid_t pid = *spawned;
  // While the parent holds write ends, the pipes can never report their end.
  out_write.reset();
  err_write.reset();
  ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
  Fd pidfd(open_pidfd(pid));

  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  ChildResult result;
  for (;;) {
    int status = 0;
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno != EINTR) {
      return std::unexpected(os_error(errno));
    }
    // Checked before the deadline, so a child already finished counts as Exited even when its time
    // has just run out.
    if (waited == pid) {
      // What the child wrote is in the pipes now; a grandchild that keeps them open is not
      // waited for.
      if (out_read.get() >= 0) drain(out_read, result.out);
      if (err_read.get() >= 0) drain(err_read, result.err);
      if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
      } else {
        result.exit_code = WEXITSTATUS(status);
      }
      return std::pair{WaitOutcome::Exited, std::move(result)};
    }
    // The cast drops fractions: with a limit of 2, 1.9 s counts as 1 and the child lives on; from
    // 2.0 s it is killed. A limit of 0 kills a child still running at the first pass.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - started);
    if (elapsed.count() >= timeout_seconds) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocks only until the child is gone, and reaps it so
      // that no zombie stays.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // The result carries the output drained so far; exit_code and signal keep their defaults.
      return std::pair{WaitOutcome::TimedOut, std::move(result)};
    }
    // Wake for output, for the child's end, or after 100 ms at the latest.
    pollfd fds[3];
    nfds_t count = 0;
    // Closed pipes and a missing pidfd are skipped, as a pipe at its end would wake poll at once
    // every time. The pidfd turns readable when the child ends.
    for (Fd* fd : {&out_read, &err_read, &pidfd}) {
      if (fd->get() >= 0) fds[count++] = {fd->get(), POLLIN, 0};
    }
    ::poll(fds, count, 100);
    if (out_read.get() >= 0) drain(out_read, result.out);
    if (err_read.get() >= 0) drain(err_read, result.err);
  }
}

std::vector<std::string> program_names(std::string_view stem) { return {std::string(stem)}; }

std::string_view npm_program() { return "npm"; }

std::filesystem::path npm_bin_dir(const std::filesystem::path& prefix) { return prefix / "bin"; }

// Compares text only: links and relative parts are not resolved. Trailing slashes are ignored on
// both sides, though a lone "/" is kept, so "/opt/x/" matches the entry "/opt/x". An unset PATH
// matches nothing, unlike in find_program, which has a default list.
bool on_program_path(const std::string& dir) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  std::string_view wanted(dir);
  while (wanted.size() > 1 && wanted.ends_with('/')) wanted.remove_suffix(1);
  for (;;) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    while (entry.size() > 1 && entry.ends_with('/')) entry.remove_suffix(1);
    if (entry == wanted) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace korvel::platform
