// The door program as an AI app starts it: its command line, its identity and tools as the
// official MCP client lists them, and the two forms of every result.
#include <gtest/gtest.h>

#include "sdk_client.h"

namespace door_testing {
namespace {

TEST(DoorProgram, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace door_testing
