/*
 * Reads the mistakes log into entries and problems, and adds new entries under the next free
 * number. Reading is tolerant: parse_mistakes gathers what it finds and lists what is wrong,
 * leaving the decision to its caller. Adding is strict: add_mistake holds the memory lock from its
 * first check to the seal, and refuses to build on a log that has problems. It rewrites the whole
 * file from the live bytes, so the number it picks and the text it extends come from the same
 * read.
 */
#include "desktop/pelorin_desktop/memory/mistakes_log.h"

#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/fact_fields.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

constexpr std::string_view NO_ENTRIES = "(no entries yet)";
constexpr std::size_t MISTAKE_WRITE_ID_DIGITS = 12;

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The id of a heading line "## M", digits, then the end or a character that is no letter,
// digit or underscore; none for any other line.
std::optional<std::string> heading_id(std::string_view line) {
  if (!line.starts_with("## M")) return std::nullopt;
  // Four is the length of "## M", so an end still at 4 below means no digit followed.
  std::size_t end = 4;
  while (end < line.size() && ascii_digit(line[end])) ++end;
  if (end == 4) return std::nullopt;
  if (end < line.size()) {
    std::size_t width = 1;
    const char32_t next = char_at(line, end, width);
    // "## M12: late" gives M12, while "## M12b" and "## M12_b" are not headings, so a longer word
    // is not mistaken for an id.
    if (next == U'_' || letter_or_digit(next)) return std::nullopt;
  }
  return std::string(line.substr(3, end - 3));
}

bool space_byte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// A field line: white space, a name of lower-case ASCII letters and blanks, white space, a
// colon, white space and the value.
std::optional<std::pair<std::string, std::string>> mistake_field_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && space_byte(line[at])) ++at;
  const std::size_t name_from = at;
  while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') || line[at] == ' ')) ++at;
  // The name loop also takes the blanks before the colon, so they are trimmed here: "root cause :
  // x" gives "root cause". A capital letter stops that loop, so "Root cause: x" is no field line.
  std::size_t name_end = at;
  while (name_end > name_from && line[name_end - 1] == ' ') --name_end;
  if (name_end == name_from) return std::nullopt;
  while (at < line.size() && space_byte(line[at])) ++at;
  if (at >= line.size() || line[at] != ':') return std::nullopt;
  return std::pair{std::string(line.substr(name_from, name_end - name_from)), strip_space(line.substr(at + 1))};
}

std::uint64_t id_number(const std::string& id) {
  std::uint64_t n = 0;
  for (char c : std::string_view(id).substr(1)) {
    // Beyond this bound another digit could overflow. The answer stops at UINT64_MAX - 1, so the
    // caller's plus one does not wrap to zero.
    if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX - 1;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool plain_file_at(const std::filesystem::path& path) {
  try {
    const std::optional<seal::FileStatus> at = seal::look(path);
    return at && at->type == seal::EntryType::regular && !seal::is_link_status(*at);
  } catch (const std::system_error&) {
    // A look that fails is answered like a missing file, so add_mistake refuses instead of passing
    // the error on.
    return false;
  }
}

std::string given_field(const GivenFields& fields, std::string_view key) {
  auto found = fields.find(key);
  return found == fields.end() || !found->second ? std::string() : *found->second;
}

}  // namespace

MistakesRead parse_mistakes(std::string_view raw) {
  MistakesRead read;
  const std::string text = lf_only(raw);
  std::size_t from = 0;
  // The comparison includes the end, so a last line without a line feed is still read; from then
  // becomes size + 1 and the loop ends.
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(from, end - from);
    from = end + 1;
    if (std::optional<std::string> id = heading_id(line)) {
      read.entries.push_back({std::move(*id), {}});
      continue;
    }
    // Text above the first id heading belongs to no entry and is skipped.
    if (read.entries.empty()) continue;
    if (auto field = mistake_field_line(line)) {
      bool known = false;
      for (std::string_view name : MISTAKE_FIELDS) known = known || name == field->first;
      // The first value of a repeated field stays, and names outside MISTAKE_FIELDS are dropped
      // without a problem.
      if (known) read.entries.back().fields.try_emplace(field->first, field->second);
    }
  }
  std::set<std::string, std::less<>> seen;
  for (const Mistake& entry : read.entries) {
    // A repeated id gets this one problem and its fields are not checked, though the entry itself
    // stays in the list.
    if (!seen.insert(entry.id).second) {
      read.problems.push_back(std::string(MISTAKES_ENTRY) + entry.id + " is given twice");
      continue;
    }
    bool whole = true;
    for (std::string_view name : MISTAKE_FIELDS) {
      auto found = entry.fields.find(name);
      // An empty value counts as missing. Only the first missing field is reported, so one entry
      // adds at most one problem.
      if (found == entry.fields.end() || found->second.empty()) {
        read.problems.push_back(std::string(MISTAKES_ENTRY) + entry.id + " has no " + std::string(name));
        whole = false;
        break;
      }
    }
    // The whole flag also guards the lookup: without it, find could give the end iterator for an
    // entry with no date.
    if (whole && !is_calendar_date(entry.fields.find("date")->second)) {
      read.problems.push_back(std::string(MISTAKES_ENTRY) + entry.id + " has a date that is not YYYY-MM-DD");
    }
  }
  return read;
}

MistakesRead mistakes(Engine& engine) {
  const std::string bytes = read_live(engine, MISTAKES, TEXT_FILE_MAX);
  if (!is_utf8_text(bytes)) throw Refused("MISTAKES.md is not UTF-8 text");
  return parse_mistakes(bytes);
}

std::optional<Mistake> find_mistake(Engine& engine, std::string_view id) {
  for (Mistake& entry : mistakes(engine).entries) {
    // The first entry wins when an id is given twice. It can be moved out because the list was
    // read for this call alone.
    if (entry.id == id) return std::move(entry);
  }
  return std::nullopt;
}

MistakeAnswer add_mistake(Engine& engine, const GivenFields& fields, const std::string& by, const Clock& clock) {
  // Taken before the log is read, so two writers that both hold this lock in turn cannot pick the
  // same number.
  const MemoryLock lock(engine);
  if (!plain_file_at(engine.root() / MISTAKES)) throw Refused("MISTAKES.md is missing; run setup first");
  if (const std::optional<std::string> problem = store_problem(engine)) {
    throw Refused("nothing was written, the sealed store does not check out: " + *problem);
  }
  const auto date_given = fields.find("date");
  // The first ten characters of the local time are taken as its date, and the check below covers
  // this value as well as a given one.
  const std::string date =
      date_given != fields.end() && date_given->second ? *date_given->second : local_text(clock.now()).substr(0, 10);
  std::map<std::string, std::string, std::less<>> values;
  for (std::string_view name : MISTAKE_FIELDS) {
    // A field that was not given reaches one_line as an empty string, just like one given without
    // a value.
    if (name != "date") values.emplace(name, one_line(name, given_field(fields, name)));
  }
  if (!is_calendar_date(date)) throw Refused("the field date is " + quoted_literal(date) + "; write it as YYYY-MM-DD");
  const std::string bytes = read_live(engine, MISTAKES, TEXT_FILE_MAX);
  if (!is_utf8_text(bytes)) throw Refused("MISTAKES.md is not UTF-8 text");
  const MistakesRead read = parse_mistakes(bytes);
  if (!read.problems.empty()) throw Refused("nothing was written, MISTAKES.md needs fixing first: " + read.problems[0]);
  std::uint64_t largest = 0;
  // Counts from the largest id, not from the number of entries: M1, M2 and M7 lead to M8, so gaps
  // are not filled.
  for (const Mistake& entry : read.entries) largest = std::max(largest, id_number(entry.id));
  const std::string id = "M" + std::to_string(largest + 1);

  // One CR LF pair is enough to write the whole file back with CR LF. The editing in between works
  // on line feeds alone.
  const bool crlf = bytes.find("\r\n") != std::string::npos;
  std::string text = lf_only(bytes);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The placeholder goes away with the first entry, but only when it is the last thing in the
  // file.
  if (text.ends_with(NO_ENTRIES)) {
    text.resize(text.size() - NO_ENTRIES.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
  }
  // The trailing line feeds are gone by now, so exactly one blank line parts the new heading from
  // the text above it.
  text += "\n\n## " + id + "\n\ndate: " + date;
  for (std::string_view name : MISTAKE_FIELDS) {
    if (name != "date") text += "\n" + std::string(name) + ": " + values[std::string(name)];
  }
  text += "\n";
  if (crlf) {
    std::string with_cr;
    with_cr.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') with_cr += '\r';
      with_cr += c;
    }
    text = std::move(with_cr);
  }
  const std::string note = "added mistake " + id;
  // Sealed with seal_many directly, since seal_memory refuses a path that is not under memory/.
  SealedRows sealed =
      seal_many(engine, {{std::string(MISTAKES), text}}, by, random_hex(MISTAKE_WRITE_ID_DIGITS), {{"note", note}});
  return {id, std::move(sealed.rows), "OK: added mistake " + id + " to MISTAKES.md", std::move(sealed.log_failure)};
}

}  // namespace desktop::memory
