/*
 * Starts the window's program as a detached grandchild and learns whether it started. The answer
 * comes through a close-on-exec pipe: a successful exec closes the grandchild's write end, so the
 * parent reads nothing, while a failed step sends its errno. The parent has to drop its own write
 * end before reading, or the read would never end.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/folder_window.h"
#include "seal/platform/unique_fd.h"

namespace desktop {
namespace {

#ifdef __APPLE__
constexpr bool ON_MACOS = true;
#else
constexpr bool ON_MACOS = false;
#endif

}  // namespace

void open_folder_window(const std::filesystem::path& folder) {
  const std::vector<std::string> words = folder_window_words(folder, ON_MACOS);
  std::vector<char*> argv;
  // These point into words, which must stay unchanged until the exec; all is built before the
  // fork, so the children allocate nothing.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) system_failure("could not start " + words[0] + ": " + std::strerror(errno));
  seal::UniqueFd report_read(report[0]);
  seal::UniqueFd report_write(report[1]);
  const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_device < 0) system_failure("could not start " + words[0] + ": " + std::strerror(errno));
  seal::UniqueFd null_held(null_device);
  // The window's program is the child of a short-lived child, so nothing is left to wait for:
  // the first child ends at once and the system takes over the second.
  const pid_t first = ::fork();
  if (first < 0) system_failure("could not start " + words[0] + ": " + std::strerror(errno));
  if (first == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int e = 0;
    // The copies lose close-on-exec, so they outlive the exec.
    if (::dup2(null_device, 0) < 0 || ::dup2(null_device, 1) < 0 || ::dup2(null_device, 2) < 0) {
      e = errno;
    } else {
      ::execvp(argv[0], argv.data());
      e = errno;
    }
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  report_write.reset();
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  int start_error = 0;
  ssize_t got = 0;
  while ((got = ::read(report_read.get(), &start_error, sizeof start_error)) < 0 && errno == EINTR) {
  }
  // A whole int means failure, such as ENOENT for a program not installed.
  if (got == static_cast<ssize_t>(sizeof start_error))
    system_failure("could not start " + words[0] + ": " + std::strerror(start_error));
}

}  // namespace desktop
