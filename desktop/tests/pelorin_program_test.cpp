// The pelorin program run whole, as a person runs it, with a home folder of the test's own.
#include <gtest/gtest.h>

#include "program_run.h"

namespace desktop::testing {
namespace {

TEST(PelorinProgram, VersionPrintsTheReleaseAndExitsZero) {
  TempFolder home;
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--version"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Pelorin 0.1.5\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(entries_under(home.path()).empty());
}

}  // namespace
}  // namespace desktop::testing
