/*
 * Runs the text check in two forms and turns its answer into lines and an exit code. With a file
 * word, check_text_main says the lines and returns the check's own code. With --hook first, the
 * text comes from the input stream through read_at_most and rules::hook_text, and the result is 0
 * for a clean OK or 2 for everything else. The hook form also leaves a row in the engine's ring
 * through note_check, except when extra words were given or no engine was found.
 */
#include "desktop/pelorin_desktop/app/check_text_front.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/rules/hook_text.h"
#include "desktop/pelorin_desktop/rules/text_check.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "seal/platform/short_run_memory.h"

namespace desktop {
namespace {

const WordCommand CHECK_TEXT{
    "pelorin check-text", "check a text against the rules", {{"file", "the file holding the text to check"}}};
const std::string CANNOT = "CANNOT CHECK: ";

// An OK code is not enough: with further lines, or a line other than "OK", check_hook_main says
// the lines and returns 2.
bool clean_ok(const rules::CheckAnswer& answer) {
  return answer.code == rules::OK && answer.lines.size() == 1 && answer.lines.front() == "OK";
}

// The hook's answer before the ring row and the lines on standard error.
rules::CheckAnswer hook_answer(const std::vector<std::string>& words, const FoundEngine& found, std::istream& input) {
  try {
    if (!words.empty())
      return {rules::CANNOT_CHECK, {CANNOT + "--hook takes no FILE; the input comes on standard input"}};
    if (found.engine == nullptr)
      return {rules::CANNOT_CHECK, {CANNOT + "could not find the engine folder: " + found.why}};
    const std::string bytes = read_at_most(input, rules::FILE_MAX);
    // read_at_most hands back at most one byte over the limit, and that extra byte is how an input
    // too large is told from one of exactly FILE_MAX bytes.
    if (bytes.size() > rules::FILE_MAX) {
      return {rules::CANNOT_CHECK,
              {CANNOT + "the hook input is larger than " + std::to_string(rules::FILE_MAX) + " bytes"}};
    }
    const std::string text = rules::hook_text(bytes, found.engine);
    return rules::check_text_of(found.engine, text);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {rules::CANNOT_CHECK, {CANNOT + shown_text(rules::sentence_of(e))}};
  }
}

}  // namespace

std::string read_at_most(std::istream& input, std::size_t limit) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit) {
    // Asks for one byte past the limit. With limit 100 and 250 bytes waiting, want is 101, the
    // size becomes 101 and the loop ends with the rest unread; with exactly 100 waiting, the short
    // read sets eof and 100 come back.
    const std::size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
    input.read(chunk, static_cast<std::streamsize>(want));
    const std::streamsize got = input.gcount();
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (input.bad()) system_failure("standard input could not be read");
    // A short read sets eof and is the normal end. The test for 0 also stops a stream that had
    // already failed, which would otherwise loop without gaining a byte.
    if (got == 0 || input.eof()) break;
  }
  return bytes;
}

// "BLOCK: rule r12 no such word" gives 12, and so does the same line without the "r". Only the
// first line is looked at.
std::optional<std::int64_t> blocked_rule_number(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string_view line = lines.front();
  constexpr std::string_view LEAD = "BLOCK: rule ";
  if (!line.starts_with(LEAD)) return std::nullopt;
  line.remove_prefix(LEAD.size());
  if (line.starts_with('r')) line.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // The digits must be followed by a space, so "BLOCK: rule 7" with nothing after it, or "BLOCK:
  // rule 7:", gives no number.
  if (digits == 0 || digits >= line.size() || line[digits] != ' ') return std::nullopt;
  // A number past what the ring keeps is no number; the row is still written.
  if (digits > 12) return std::nullopt;
  // At most 12 digits reach this point, so the value fits a 64-bit integer and stoll cannot throw
  // for range.
  return std::stoll(std::string(line.substr(0, digits)));
}

void note_check(Engine* engine, int code, const std::vector<std::string>& lines) {
  // The ring's writer never raises, so the hook's answer never depends on its note.
  if (!engine) return;
  if (code == rules::OK && lines.size() == 1 && lines.front() == "OK") {
    record(engine, hooks::CHECK, RING_OK);
  } else if (code == rules::BLOCKED) {
    record(engine, hooks::CHECK, RING_BLOCKED, blocked_rule_number(lines));
  } else {
    // Also taken by an OK code whose lines are not the single "OK", in step with clean_ok, so the
    // ring does not show OK for a call that returned 2.
    record(engine, hooks::CHECK, RING_CANNOT);
  }
}

int check_hook_main(const std::vector<std::string>& words, const FoundEngine& found, std::istream& input) {
  rules::CheckAnswer answer;
  try {
    answer = hook_answer(words, found, input);
  } catch (const std::exception& e) {
    // The hook's top: a failure nothing below expected, a bug among them, stops the tool call
    // with its reason.
    answer = {rules::CANNOT_CHECK, {CANNOT + shown_text(rules::sentence_of(e))}};
  }
  if (clean_ok(answer)) {
    note_check(found.engine, answer.code, answer.lines);
    return 0;
  }
  for (const std::string& line : answer.lines) say_error("Pelorin " + line);
  // No row when the run stopped before the engine folder was found.
  if (words.empty()) note_check(found.engine, answer.code, answer.lines);
  // A blocked text and a failed check give the same 2; the lines and the ring row tell them apart.
  return 2;
}

int check_text_main(const std::vector<std::string>& words, const FoundEngine& found, std::istream& input) {
  // Either form checks once and ends: what it frees serves its next allocations.
  seal::keep_freed_memory_for_this_run();
  // --hook counts only as the first word; anywhere else it goes to read_words with the rest. The
  // words after it are passed on so that hook_answer can refuse them.
  if (!words.empty() && words.front() == "--hook")
    return check_hook_main({words.begin() + 1, words.end()}, found, input);
  const WordsRead read = read_words(CHECK_TEXT, words);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  rules::CheckAnswer answer;
  if (found.engine == nullptr) {
    answer = {rules::CANNOT_CHECK, {CANNOT + "could not find the engine folder: " + found.why}};
  } else {
    // The value is dereferenced without a test, which relies on read_words having answered run
    // only when the file word was given.
    answer = rules::check_text(found.engine, *read.value("file"));
  }
  for (const std::string& line : answer.lines) say(line);
  return answer.code;
}

}  // namespace desktop
