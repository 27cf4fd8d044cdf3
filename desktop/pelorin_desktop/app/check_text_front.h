#pragma once
// The check-text command: the text of a file checked against the person's rules, and the hook
// form an agent tool runs before every tool call, which lets the call through only on a clean
// OK and notes every answer in the ring of agent checks.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// check-text FILE, or the hook form when the first word is --hook. Gives the exit code.
int check_text_main(const std::vector<std::string>& words, const FoundEngine& found, std::istream& input);

// check-text --hook: words are those after --hook (there must be none).
int check_hook_main(const std::vector<std::string>& words, const FoundEngine& found, std::istream& input);

// One ring row of the hook "check" for the answer; nothing without an engine folder, and a
// failure to note is ignored.
void note_check(Engine* engine, int code, const std::vector<std::string>& lines);

// The rule's number in the first line of a BLOCK: the digits after "BLOCK: rule " and an
// optional "r", followed by a blank; none otherwise.
std::optional<std::int64_t> blocked_rule_number(const std::vector<std::string>& lines);

// At most limit bytes and one more of the stream.
std::string read_at_most(std::istream& input, std::size_t limit);

}  // namespace desktop
