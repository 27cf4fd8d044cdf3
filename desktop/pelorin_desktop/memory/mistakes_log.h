#pragma once
// The mistakes log MISTAKES.md at the top of the engine folder: one entry per mistake, each
// with an id heading and five fields, only ever added at the bottom.
#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"

namespace desktop::memory {

inline constexpr std::string_view MISTAKES = "MISTAKES.md";
// The start of each problem of one entry of the log.
inline constexpr std::string_view MISTAKES_ENTRY = "MISTAKES.md: entry ";
inline constexpr std::array<std::string_view, 5> MISTAKE_FIELDS{"date", "what happened", "root cause", "rule taken",
                                                                "enforced by"};

struct Mistake {
  std::string id;                                          // "M" and digits
  std::map<std::string, std::string, std::less<>> fields;  // trimmed values, as found
};

struct MistakesRead {
  std::vector<Mistake> entries;  // those with an id heading, in file order
  std::vector<std::string> problems;
};

// The entries and problems of the log's text (CR LF read as a line feed).
MistakesRead parse_mistakes(std::string_view text);

// The live MISTAKES.md read; Refused "MISTAKES.md is not UTF-8 text" for bytes that are not.
MistakesRead mistakes(Engine& engine);

// The entry with that id, or none.
std::optional<Mistake> find_mistake(Engine& engine, std::string_view id);

struct MistakeAnswer {
  std::string id;
  std::vector<nlohmann::json> rows;
  std::string line;  // "OK: added mistake {id} to MISTAKES.md"
  std::optional<std::string> log_failure;
};

// Adds one entry at the bottom, sealed as by's write under the memory lock; the date is
// today's local date by clock when none is given. Refused with nothing written.
MistakeAnswer add_mistake(Engine& engine, const GivenFields& fields, const std::string& by = std::string(BY_AGENT),
                          const Clock& clock = system_clock());

}  // namespace desktop::memory
