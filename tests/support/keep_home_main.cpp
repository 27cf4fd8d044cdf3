// keep-tester-home PROGRAM [ARGS...]: runs the program with the tester's home kept out of its
// reach where the system allows it (tests/support/private_home.h), as it is elsewhere. The
// benchmarks run through it.
#include <unistd.h>

#include <cstdio>

#include "tests/support/private_home.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: keep-tester-home PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  pelorin_testing::keep_tester_home();
  ::execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
