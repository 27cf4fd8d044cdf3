#pragma once
// The operations behind the window's Rules page: adding a rule (sealed at once as the
// person's write), the page's record with each rule's block count and its link to the
// mistakes log, the block counts themselves, and the page's test of one rule on a sample.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::rules {

inline constexpr std::size_t MISTAKE_ID_MAX = 20;

// One entry of the mistakes log by its fields' names ("date", "what happened", "root cause",
// "rule taken", "enforced by"); a field the entry lacks is missing.
using MistakeFields = std::map<std::string, std::string, std::less<>>;
// Finds the entry with that id (M1, M2, ...) in the mistakes log of the engine folder: none
// when there is none; raises when the log cannot be read.
using FindMistake = std::function<std::optional<MistakeFields>(Engine& engine, std::string_view id)>;

// Adds a rule made by the person to rules/rules.json and seals it at once as the person's
// write, giving the new rule. text, reason and mistake come as the page sends them (mistake
// null or blank for none). Refused (desktop::Error) with nothing written.
Rule add_rule(Engine& engine, const nlohmann::json& text, const nlohmann::json& reason, std::string_view person,
              const nlohmann::json& mistake, const FindMistake& find_mistake, const Clock& clock = system_clock());

struct Firings {
  std::size_t count = 0;
  std::optional<std::string> last;  // the greatest "ts", as text
};
struct FiringCounts {
  std::map<std::string, Firings, std::less<>> rules;
  std::size_t unreadable = 0;
};

// The block log's counts per rule id; nothing when no file is at its name. A line that is not
// a JSON object whose "rule" and "ts" are text counts as unreadable. Raises when a file there
// cannot be read.
FiringCounts firing_counts(Engine& engine);

// The Rules page's record: {"ok": false, "error", "rules": []} when the rules cannot be read,
// else {"ok": true, "rules": [...], "unreadable_firings"}.
nlohmann::ordered_json page(Engine& engine, const FindMistake& find_mistake, const ZoneOffset& zone = local_zone());

// The page's test box: the rule checked on the sample as if it were on, never counted.
nlohmann::ordered_json try_rule(Engine& engine, std::string_view id, const nlohmann::json& sample);

// The mistake a rule links to: its "mistake" text, else the first "mistake M<digits>" in its
// source standing as whole words; none otherwise.
std::optional<std::string> mistake_link(const Rule& rule);

}  // namespace desktop::rules
