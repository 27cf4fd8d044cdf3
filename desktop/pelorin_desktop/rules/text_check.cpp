/*
 * Judges a text, read from a file or handed over as a string, against the rules. Both entry points
 * first need an engine folder that is set up, then bound the size and require UTF-8, and end in
 * judge, which loads the rules, matches them and has record_firing log a block. Failures caught on
 * the way become a CANNOT CHECK answer, except that a failure to log only adds a line to the
 * BLOCK.
 */
#include "desktop/pelorin_desktop/rules/text_check.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/rules/text_match.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "seal/platform/append_open.h"
#include "seal/platform/link_safety.h"

namespace desktop::rules {
namespace {

const std::string CANNOT = "CANNOT CHECK: ";

CheckAnswer cannot_answer(const std::string& sentence) { return {CANNOT_CHECK, {CANNOT + sentence}}; }

// The folder must be known and set up: none when it is, else the answer.
std::optional<CheckAnswer> not_ready(Engine* engine) {
  // Both entry points dereference engine once this gives none, so a null one has to end here.
  if (!engine) return cannot_answer("the engine folder could not be found");
  try {
    if (!read_config(*engine)) return cannot_answer("the engine folder is not set up yet");
  } catch (...) {
    const std::exception& e = caught_expected();
    return cannot_answer(sentence_of(e));
  }
  return std::nullopt;
}

// Loads the rules and matches the text, counting a BLOCK.
CheckAnswer judge(Engine& engine, std::string_view text, const Clock& clock) {
  std::vector<Rule> rules;
  // Only CannotCheck is answered here; other exceptions pass to the catch block of the calling
  // check.
  try {
    rules = load_rules(engine);
  } catch (const CannotCheck& e) {
    return cannot_answer(e.what());
  }
  // Nothing to match: the text need not even be normalised.
  bool any_on = false;
  for (const Rule& rule : rules) any_on = any_on || rule_on(rule);
  if (!any_on) return {OK, {"OK"}};
  const Verdict verdict = check(text, rules);
  if (verdict.ok()) return {OK, {"OK"}};
  // The answer is complete before the count is tried, so a failing log can add a line but never
  // turn BLOCKED into something else.
  CheckAnswer answer{BLOCKED, verdict.lines()};
  try {
    record_firing(engine, verdict.broken, clock);
  } catch (...) {
    const std::exception& e = caught_expected();
    answer.lines.push_back("(the block could not be counted: " + sentence_of(e) + ")");
  }
  return answer;
}

std::string system_text(const std::system_error& e) { return seal::error_text(e.code()); }

}  // namespace

CheckAnswer check_text(Engine* engine, const std::filesystem::path& file, const Clock& clock) {
  try {
    if (std::optional<CheckAnswer> early = not_ready(engine)) return *early;
    // The name as a line for people shows it: one given with a line break stays one line.
    const std::string name = shown_text(file.string());
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      const std::error_code code(errno, std::generic_category());
      return cannot_answer(name + " could not be read as text: " + code.message());
    }
    // One byte over the limit tells the two cases apart without reading on: a file of exactly
    // FILE_MAX bytes leaves the last byte unfilled and passes, while a larger one fills the buffer
    // and is refused.
    std::string bytes(FILE_MAX + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the usual case, so only
    // the bad bit counts as a failure.
    if (in.bad()) return cannot_answer(name + " could not be read as text: the read failed");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > FILE_MAX) return cannot_answer(name + " is larger than " + std::to_string(FILE_MAX) + " bytes");
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The decoded text is thrown away: this only proves the UTF-8 that normalise relies on.
    if (!decode_utf8(text)) return cannot_answer(name + " could not be read as text: it is not UTF-8");
    return judge(*engine, text, clock);
  } catch (...) {
    const std::exception& e = caught_expected();
    return cannot_answer(shown_text(sentence_of(e)));
  }
}

CheckAnswer check_text_of(Engine* engine, const std::optional<std::string>& text, const Clock& clock) {
  try {
    if (std::optional<CheckAnswer> early = not_ready(engine)) return *early;
    // No text is not the same as an empty text, which goes on to be judged.
    if (!text) return cannot_answer("there is no text to check");
    if (text->size() > FILE_MAX) return cannot_answer("the text is larger than " + std::to_string(FILE_MAX) + " bytes");
    if (!decode_utf8(*text)) return cannot_answer("the text is not UTF-8");
    return judge(*engine, *text, clock);
  } catch (...) {
    const std::exception& e = caught_expected();
    return cannot_answer(sentence_of(e));
  }
}

void record_firing(Engine& engine, const std::vector<Rule>& broken, const Clock& clock) {
  const std::filesystem::path path = live_path(engine, FIRINGS);
  const std::string ts = utc_micro_text(clock.now());
  // The lines are built in full before the log is opened, so two broken rules go out as two lines
  // in one write_all call.
  std::string lines;
  for (const Rule& rule : broken) {
    nlohmann::ordered_json line;
    line["ts"] = ts;
    line["rule"] = rule["id"];
    lines += dump_json(line, ORDERED_LINE);
    lines += '\n';
  }
  try {
    seal::UniqueFd fd = seal::open_to_append(path);
    // The type is asked of the open descriptor, not the path, so the file examined is the one
    // written to.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) {
      refuse(std::string(FIRINGS) + " is not a plain file");
    }
    seal::write_all(fd.get(), lines);
    fd.close_checked();
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels) refuse(std::string(FIRINGS) + " is a link");
    system_failure(std::string(FIRINGS) + " could not be appended to: " + system_text(e));
  }
}

}  // namespace desktop::rules
