/*
 * Probes the standard descriptors with F_GETFD, which fails on a closed descriptor and consumes no
 * input.
 */
#include <fcntl.h>
#include <unistd.h>

#include "desktop/pelorin_desktop/platform/console.h"

namespace desktop {

void attach_parent_console() {}

bool output_stream_open() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

bool input_stream_open() { return ::fcntl(STDIN_FILENO, F_GETFD) != -1; }

}  // namespace desktop
