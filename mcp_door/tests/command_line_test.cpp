// The door program's command line: --root and SEAL_ROOT, the usage errors, and --help.
#include "mcp_door/seal_door/program/command_line.h"

#include <gtest/gtest.h>

#include "mcp_door/seal_door/core/errors.h"

namespace door_testing {
namespace {

// Gives the words of the usage error, or "taken" when none is thrown, so a case wrongly accepted
// shows as a mismatch with the expected sentence.
std::string refusal(const std::vector<std::string>& words, const std::optional<std::string>& seal_root) {
  try {
    door::read_command_line(words, seal_root);
  } catch (const door::Error& e) {
    EXPECT_EQ(e.kind(), door::ErrorKind::usage);
    return e.what();
  }
  return "taken";
}

TEST(DoorCommandLine, TheFolderComesFromRootElseSealRoot) {
  EXPECT_EQ(door::read_command_line({"--root", "/s"}, std::nullopt).root, "/s");
  EXPECT_EQ(door::read_command_line({"--root=/s"}, "/env").root, "/s");
  EXPECT_EQ(door::read_command_line({}, "/env").root, "/env");
  // The last --root given wins over the earlier ones.
  EXPECT_EQ(door::read_command_line({"--root", "/a", "--root", "/b"}, std::nullopt).root, "/b");
  EXPECT_TRUE(door::read_command_line({"--help"}, std::nullopt).help);
  // Asking for help comes before the check for unknown words, so --nonsense raises no error here.
  EXPECT_TRUE(door::read_command_line({"-h", "--nonsense"}, std::nullopt).help);
  const std::string none = "name the engine folder with --root or SEAL_ROOT";
  EXPECT_EQ(refusal({}, std::nullopt), none);
  // An empty value counts as no folder named, unlike a missing value, which is an error of its own
  // even when SEAL_ROOT could serve.
  EXPECT_EQ(refusal({"--root="}, std::nullopt), none);
  EXPECT_EQ(refusal({"--root"}, "/env"), "argument --root: expected one argument");
  // A word that starts with a dash is not taken as the value of --root.
  EXPECT_EQ(refusal({"--root", "--help2"}, std::nullopt), "argument --root: expected one argument");
  EXPECT_EQ(refusal({"--root", "/s", "extra", "-x"}, std::nullopt), "unrecognized arguments: extra -x");
  EXPECT_EQ(door::help_text(),
            "usage: pelorin-seal-mcp [-h] [--root ROOT]\n\nMCP door for one seal store, stdio.\n\noptions:\n"
            "  -h, --help   show this help message and exit\n  --root ROOT  the engine folder (default: SEAL_ROOT)\n");
}

}  // namespace
}  // namespace door_testing
