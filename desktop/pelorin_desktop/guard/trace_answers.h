#pragma once
// The person's answers on the guard's red: which tools I Approve may clear, the approval
// itself, and Repair the trace, which makes an unwritable trace or lock usable again or, when
// the sealed trace itself was lost, starts it again empty.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"

namespace desktop::guard {

inline constexpr std::string_view TRACE_UNSEEN = "I Approve needs the guard's trace as you were shown it; look again";
inline constexpr std::string_view TRACE_AGAIN =
    "the guard's trace changed again since you looked: a change was traced after the page showed it; look again";
inline constexpr std::string_view NOT_APPROVED =
    "{rel} is one of the guard's own files, so I Approve cannot approve a change to it: only Connect, Disconnect and "
    "I Approve on the guard's own red change the guard. It stays red until it is put back as it was sealed";
inline constexpr std::string_view REPAIRED = "trace repaired";
inline constexpr std::string_view REPAIR = "repair";
inline constexpr std::string_view REBUILD = "rebuild";
inline constexpr std::string_view REPAIR_SAYS =
    "Repair the trace will repair it: the trace or lock file that cannot be written is moved aside and made again "
    "from its sealed copy, and every traced line is kept.";
inline constexpr std::string_view REBUILD_SAYS =
    "Repair the trace will rebuild it: its sealed copy was lost (removed or shortened), so the lines it held cannot "
    "be had again. The trace starts again empty, any live trace file is moved aside, and each guard's earlier "
    "clearances are reset, so every change from now on is shown again; changes the lost trace held are not shown "
    "again.";
inline constexpr std::string_view NOTHING_TO_REPAIR =
    "nothing was repaired: the guard's trace and its lock can both be written, so the reason the trace could not be "
    "written is elsewhere";
inline constexpr std::string_view NOTHING_TO_APPROVE =
    "there is no change for this tool that I Approve can clear; press Connect for it again";
inline constexpr std::string_view PROGRAM_AGAIN = "the tool's program file changed again since you looked; look again";

// Repair the trace could not move a file aside, write a new one or seal its row: "the guard's
// trace could not be repaired: {path} {why}; the fix has to happen outside the app, on that
// path".
class RepairFailed : public Error {
 public:
  RepairFailed(const std::string& path, const std::string& why);
};

// For each tool whose every finding is an update or a seen one, the shown hash of each of its
// update findings by file.
std::map<std::string, std::map<std::string, std::string>> waiting(const std::vector<Finding>& findings);

// What the page showed when the person pressed I Approve: the hashes (none when none were
// shown), and the trace's length and digest as JSON values sent by the page.
struct Shown {
  std::optional<std::map<std::string, std::string>> hashes{};
  nlohmann::json trace_lines;
  nlohmann::json trace_sha256;
};

// I Approve on the guard's red: seals a new guard version with the shown changes taken in and
// the approval mark moved to the trace length shown; answers its row. Refuses, sealing
// nothing, on any compare problem, a finding it may not clear, a hash or a trace that changed.
nlohmann::json accept_update(Engine& engine, const GuardSetting& setting, const std::string& tool_id,
                             const Shown& shown);

// Whether the sealed trace was lost: its history is not append-only, or its copy is not there
// at all while a trusted guard's mark is above 0.
bool trace_gone(Engine& engine);

// REBUILD when the sealed trace was lost, REPAIR when the trace or its lock cannot be written
// as it is, none when there is nothing to repair. Reads only.
std::optional<std::string> repair_kind(Engine& engine);

struct Repaired {
  std::vector<std::string> moved;
  nlohmann::json row;
  bool rebuilt = false;
  std::vector<std::string> reset;
};

// Repair the trace, the person's act. Refuses NOTHING_TO_REPAIR; raises RepairFailed naming
// the exact path of a step that failed (what was moved before stays moved).
Repaired repair_trace(Engine& engine, const Clock& clock = system_clock());

}  // namespace desktop::guard
