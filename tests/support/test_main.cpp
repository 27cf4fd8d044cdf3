// The entry of every test program that seals: the tester's home is kept out of reach before
// any test, or any thread, starts.
#include <gtest/gtest.h>

#include "tests/support/private_home.h"

int main(int argc, char** argv) {
  pelorin_testing::keep_tester_home();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
