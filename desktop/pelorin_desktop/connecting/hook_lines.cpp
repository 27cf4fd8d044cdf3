/*
 * Builds the five hook lines from one program and hands them out as a list, as event pairs or as
 * the guard's hooks.
 */
#include "desktop/pelorin_desktop/connecting/hook_lines.h"

namespace desktop::connecting {

std::vector<std::string> HookLines::list() const { return {wake, check, compact, end, read}; }

std::vector<connect::HookPair> HookLines::wanted() const {
  return connect::hooks_wanted(wake, check, compact, end, read);
}

guard::GuardHooks HookLines::guard_hooks() const {
  std::vector<connect::HookPair> all = wanted();
  // Skips the first two pairs, so hooks_wanted must put wake's and check's there.
  return {wake, check, std::vector<connect::HookPair>(all.begin() + 2, all.end())};
}

HookLines hook_lines(const connect::OwnProgram& program) {
  return {connect::wake_command(program), connect::check_command(program),
          connect::lifecycle_command(program, "compact"), connect::lifecycle_command(program, "end"),
          connect::outside_read_command(program)};
}

}  // namespace desktop::connecting
