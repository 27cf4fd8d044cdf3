#pragma once
// The compare: every tool's files, settings and programs read again and compared with the
// newest trusted sealed version of its guard, giving findings (each one difference, red) and
// problems (red sentences of their own). Reads only and never raises for what it finds.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"

namespace desktop::guard {

// How programs are compared: every file hashed in full, the quick pass by sizes and times, or
// not at all.
enum class Programs { full, quick, none };

struct Comparison {
  std::vector<Finding> findings;
  std::vector<std::string> problems;
};

// The sentences of the compare's problems, with {name}, {rel} and {what} to fill.
inline constexpr std::string_view MISSING =
    "the guard for {name} is missing: its guard file {rel} was recorded and is gone or changed; press Connect for it "
    "again to record it again";
inline constexpr std::string_view NOT_RECORDED_PART =
    "the guard for {name} is not recorded yet: {what} is not recorded yet; press Connect for {name} on the Connect "
    "page to record it";
inline constexpr std::string_view NOT_RECORDED_STUCK =
    "the guard for {name} is not recorded yet: {what} is not recorded yet, and Connect alone cannot record it, since "
    "the program the hooks run is not the one the guard named; press Disconnect for {name} on the Connect page, then "
    "Connect";
inline constexpr std::string_view UPDATED =
    "its program file {path} changed, as it does after a normal update of {name}";
inline constexpr std::string_view OUTSIDE_HOOKS = "{path} was changed outside the hooks block";
inline constexpr std::string_view OUTSIDE_GONE = "{path} was changed outside the hooks block: it is gone";
inline constexpr std::string_view OUTSIDE_NOT_RECORDED = "the whole of {path}";
inline constexpr std::string_view GONE_SHA = "gone";

// The sentence with each "{key}" replaced by its value.
std::string fill(std::string_view sentence, const std::vector<std::pair<std::string_view, std::string>>& values);

// The compare of every sealed guard of the engine folder; with seen, the trace since each
// guard's approval mark is read too.
Comparison compare(Engine& engine, const GuardSetting& setting, Programs programs, bool seen = true);

// The hash an approval shows for a program: the manifest's digest when its target is a folder,
// else the one file's SHA-256 (the digest when the manifest has no entry).
std::string shown_hash(const nlohmann::json& manifest, const std::string& target, const std::string& path);

// The trace's lines as its sealed copy holds them (bad bytes replaced, a line that is not an
// object read as an empty one).
std::vector<nlohmann::json> trace_lines(std::string_view bytes);

}  // namespace desktop::guard
