/*
 * Lists the rules for a page, adds a rule to them and tries one on a sample text. All three start
 * from load_rules, so they work on the sealed rules and not on the live file. add_rule also
 * demands that the live file equals the sealed copy, then appends to it and hands the new bytes to
 * seal_now. page joins each rule with its count from the firings log and with the mistake it came
 * from. page and try_rule answer a failure with ok false and a sentence, while add_rule reports it
 * by refusing.
 */
#include "desktop/pelorin_desktop/rules/rules_page.h"

#include <algorithm>
#include <regex>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/rules/text_match.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::rules {
namespace {

const std::string NOT_ADDED = "the rule was not added: ";

// A value from the page cleaned as a rule's field: text, trimmed, not empty, not too long, no
// control character but line feed and tab. what names it in the sentences.
std::string cleaned(const nlohmann::json& value, const std::string& what, std::size_t most) {
  if (!value.is_string()) refuse(what + " must be text");
  // Decoded first, so that most limits code points and not bytes: a rule of 500 two-byte letters
  // fits TEXT_MAX although it takes 1000 bytes. The length is measured after trimming.
  const std::optional<std::u32string> points = decode_utf8(value.get_ref<const std::string&>());
  if (!points) refuse(what + " must be text");
  std::size_t from = 0;
  std::size_t to = points->size();
  while (from < to && is_text_space((*points)[from])) ++from;
  while (to > from && is_text_space((*points)[to - 1])) --to;
  if (from == to) refuse(what + " is empty");
  if (to - from > most) refuse(what + " is longer than " + std::to_string(most) + " characters");
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    const char32_t c = (*points)[i];
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) refuse(what + " holds a control character");
    append_utf8(out, c);
  }
  return out;
}

// "M12" passes; "M" alone and "m12" do not, so add_rule turns the letters to capitals before
// asking.
bool entry_id(std::string_view id) {
  return id.size() > 1 && id[0] == 'M' &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of an id "r" and digits, or none.
std::optional<unsigned long long> rule_number(const Rule& rule) {
  // Reading the id needs no test because rules_of has refused any rule without one. The limit of
  // 19 characters leaves at most 18 digits, which stoull can hold, so a longer id counts as having
  // no number instead of throwing.
  const std::string& id = rule["id"].get_ref<const std::string&>();
  if (id.size() < 2 || id[0] != 'r' || id.size() > 19) return std::nullopt;
  if (!std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoull(id.substr(1));
}

// The bytes decoded as UTF-8, each byte that is not part of a whole sequence replaced.
std::u32string lossy_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      out += static_cast<char32_t>(lead);
      ++at;
      continue;
    }
    // The length is only a guess from the lead byte, and decode_utf8 decides. On failure one byte
    // is replaced and reading resumes at the next, so the bytes E2 82 41 give two U+FFFD and then
    // A. A sequence cut off by the end of the text is replaced the same way.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::optional<std::u32string> point = decode_utf8(bytes.substr(at, length));
    if (point && point->size() == 1 && at + length <= bytes.size()) {
      out += (*point)[0];
      at += length;
    } else {
      out += U'\uFFFD';
      ++at;
    }
  }
  return out;
}

// The same set of line ends as Python's str.splitlines, wider than the line feed alone.
bool line_boundary(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// A sealed UTC time text in local time, "Oct 18, 2026, 2:14 PM"; empty when it is not one.
std::string local_when(std::string_view ts, const ZoneOffset& zone) {
  const std::optional<TimePoint> at = parse_utc_micro(ts);
  // The 400 days added below exceed the 366 of a leap year, so the two moments are sure to fall in
  // different years.
  if (!at) return "";
  // The long form, with its year, is the one said of a moment in another year than now.
  return when_text(*at, *at + std::chrono::days(400), zone);
}

// rules_of demands only id, text and reason; a null for the others gives every entry of the page
// the same keys.
nlohmann::ordered_json field_or_null(const Rule& rule, const char* key) {
  const auto at = rule.find(key);
  return at == rule.end() ? nlohmann::ordered_json(nullptr) : *at;
}

// Null when the rule names no mistake. A lookup that throws is treated like an entry that is not
// found, so one failed lookup does not cost the page its whole list.
nlohmann::ordered_json link_of(Engine& engine, const Rule& rule, const FindMistake& find_mistake) {
  const std::optional<std::string> id = mistake_link(rule);
  if (!id) return nullptr;
  std::optional<MistakeFields> entry;
  try {
    if (find_mistake) entry = find_mistake(engine, *id);
  } catch (...) {
    caught_expected();
    entry.reset();
  }
  nlohmann::ordered_json link;
  link["id"] = *id;
  if (!entry) {
    link["found"] = false;
    link["line"] = "Mistake " + *id + " is not in MISTAKES.md.";
    return link;
  }
  // A heading the entry lacks becomes empty text, so the keys of a found link do not vary.
  const auto field = [&](const char* name) {
    const auto at = entry->find(name);
    return at == entry->end() ? std::string() : at->second;
  };
  link["found"] = true;
  link["date"] = field("date");
  link["what"] = field("what happened");
  link["cause"] = field("root cause");
  link["rule"] = field("rule taken");
  link["enforced"] = field("enforced by");
  return link;
}

}  // namespace

// The rule's own mistake field wins; the source sentence is searched only when that field is
// absent or not text. A source ending in "from mistake M12" gives M12, while "mistake M12a" gives
// none, since the digits must end at a word boundary.
std::optional<std::string> mistake_link(const Rule& rule) {
  if (const auto at = rule.find("mistake"); at != rule.end() && at->is_string()) return at->get<std::string>();
  const auto source = rule.find("source");
  if (source == rule.end() || !source->is_string()) return std::nullopt;
  static const std::regex words(R"(\bmistake (M[0-9]+)\b)");
  std::smatch found;
  const std::string& text = source->get_ref<const std::string&>();
  if (std::regex_search(text, found, words)) return found[1].str();
  return std::nullopt;
}

// The values from the page are checked before the store is read, and seal_now is the last step, so
// a refusal before it leaves the rules file as it was.
Rule add_rule(Engine& engine, const nlohmann::json& text, const nlohmann::json& reason, std::string_view person,
              const nlohmann::json& mistake, const FindMistake& find_mistake, const Clock& clock) {
  const std::string phrase = cleaned(text, "the rule", TEXT_MAX);
  const std::string why = cleaned(reason, "the reason", REASON_MAX);
  std::optional<std::string> mistake_id;
  // Null or blank means that no mistake was named; any other value that is not text goes on to
  // cleaned, which refuses it.
  if (!mistake.is_null() && !(mistake.is_string() && blank(mistake.get_ref<const std::string&>()))) {
    std::string id = cleaned(mistake, "the mistake", MISTAKE_ID_MAX);
    for (char& c : id) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (!entry_id(id)) refuse("the mistake " + python_repr(id) + " is not an entry id; they read M1, M2 and so on");
    if (!find_mistake || !find_mistake(engine, id)) refuse(NOT_ADDED + "MISTAKES.md has no entry " + id);
    mistake_id = id;
  }
  std::vector<Rule> rules;
  try {
    rules = load_rules(engine);
  } catch (const CannotCheck& e) {
    refuse(NOT_ADDED + e.what());
  }
  std::string live;
  std::string sealed;
  std::string why_not;
  // The new version is built from the live bytes, so a hand edit still waiting in them would be
  // sealed along with the rule. Byte equality with the sealed copy rules that out.
  if (read_plain(engine, live_path(engine, RULES), TEXT_FILE_MAX, live, why_not) != PlainRead::read ||
      read_plain(engine, sealed_copy(engine, RULES), TEXT_FILE_MAX, sealed, why_not) != PlainRead::read ||
      live != sealed) {
    refuse(NOT_ADDED +
           "rules/rules.json was changed outside the Rules page; approve that change or put the file "
           "back first");
  }
  // Switched-off rules count too, so their ids are not given out again. Ids of another form count
  // as 0: r1, r3 and "abc" lead to r4.
  unsigned long long largest = 0;
  for (const Rule& rule : rules) largest = std::max(largest, rule_number(rule).value_or(0));
  const std::string id = "r" + std::to_string(largest + 1);
  // Read from the clock once, so that the day in source and the moment in added agree.
  const std::string added = utc_micro_text(clock.now());
  Rule rule;
  rule["id"] = id;
  rule["version"] = 1;
  rule["text"] = phrase;
  rule["reason"] = why;
  std::string source = "correction by " + std::string(person) + " on the Rules page, " + added.substr(0, 10);
  // mistake_link searches source for the words "mistake M" and digits, so this wording and its
  // pattern must stay in step.
  if (mistake_id) source += ", from mistake " + *mistake_id;
  rule["source"] = source;
  rule["added"] = added;
  rule["by"] = "person";
  rule["on"] = true;
  if (mistake_id) rule["mistake"] = *mistake_id;
  // Parsed afresh rather than rebuilt from rules, which keeps the file's other top-level fields
  // and the order of its keys.
  nlohmann::ordered_json whole = strict_json_ordered(live);
  whole["rules"].push_back(rule);
  const std::string bytes = dump_json(whole, INDENTED_RAW) + "\n";
  seal_now(engine, std::string(RULES), bytes, "person", {{"note", "added rule " + id}});
  return rule;
}

FiringCounts firing_counts(Engine& engine) {
  FiringCounts counts;
  const std::filesystem::path path = engine.root() / FIRINGS;
  // No log means no firings to count, so the result is empty. A log that is there but cannot be
  // read raises instead, and page then shows that sentence in place of the list.
  if (!is_regular(path)) return counts;
  std::string bytes;
  std::string why;
  if (read_plain(engine, path, TEXT_FILE_MAX, bytes, why) != PlainRead::read)
    system_failure(std::string(FIRINGS) + " cannot be read: " + why);
  const std::u32string points = lossy_points(bytes);
  std::size_t from = 0;
  // Takes the line from the shared start up to to, so the loop must call it before moving from on.
  // Blank lines are passed over without counting as unreadable.
  const auto take = [&](std::size_t to) {
    std::string line;
    for (std::size_t i = from; i < to; ++i) append_utf8(line, points[i]);
    if (blank(line)) return;
    try {
      const nlohmann::json entry = strict_json(line);
      const auto rule = entry.is_object() ? entry.find("rule") : entry.end();
      const auto ts = entry.is_object() ? entry.find("ts") : entry.end();
      if (!entry.is_object() || rule == entry.end() || ts == entry.end() || !rule->is_string() || !ts->is_string()) {
        ++counts.unreadable;
        return;
      }
      Firings& firings = counts.rules[rule->get<std::string>()];
      ++firings.count;
      const std::string& when = ts->get_ref<const std::string&>();
      // Keeps the greatest ts in text order, whatever the order of the lines; for times written in
      // one fixed-width form that is the latest.
      if (!firings.last || when > *firings.last) firings.last = when;
    } catch (const Error&) {
      ++counts.unreadable;
    }
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!line_boundary(points[i])) continue;
    take(i);
    // CR LF is one line end: in "a\r\nb" the line is taken at index 1, i steps to 2 and the next
    // line starts at 3.
    if (points[i] == '\r' && i + 1 < points.size() && points[i + 1] == '\n') ++i;
    from = i + 1;
  }
  // The last line may lack its line end.
  if (from < points.size()) take(points.size());
  return counts;
}

nlohmann::ordered_json page(Engine& engine, const FindMistake& find_mistake, const ZoneOffset& zone) {
  nlohmann::ordered_json out;
  std::vector<Rule> rules;
  FiringCounts counts;
  // The rules and the counts succeed or fail together. Even then rules is given as an empty list,
  // so a reader of the answer always finds an array there.
  try {
    rules = load_rules(engine);
    counts = firing_counts(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    out["ok"] = false;
    out["error"] = sentence_of(e);
    out["rules"] = nlohmann::ordered_json::array();
    return out;
  }
  out["ok"] = true;
  out["rules"] = nlohmann::ordered_json::array();
  for (const Rule& rule : rules) {
    nlohmann::ordered_json entry;
    for (const char* key : {"id", "version", "text", "reason", "source", "added", "on"}) {
      entry[key] = field_or_null(rule, key);
    }
    // Joined by id from the rules' side, so firings logged for an id that is no longer among the
    // rules do not appear.
    const auto fired = counts.rules.find(rule["id"].get_ref<const std::string&>());
    entry["fired"] = fired == counts.rules.end() ? 0 : fired->second.count;
    if (fired != counts.rules.end() && fired->second.last) {
      entry["last_fired"] = *fired->second.last;
      entry["last_fired_when"] = local_when(*fired->second.last, zone);
    } else {
      entry["last_fired"] = nullptr;
      entry["last_fired_when"] = "";
    }
    entry["mistake"] = link_of(engine, rule, find_mistake);
    out["rules"].push_back(std::move(entry));
  }
  out["unreadable_firings"] = counts.unreadable;
  return out;
}

nlohmann::ordered_json try_rule(Engine& engine, std::string_view id, const nlohmann::json& sample) {
  nlohmann::ordered_json out;
  std::vector<Rule> rules;
  try {
    rules = load_rules(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    out["ok"] = false;
    out["error"] = sentence_of(e);
    return out;
  }
  const auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&](const Rule& r) { return r["id"].get_ref<const std::string&>() == id; });
  if (rule == rules.end()) {
    out["ok"] = false;
    out["error"] = "there is no rule " + std::string(id);
    return out;
  }
  std::string text;
  // A sample that is not text is tried as an empty text, not refused.
  if (sample.is_string()) text = sample.get<std::string>();
  Verdict verdict;
  try {
    // Only the chosen rule is handed over, so the verdict says nothing of the other rules.
    verdict = check_normalised(normalise(text), {*rule}, true);
  } catch (...) {
    const std::exception& e = caught_expected();
    out["ok"] = false;
    out["error"] = sentence_of(e);
    return out;
  }
  out["ok"] = true;
  out["verdict"] = verdict.ok() ? "OK" : "BLOCK";
  out["lines"] = verdict.lines();
  return out;
}

}  // namespace desktop::rules
