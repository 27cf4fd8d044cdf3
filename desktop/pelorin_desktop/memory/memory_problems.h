#pragma once
// Memory's share of the engine folder's verdict: red and amber sentences about the index, the
// facts, the outside-read gate, the declines and the mistakes log. It judges only what it can
// read, and writes nothing.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

inline constexpr std::chrono::hours PENDING_STALE{24 * 7};

// The starts and joints of the memory's own reasons, each after or between the file names.
inline constexpr std::string_view OVER_CAP = " bytes, over its cap of ";
inline constexpr std::string_view NOT_LIVE_FACTS = " does not match the live facts";
inline constexpr std::string_view NOT_UTF8_TEXT = " is not UTF-8 text";
inline constexpr std::string_view NOT_WELL_FORMED = " is not a well formed fact: ";
inline constexpr std::string_view BOTH_LIVE = " are both live facts about one subject";
inline constexpr std::string_view CORRECTS_UNKNOWN = ", which is not in the record";
inline constexpr std::string_view OUTSIDE_LOG_UNREADABLE = "memory/outside_reads.jsonl cannot be read";
inline constexpr std::string_view WAITED_TOO_LONG = "facts have waited more than seven days for you";
inline constexpr std::string_view DECLINE_RAN_OUT = "your decline of these facts has run out";
inline constexpr std::string_view CLEARED_WRONGLY = "the outside read note was cleared when it should not have been";
inline constexpr std::string_view OUTSIDE_NOTE_GONE = "the note that your agent read outside content is gone";

struct MemoryProblems {
  std::vector<std::string> red;
  std::vector<std::string> amber;
};

// The sentences, each list in its fixed order; now is when the check began.
MemoryProblems problems(Engine& engine, TimePoint now);

}  // namespace desktop::memory
