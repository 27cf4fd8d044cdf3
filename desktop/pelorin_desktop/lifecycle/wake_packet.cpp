/*
 * Builds the text an agent reads on waking, with the helpers that read, count and cut its parts.
 * packet writes the status lines first and stops there when the engine or its instructions file is
 * not found; otherwise it builds the sections in a fixed order, and fit_sections keeps those the
 * character budget allows and names the rest. The health, handoff, resume, mistakes and rules
 * builders turn a failed read into a line of text, so one unreadable file does not cost the
 * others. Lengths are counted in code points, not bytes.
 */
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"

#include <algorithm>
#include <chrono>

#include "desktop/pelorin_desktop/agent_tools/plain_age.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/lifecycle/handoff.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"

namespace desktop::lifecycle {
namespace fs = std::filesystem;
namespace {

// The text's code points, undecodable bytes replaced by U+FFFD.
std::u32string packet_points(std::string_view text) {
  const auto points = decode_utf8(replaced_utf8(text));
  return points ? *points : std::u32string{};
}

std::string packet_utf8(std::u32string_view points) {
  std::string out;
  for (const char32_t c : points) append_utf8(out, c);
  return out;
}

// Counts code points, the unit the budget and the cuts use: "é" is two bytes in UTF-8 but counts
// as one.
std::size_t packet_chars(std::string_view text) { return packet_points(text).size(); }

// The first limit characters, no mark added.
std::string plain_cut(std::string_view text, std::size_t limit) {
  const std::u32string points = packet_points(text);
  return packet_utf8(std::u32string_view(points).substr(0, limit));
}

// The result is a view into the caller's text, so that text must outlive it. A text of nothing but
// space gives an empty view.
std::u32string_view strip_points(std::u32string_view text) {
  while (!text.empty() && is_text_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_text_space(text.back())) text.remove_suffix(1);
  return text;
}

bool packet_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\x1c' || c == U'\x1d' || c == U'\x1e' ||
         c == U'\x85' || c == U'\u2028' || c == U'\u2029';
}

// The lines of a text as python's splitlines gives them.
std::vector<std::u32string> packet_lines(std::u32string_view text) {
  std::vector<std::u32string> lines;
  std::u32string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!packet_line_break(text[i])) {
      line += text[i];
      continue;
    }
    // A carriage return and the line feed after it are one break, so "a\r\nb" gives two lines and
    // not three.
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    lines.push_back(std::move(line));
    // The string was just moved from, so it is cleared to a known state before the next line is
    // built in it.
    line.clear();
  }
  // A break at the very end opens no further line: "a\n" gives one line, and an empty text gives
  // none.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string engine_path(Engine& engine, std::string_view rel) {
  fs::path path = engine.root() / fs::path(std::string(rel));
  return path.make_preferred().string();
}

std::string packet_reason(const std::exception& e) { return rules::sentence_of(e); }

// The number with a comma between the thousands.
std::string thousands(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right. For 1234567, at goes from 7 to 4 and then to 1, with a comma put in at
  // each stop, giving 1,234,567. The bound of 3 keeps a comma from the front, so 123 stays as it
  // is and 123456 becomes 123,456.
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, ",");
  }
  return digits;
}

// The local time of a sealed UTC time text as the pages write it with its date; another text is
// given back as it is.
std::string backup_time(const std::string& sealed) {
  const std::optional<TimePoint> at = parse_utc_micro(sealed);
  if (!at) return sealed;
  // A moment two years on is always in another year, so the words carry the year too.
  return when_text(*at, *at + std::chrono::hours(24 * 800));
}

bool instructions_present(Engine& engine) {
  try {
    const std::optional<seal::FileStatus> at = seal::look(engine.root() / templates::instructions_file(engine));
    // Only a regular file counts. Another kind of entry, no entry or a look that throws all answer
    // false, and packet then ends after its status lines.
    return at && at->type == seal::EntryType::regular;
  } catch (...) {
    caught_expected();
    return false;
  }
}

std::string tick_words(Engine& engine, const PacketInput& input) {
  if (!input.sources.heartbeat) return "no scheduled check-in yet";
  HeartbeatEntry entry;
  try {
    entry = input.sources.heartbeat(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    return "the scheduled check-in's journal cannot be read (" + packet_reason(e) + ")";
  }
  // A reader can report trouble by throwing or by filling in failure, and both give the same
  // sentence. This test comes before the time, so that an unreadable journal is not told as no
  // check-in yet.
  if (entry.failure) return "the scheduled check-in's journal cannot be read (" + *entry.failure + ")";
  if (entry.at) return "last scheduled check-in " + packet_age(*entry.at, input.now);
  return "no scheduled check-in yet";
}

std::vector<std::string> health_section(Engine& engine, const PacketInput& input) {
  try {
    return health_lines(health(&engine, input.status, input.now, input.record, input.sources));
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"Health: cannot be read (" + packet_reason(e) + "); open the Wake page and tell the person."};
  }
}

std::vector<std::string> handoff_section(Engine& engine, TimePoint now) {
  std::optional<Handoff> newest;
  try {
    newest = newest_handoff(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"Newest handoff: RESUME.md cannot be read (" + packet_reason(e) + ")."};
  }
  if (!newest) return {"Newest handoff: none yet."};
  // The handoff's own time is read as local time. When it does not parse, only the heading
  // changes; the handoff's text is still shown.
  const std::optional<TimePoint> at = parse_local(newest->time());
  std::vector<std::string> lines{"Newest handoff (" + (at ? packet_age(*at, now) : "its date cannot be read") + "):"};
  // The cut comes before the split into lines, so the limit covers the handoff as a whole and not
  // each line. The two-space indents added below are not counted in it.
  const std::u32string shown = packet_points(cut_line(newest->text, HANDOFF_SHOWN));
  for (const std::u32string& line : packet_lines(shown)) lines.push_back("  " + packet_utf8(line));
  return lines;
}

std::vector<std::string> resume_section(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(engine.root() / std::string(RESUME_FILE), TEXT_FILE_MAX);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"RESUME.md cannot be read (" + packet_reason(e) + ")."};
  }
  std::vector<std::string> lines{"Top of RESUME.md:"};
  for (const std::u32string& line : packet_lines(packet_points(bytes))) {
    if (strip_points(line).empty()) continue;
    // The heading already counts as one line, so this stops after exactly RESUME_SHOWN_LINES lines
    // of text: with a limit of 3, the size is 4 once three are in, and the next one ends the loop.
    // Blank lines are skipped before this test and use up none of the limit.
    if (lines.size() > RESUME_SHOWN_LINES) break;
    lines.push_back("  " + cut_line(packet_utf8(line), RESUME_LINE_MAX));
  }
  return lines;
}

std::vector<std::string> mistakes_section(Engine& engine) {
  try {
    const MistakesCount count = mistakes_count(engine);
    return {"Mistakes: " + std::to_string(count.open) + " open of " + std::to_string(count.total) + " in " +
            engine_path(engine, memory::MISTAKES) + "."};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"Mistakes: MISTAKES.md cannot be read (" + packet_reason(e) + ")."};
  }
}

std::vector<std::string> rules_section(Engine& engine, const std::optional<rules::SealedRules>& checked) {
  try {
    std::size_t in_force = 0;
    for (const rules::Rule& rule : checked ? rules::rules_from(*checked) : rules::load_rules(engine)) {
      const auto on = rule.find("on");
      // A rule is in force unless its "on" is exactly false. A rule with no "on", or with null or
      // 0 there, is counted, so a malformed switch does not turn a rule off.
      if (on == rule.end() || *on != false) ++in_force;
    }
    return {"Rules: " + std::to_string(in_force) + " in force in " + engine_path(engine, "rules/rules.json") +
            "; follow every one."};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"Rules: cannot be read (" + packet_reason(e) + "); stop and tell the person."};
  }
}

std::vector<std::string> backup_section(Engine& engine, const PacketInput& input) {
  BackupLine backup;
  if (input.sources.backup) backup = input.sources.backup(engine, input.now);
  const std::string last = backup.last_ok.empty() ? "none yet" : backup_time(backup.last_ok);
  return {"Last good backup: " + last + " (" + backup.line + ")"};
}

}  // namespace

// The dots are counted within the limit. At a limit of 10, a text of 12 characters keeps 7 and
// gains three dots, while a text of exactly 10 is left alone. A limit under 3 leaves room for dots
// only: 2 gives "..".
std::string cut_line(std::string_view text, std::size_t limit) {
  const std::u32string points = packet_points(text);
  if (points.size() <= limit) return packet_utf8(points);
  const std::size_t keep = limit >= 3 ? limit - 3 : 0;
  return packet_utf8(std::u32string_view(points).substr(0, keep)) + std::string("...").substr(0, limit - keep);
}

std::string verdict_line(const Status& status) {
  return cut_line(
      "Pelorin verdict first: the record is not green. Before any other work, say this to the person as your first "
      "words: \"" +
      status.line() + "\"");
}

int exit_code(const Status& status) {
  switch (status.state()) {
    case State::GREEN:
      return 0;
    case State::AMBER:
    case State::GREY:
      return 1;
    case State::RED:
      return 2;
  }
  // Reached only by a value outside the named states. It gets the same code as RED, so a state
  // nobody handled cannot pass as green.
  return 2;
}

// Takes the model's name from a hook's JSON, where "model" is either a string or an object with an
// id or a display name. Input that is malformed or names no usable model gives nothing rather than
// an error, since the caller can go on without a name.
std::optional<std::string> model_from_hook(std::string_view raw) {
  if (!decode_utf8(raw)) return std::nullopt;
  nlohmann::json input;
  try {
    input = strict_json(raw);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  if (!input.is_object()) return std::nullopt;
  const auto model = input.find("model");
  if (model == input.end()) return std::nullopt;
  // Points into input and owns nothing; null means no candidate was found.
  const nlohmann::json* taken = nullptr;
  if (model->is_string()) {
    taken = &*model;
  } else if (model->is_object()) {
    // An id that is missing or empty (as a falsy value reads) gives way to the display name.
    const auto id = model->find("id");
    const bool empty_id = id == model->end() || id->is_null() ||
                          (id->is_string() && id->get_ref<const std::string&>().empty()) ||
                          (id->is_boolean() && !id->get<bool>()) || (id->is_number() && id->get<double>() == 0) ||
                          ((id->is_object() || id->is_array()) && id->empty());
    // An id that is neither empty nor a string, such as 5, is still taken here. The string test
    // below then gives no model, and the display name is not tried.
    if (!empty_id) {
      taken = &*id;
    } else if (const auto name = model->find("display_name"); name != model->end()) {
      taken = &*name;
    }
  }
  if (taken == nullptr || !taken->is_string()) return std::nullopt;
  const std::u32string points = packet_points(taken->get_ref<const std::string&>());
  std::u32string kept(strip_points(points));
  if (kept.empty()) return std::nullopt;
  // The ends were stripped first, so a control character that counts as space there is dropped and
  // not turned into a question mark. One in the middle is replaced: "a\nb" becomes "a?b".
  for (char32_t& c : kept) {
    if (c < 32) c = U'?';
  }
  return cut_line(packet_utf8(kept), MODEL_MAX);
}

// An entry starts at a line beginning with "date:" and runs to the next such line. It is open
// while its "enforced by" field is missing or blank: with two entries, one saying "enforced by: a
// test" and one with nothing after the colon, total is 2 and open is 1. Text before the first date
// line is ignored.
MistakesCount count_mistakes(std::string_view text) {
  MistakesCount count;
  bool in_entry = false;
  bool enforced = false;
  // Judges the entry read so far. It has to run before a new date line resets the flags, and once
  // more after the loop, or the last entry would not be counted as open.
  const auto close = [&] {
    if (in_entry && !enforced) ++count.open;
  };
  for (const std::u32string& line : packet_lines(packet_points(text))) {
    if (line.starts_with(U"date:")) {
      close();
      in_entry = true;
      enforced = false;
      ++count.total;
    }
    if (!in_entry) continue;
    const std::size_t colon = line.find(U':');
    // An indented line belongs to the field above it, so an "enforced by:" inside wrapped text
    // does not close the entry.
    if (colon == std::u32string::npos || line.starts_with(U" ") || line.starts_with(U"\t")) continue;
    std::u32string name(strip_points(std::u32string_view(line).substr(0, colon)));
    for (char32_t& c : name) {
      if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    }
    // The field's name is compared in lower case, unlike "date:", which must match exactly. If the
    // field is repeated in one entry, the last one decides, so a blank one after a filled one
    // opens the entry again.
    if (name == U"enforced by") enforced = !strip_points(std::u32string_view(line).substr(colon + 1)).empty();
  }
  close();
  return count;
}

MistakesCount mistakes_count(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(engine.root() / std::string(memory::MISTAKES), TEXT_FILE_MAX);
  } catch (const seal::FileReadError& e) {
    // Only a FileReadError is handed on as a system failure with its text; another exception goes
    // to the caller unchanged.
    system_failure(e.what());
  }
  return count_mistakes(bytes);
}

std::string fit_sections(const std::vector<std::string>& status_lines, const std::vector<Section>& sections,
                         std::size_t budget) {
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
    return text;
  };
  // CUT_RESERVE characters are held back for the line that names what was left out, even if
  // nothing is in the end. A budget no larger than the reserve leaves a room of 0, and then no
  // section fits.
  const std::size_t room = budget > CUT_RESERVE ? budget - CUT_RESERVE : 0;
  // The status text goes in first and may be shortened, but is not dropped for a section. One
  // character of room is kept for the line feed after it.
  std::vector<std::string> kept{plain_cut(joined(status_lines), room > 0 ? room - 1 : 0)};
  std::size_t used = packet_chars(kept.front()) + 1;
  std::vector<std::string> left_out;
  for (const Section& section : sections) {
    std::string text = joined(section.lines);
    const std::size_t size = packet_chars(text);
    // The extra 1 is the joining line feed. With a room of 100 and 60 used, a section of 39
    // characters just fits and one of 40 is left out. Sections are kept whole or not at all, and
    // the loop goes on after a miss, so a shorter one further down may still get in.
    if (used + size + 1 <= room) {
      used += size + 1;
      kept.push_back(std::move(text));
    } else {
      left_out.push_back(section.where.empty() ? section.name : section.name + " (read it in " + section.where + ")");
    }
  }
  if (!left_out.empty()) {
    std::string names;
    for (const std::string& name : left_out) {
      if (!names.empty()) names += "; ";
      names += name;
    }
    kept.push_back(cut_line("Cut to fit " + thousands(budget) + " characters: " + names + ".", CUT_RESERVE - 2));
  }
  // Above the reserve, the parts already add up to less than the budget. This cut matters for a
  // smaller budget, where the line of names alone can be too long.
  return plain_cut(joined(kept), budget);
}

std::string packet_age(TimePoint moment, TimePoint now) {
  const double seconds = std::chrono::duration<double>(now - moment).count();
  // A moment up to a minute ahead is put down to small clock differences: 30 seconds ahead gives
  // -30, which is raised to 0 and told as an age of zero. At 61 seconds ahead, the words say so
  // instead.
  if (seconds < -60) return "dated ahead of this computer's clock";
  return connect::age(std::max(0.0, seconds)) + " ago";
}

std::string packet(const PacketInput& input) {
  std::vector<std::string> status;
  // The verdict goes above the usual status line, and only at a start that is not green; the other
  // events show the status line alone.
  if (input.verdict_first && input.event == "start" && input.status.state() != State::GREEN) {
    status.push_back(verdict_line(input.status));
  }
  status.push_back(cut_line("Pelorin " + input.event + ": " + input.status.line()));
  const bool present = input.engine != nullptr && instructions_present(*input.engine);
  if (present) status.push_back(cut_line("Status checked just now; " + tick_words(*input.engine, input) + "."));
  for (const std::string& note : input.notes) status.push_back(cut_line(note));
  if (!present) {
    status.push_back(cut_line("Pelorin engine: " +
                              (input.engine != nullptr ? input.engine->root().string() : std::string("not found"))));
    status.push_back("The engine folder is not set up, or cannot be found. Tell the person.");
    // The short form goes through fit_sections too, so it keeps to the same budget.
    return fit_sections(status, {}, input.budget);
  }
  // present is true only when the engine pointer is not null, so it can be dereferenced from here
  // on.
  Engine& engine = *input.engine;
  status.push_back(cut_line("Pelorin engine: " + engine.root().string()));
  status.push_back(cut_line("Wake order: read " + engine_path(engine, templates::instructions_file(engine)) +
                            " first, then RESUME.md, then memory/INDEX.md."));
  const std::string resume = engine_path(engine, RESUME_FILE);
  // The order is one of priority: fit_sections spends its room from the top, so an earlier section
  // can push out a later one. Each builder runs before anything is measured, including for
  // sections that end up left out. The second field is where the reader can find a section that
  // was cut, and is empty where there is no single file to name.
  std::vector<Section> sections{
      {"the health section", "", health_section(engine, input)},
      {"the newest handoff", resume, handoff_section(engine, input.now)},
      {"the top of RESUME.md", resume, resume_section(engine)},
      {"the mistakes count", engine_path(engine, memory::MISTAKES), mistakes_section(engine)},
      {"the rules count", engine_path(engine, "rules/rules.json"), rules_section(engine, input.rules)},
      {"the backup age", "", backup_section(engine, input)},
  };
  // Added last, so it is the first to lose its place when the room runs short.
  if (input.model_note) sections.push_back({"the model note", "", {*input.model_note}});
  return fit_sections(status, sections, input.budget);
}

}  // namespace desktop::lifecycle
