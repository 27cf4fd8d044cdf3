#pragma once
// What the light asks of the guard: its red lines (the compare's problems and findings, guard
// files gone, foreign or stray) and its amber lines (a guard not recorded yet, a guard
// recorded before it held every hook, program files read only on a second walk). Reads only.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"

namespace desktop::connecting {

// The guard's sentences for a connection whose guard is not live, with {name}, {rel} and
// {events} to fill. MISSING is the compare's own (guard::MISSING).
inline constexpr std::string_view FOREIGN =
    "a guard file for {name} exists that this app did not write; press Connect for {name} on the Connect page to "
    "record its own";
inline constexpr std::string_view NOT_RECORDED =
    "the guard for {name} is not recorded yet; press Connect for it again to record it";
inline constexpr std::string_view OLD_HOOKS =
    "the guard for {name} was recorded before it held every hook; press Connect for {name} again so the {events} "
    "hooks are watched too";
inline constexpr std::string_view FOREIGN_FILE = "a guard file {rel} exists that this app did not write";

// The one compare a guard red came from, so the person's I Approve is offered from what they
// were shown: the trace as it stood before the compare, the compare's findings and problems,
// and the whole red list.
struct GuardView {
  guard::TraceSeen trace;
  std::vector<guard::Finding> findings;
  std::vector<std::string> problems;
  std::vector<std::string> red;
};

struct GuardLines {
  std::vector<std::string> red;
  std::vector<std::string> amber;
};

// The guard's lines for the engine folder at root, the programs compared by the quick pass.
// view, when given, receives the compare behind the red (its trace is the caller's to fill).
// Raises what the reading raises (the connection record's refusals, an unreadable ledger).
GuardLines guard_state(Engine& engine, const guard::GuardSetting& setting, GuardView* view = nullptr);

}  // namespace desktop::connecting
