#pragma once
// The text check's judgement, shared by the file form and the hook form: the engine folder set
// up, the rules in force loaded, the text matched, and every BLOCK counted in the block log.
// It fails closed: every way it cannot decide is CANNOT CHECK, never OK.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"

namespace desktop::rules {

struct CheckAnswer {
  int code = CANNOT_CHECK;  // OK, BLOCKED or CANNOT_CHECK
  std::vector<std::string> lines;
};

// The check of the text in file (read relative to the current folder): "OK" (0), the BLOCK
// lines with at most one line saying the block could not be counted (1), or one
// "CANNOT CHECK: " line (2). root: none when the engine folder could not be found.
CheckAnswer check_text(Engine* engine, const std::filesystem::path& file, const Clock& clock = system_clock());

// The same check on text already read (a hook's); none for no text.
CheckAnswer check_text_of(Engine* engine, const std::optional<std::string>& text, const Clock& clock = system_clock());

// Appends one block-log line per broken rule, all with one time, by one write in append mode,
// never through a link. Raises (desktop::Error) when it cannot.
void record_firing(Engine& engine, const std::vector<Rule>& broken, const Clock& clock = system_clock());

}  // namespace desktop::rules
