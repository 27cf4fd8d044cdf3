/*
 * Takes and drops a whole-file flock without waiting; a call cut short by a signal is tried again,
 * and EAGAIN comes back as EWOULDBLOCK.
 */
#include <sys/file.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/instance_lock.h"

namespace desktop {

int take_instance_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

int let_go_instance_lock(int fd) { return ::flock(fd, LOCK_UN) == 0 ? 0 : errno; }

}  // namespace desktop
