#pragma once
// The wake packet: everything an agent must read before it relies on its memory, in one text of
// at most 9,000 characters, the status section first and always kept, the other sections in the
// wake order, each kept whole or named in a last line with where to read it. And the small
// words around it: the verdict line, the exit code of a status, the model a hook input names,
// and the mistakes count.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::lifecycle {

inline constexpr std::size_t BUDGET = 9000;
inline constexpr std::size_t CUT_RESERVE = 600;
inline constexpr std::size_t STATUS_LINE_MAX = 1500;
inline constexpr std::size_t RESUME_SHOWN_LINES = 12;
inline constexpr std::size_t RESUME_LINE_MAX = 200;
inline constexpr std::size_t HANDOFF_SHOWN = 2500;
inline constexpr std::size_t MODEL_MAX = 200;

// The text cut to limit characters: a longer text becomes its first limit minus 3 characters and
// "...", exactly limit long. Characters are code points; bytes that are not UTF-8 become U+FFFD.
std::string cut_line(std::string_view text, std::size_t limit = STATUS_LINE_MAX);

// "Pelorin verdict first: the record is not green. Before any other work, say this to the person
// as your first words: " and the status line in double quotes, cut to STATUS_LINE_MAX.
std::string verdict_line(const Status& status);

// Green 0, amber and grey 1, red 2.
int exit_code(const Status& status);

// The model a hook input names (its "model" as text, or the object's "id", else its
// "display_name"), stripped, characters below 32 as "?", cut to 200 characters; none when the
// input is not UTF-8 JSON holding an object, or names no model that is more than white space.
std::optional<std::string> model_from_hook(std::string_view raw);

struct MistakesCount {
  long long open = 0;
  long long total = 0;
  bool operator==(const MistakesCount&) const = default;
};
// The entries of MISTAKES.md's text and how many are open (no "enforced by" value).
MistakesCount count_mistakes(std::string_view text);
// The same for the engine folder's MISTAKES.md; the read failure raised (desktop::Error).
MistakesCount mistakes_count(Engine& engine);

// One section of the packet after the status section: its name and where to read it (empty:
// nowhere) for the cut line, and its lines.
struct Section {
  std::string name;
  std::string where;
  std::vector<std::string> lines;
};

// The status section and the sections fitted to budget characters: the status section kept
// (cut plainly), each later section kept whole when it fits in budget minus CUT_RESERVE, else
// named in "Cut to fit {budget}: {names}.".
std::string fit_sections(const std::vector<std::string>& status_lines, const std::vector<Section>& sections,
                         std::size_t budget = BUDGET);

// An age in the packet's words: "{plain age} ago", or "dated ahead of this computer's clock" more
// than 60 seconds ahead.
std::string packet_age(TimePoint moment, TimePoint now);

struct PacketInput {
  Engine* engine = nullptr;
  Status status = Status::green();
  std::string event = "start";
  std::vector<std::string> notes{};
  std::optional<std::string> model_note{};
  TimePoint now{};
  std::size_t budget = BUDGET;
  // Lets the health section keep its first sightings.
  bool record = true;
  bool verdict_first = true;
  // The heartbeat journal's reader, the backup's line and whether the scheduler is built.
  HealthSources sources{};
  // What the rules line is judged from, read under the store's lock by a check that passed just
  // before; none: the rules are loaded with a store check of their own.
  std::optional<rules::SealedRules> rules{};
};

// The printed text for a status; never longer than the budget (no line feed at its end).
std::string packet(const PacketInput& input);

}  // namespace desktop::lifecycle
