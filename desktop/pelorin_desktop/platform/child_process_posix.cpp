#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "seal/platform/unique_fd.h"

namespace desktop {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// SIGPIPE held back on this thread while writing the child's input, so a child that stops
// reading ends the write with EPIPE rather than ending this process.
class NoBrokenPipeSignal {
 public:
  NoBrokenPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~NoBrokenPipeSignal() {
    // Take away a SIGPIPE this thread raised, then put the mask back.
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_{};
  sigset_t before_{};
};

// The child's words, made before the fork: between fork and exec nothing is allocated.
struct ExecWords {
  std::vector<char*> argv;
  std::vector<char*> envp;
  bool own_environment = false;
};

[[noreturn]] void child_side(const ChildRun& run, const ExecWords& words, int input, Pipe& out, Pipe& err, int report) {
  // Only calls safe between fork and exec from here on. A new session also leads a process
  // group of its own.
  if (run.own_session)
    ::setsid();
  else
    ::setpgid(0, 0);
  int e = 0;
  if (::dup2(input, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(err.write, 2) < 0) {
    e = errno;
  } else if (run.folder && ::chdir(run.folder->c_str()) != 0) {
    e = errno;
  } else {
    if (words.own_environment) {
      ::execve(words.argv[0], words.argv.data(), words.envp.data());
    } else {
      ::execv(words.argv[0], words.argv.data());
    }
    e = errno;
  }
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

ChildResult run_child(const ChildRun& run) {
  if (run.program.empty()) throw std::logic_error("run_child needs a program");
  const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
  std::optional<Pipe> in, out, err, report;
  try {
    in.emplace(), out.emplace(), err.emplace(), report.emplace();
  } catch (const std::system_error& e) {
    system_failure("could not start " + run.program[0] + ": " + std::strerror(e.code().value()));
  }
  ExecWords words;
  for (const std::string& word : run.program) words.argv.push_back(const_cast<char*>(word.c_str()));
  words.argv.push_back(nullptr);
  if (run.environment) {
    words.own_environment = true;
    for (const std::string& entry : *run.environment) words.envp.push_back(const_cast<char*>(entry.c_str()));
    words.envp.push_back(nullptr);
  }
  seal::UniqueFd null_device;
  if (run.null_input) {
    null_device.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_device) system_failure("could not start " + run.program[0] + ": " + std::strerror(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) system_failure("could not start " + run.program[0] + ": " + std::strerror(errno));
  if (pid == 0) child_side(run, words, run.null_input ? null_device.get() : in->read, *out, *err, report->write);
  // Also here, so the group exists whichever side runs first; a child starting a session of its
  // own must not be made a group's leader first, or it could not, and its session exists once
  // the start report below is read.
  if (!run.own_session) ::setpgid(pid, pid);
  null_device.reset();
  in->close_read();
  out->close_write();
  err->close_write();
  report->close_write();
  int start_error = 0;
  if (::read(report->read, &start_error, sizeof start_error) == static_cast<ssize_t>(sizeof start_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    system_failure("could not start " + run.program[0] + ": " + std::strerror(start_error));
  }
  report->close_read();

  ChildResult result;
  NoBrokenPipeSignal quiet;
  std::size_t written = 0;
  if (run.input.empty() || run.null_input) in->close_write();
  for (int fd : {in->write, out->read, err->read}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  char buffer[16384];
  // Reads what a stream holds now; closes it at its end.
  const auto drain = [&](Pipe& pipe, std::string& into) {
    while (pipe.read >= 0) {
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || errno != EAGAIN) pipe.close_read();
        return;
      }
    }
  };
  // Where the system gives one, a descriptor that turns readable when the child ends: a child
  // closes its output a moment before it can be reaped, and without it a wait that found the
  // output closed but the child not yet ended slept a whole slice.
  seal::UniqueFd ended_fd;
#ifdef SYS_pidfd_open
  ended_fd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  int status = 0;
  bool ended = false;
  // Until the child ends or the limit comes, whether or not its output is still open: a child
  // that closed both streams is still held to the limit.
  for (;;) {
    // Short slices, so a child that ended while something it started still holds its output
    // open is noticed soon.
    const std::optional<std::chrono::milliseconds> wait =
        wait_before_limit(deadline, std::chrono::steady_clock::now(), std::chrono::milliseconds(50));
    if (!wait) {
      result.timed_out = true;
      break;
    }
    pollfd looks[4];
    nfds_t count = 0;
    if (out->read >= 0) looks[count++] = {out->read, POLLIN, 0};
    if (err->read >= 0) looks[count++] = {err->read, POLLIN, 0};
    if (in->write >= 0) looks[count++] = {in->write, POLLOUT, 0};
    if (ended_fd) looks[count++] = {ended_fd.get(), POLLIN, 0};
    const int ready = ::poll(looks, count, static_cast<int>(wait->count()));
    if (ready < 0 && errno != EINTR) break;
    if (in->write >= 0) {
      const ssize_t n = ::write(in->write, run.input.data() + written, run.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == run.input.size()) in->close_write();
    }
    drain(*out, result.out);
    drain(*err, result.err);
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      drain(*out, result.out);
      drain(*err, result.err);
      if (!run.until_output_ends) break;
      ended_fd.reset();
    }
    if (ended && out->read < 0 && err->read < 0) break;
    // Said to have ended yet not reaped here (reaped elsewhere): back to the slices, never a
    // loop that does not wait.
    if (ended_fd && ready > 0 && (looks[count - 1].revents & POLLIN) != 0) ended_fd.reset();
  }
  in->close_write();
  // The whole group, which outlives a child already ended while what it started holds its output.
  if (result.timed_out) ::kill(-pid, SIGKILL);
  while (!ended && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.timed_out) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace desktop
