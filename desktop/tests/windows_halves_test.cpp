// The pure parts of the platform layer's Windows halves, tested here on any system: the error
// numbers callers compare, the child's environment block and time limit, and what a reparse
// point at a name means.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"
#include "desktop/pelorin_desktop/platform/windows_looks.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

TEST(WindowsErrors, AreTheErrorNumbersCallersCompare) {
  // Windows error numbers as Microsoft's system error list gives them.
  const struct {
    std::uint32_t windows;
    std::errc posix;
  } cases[] = {
      {2, std::errc::no_such_file_or_directory},         // ERROR_FILE_NOT_FOUND
      {3, std::errc::no_such_file_or_directory},         // ERROR_PATH_NOT_FOUND
      {5, std::errc::permission_denied},                 // ERROR_ACCESS_DENIED
      {80, std::errc::file_exists},                      // ERROR_FILE_EXISTS
      {183, std::errc::file_exists},                     // ERROR_ALREADY_EXISTS
      {267, std::errc::not_a_directory},                 // ERROR_DIRECTORY
      {1921, std::errc::too_many_symbolic_link_levels},  // ERROR_CANT_RESOLVE_FILENAME
      {193, std::errc::executable_format_error},         // ERROR_BAD_EXE_FORMAT
      {232, std::errc::broken_pipe},                     // ERROR_NO_DATA
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_error_code(c.windows), std::make_error_code(c.posix)) << c.windows;
  }
  // One no caller tells apart keeps the system's own number and words.
  EXPECT_EQ(errno_of_windows_error(1450), std::nullopt);  // ERROR_NO_SYSTEM_RESOURCES
  EXPECT_EQ(windows_error_code(1450), std::error_code(1450, std::system_category()));
}

TEST(ChildEnvironmentBlock, SortsByNameAsCapitalsAndEndsWithTwoNuls) {
  using namespace std::string_literals;
  const struct {
    std::vector<std::string> entries;
    std::string block;
  } cases[] = {
      {{}, "\0\0"s},
      {{"b=2", "A=1"}, "A=1\0b=2\0\0"s},
      // Letters compared as capitals: "_" comes after every capital.
      {{"a_b=1", "AB=2"}, "AB=2\0a_b=1\0\0"s},
      // The name alone is compared: "A" before "A-B", though "A-B=2" sorts before "A=1" whole.
      {{"A-B=2", "A=1"}, "A=1\0A-B=2\0\0"s},
      // A name given twice in two spellings keeps its order.
      {{"Path=y", "PATH=x"}, "Path=y\0PATH=x\0\0"s},
      // The system's hidden drive entries are named from their first "=".
      {{"A=1", "=C:=C:\\work"}, "=C:=C:\\work\0A=1\0\0"s},
      // An empty entry would end the block early; an entry is cut at a NUL.
      {{"", "X=1", "Y=2\0Z=3"s}, "X=1\0Y=2\0\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(environment_block(c.entries), c.block) << ::testing::PrintToString(c.entries);
  }
}

TEST(ChildTimeLimit, WaitsWhatIsLeftAtMostTheCapAndNoneOnceItHasCome) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_before_limit(now - 1ms, now, 50ms), std::nullopt);
  EXPECT_EQ(wait_before_limit(now, now, 50ms), std::nullopt);
  // A part of a millisecond left is waited as a whole one, never as no wait at all.
  EXPECT_EQ(wait_before_limit(now + 300us, now, 50ms), 1ms);
  EXPECT_EQ(wait_before_limit(now + 20ms, now, 50ms), 20ms);
  EXPECT_EQ(wait_before_limit(now + 10s, now, 50ms), 50ms);
}

TEST(WindowsLooks, OnlyRedirectingOrUnreadableReparsePointsAreLinks) {
  constexpr std::uint32_t PLAIN = 0x20;   // FILE_ATTRIBUTE_ARCHIVE
  constexpr std::uint32_t FOLDER = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
  constexpr std::uint32_t REPARSE = 0x400;
  constexpr std::uint32_t SYMLINK = 0xA000000C;
  constexpr std::uint32_t MOUNT_POINT = 0xA0000003;
  constexpr std::uint32_t CLOUD = 0x9000001A;
  constexpr std::uint32_t DEDUP = 0x80000013;
  using Kind = EntryLook::Kind;
  const struct {
    std::uint32_t attributes;
    std::optional<std::uint32_t> tag;
    ReparseStep step;
    Kind kind;
  } cases[] = {
      {PLAIN, std::nullopt, ReparseStep::keep, Kind::plain},
      {FOLDER, std::nullopt, ReparseStep::keep, Kind::folder},
      {PLAIN | REPARSE, SYMLINK, ReparseStep::refuse_as_link, Kind::link},
      {FOLDER | REPARSE, SYMLINK, ReparseStep::refuse_as_link, Kind::link},
      {FOLDER | REPARSE, MOUNT_POINT, ReparseStep::refuse_as_link, Kind::link},
      {PLAIN | REPARSE, std::nullopt, ReparseStep::refuse_as_link, Kind::link},
      {PLAIN | REPARSE, CLOUD, ReparseStep::open_again_following, Kind::plain},
      {FOLDER | REPARSE, CLOUD, ReparseStep::open_again_following, Kind::folder},
      {PLAIN | REPARSE, DEDUP, ReparseStep::open_again_following, Kind::plain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reparse_step(c.attributes, c.tag), c.step) << c.attributes << " " << c.tag.value_or(0);
    EXPECT_EQ(windows_kind(c.attributes, c.tag, true), c.kind) << c.attributes << " " << c.tag.value_or(0);
  }
  // What is not on a disk is neither a file nor a link, whatever its attributes say.
  EXPECT_EQ(windows_kind(PLAIN, std::nullopt, false), Kind::other);
}

TEST(WindowsLooks, TimesCountFrom1970InNanoseconds) {
  // Worked out in python3 from datetime(1601, 1, 1) and datetime(1970, 1, 1).
  EXPECT_EQ(windows_time_ns(116444736000000000), 0);
  EXPECT_EQ(windows_time_ns(116444736000000001), 100);
  EXPECT_EQ(windows_time_ns(125911584000000000), 946684800000000000);  // 2000-01-01
  // A time never set (0, in 1601) is before what nanoseconds since 1970 can hold: the earliest
  // they can, never a wrapped-round number.
  EXPECT_EQ(windows_time_ns(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(windows_time_ns(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace desktop::testing
