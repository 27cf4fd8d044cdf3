// Reading a monthly statement file strictly, checking that its numbers hold together, and
// the answer a reader gives for it: AGREES, DISAGREES or COULD NOT CHECK.
#include <algorithm>
#include <initializer_list>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/folds/monthly.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::monthly {

namespace {

// Names the whole file in a refusal when no single field is at fault. read also passes it to
// contract::parse as the name of the value, and takes an error under a different name to mean a
// key given twice.
constexpr const char* kTop = "monthly_statement";

// check turns only MonthlyError from read into COULD NOT CHECK, so a refusal of another type, such
// as the one contract::parse_time throws, has to be turned into this one before it leaves read.
[[noreturn]] void refuse_read(std::string field, std::string reason) {
  throw MonthlyError(std::move(field), std::move(reason));
}

// The size counts characters, two for each byte. Upper case is refused because check compares
// key_id and owner as plain text.
bool is_lower_hex(const Json& value, std::size_t size) {
  if (!value.is_string()) return false;
  const std::string& text = value.as_string();
  return text.size() == size &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// In a shape the letter d stands for one digit and each other character for itself, so
// "dddd-dd-dd" takes "2026-10-05". Only the form is tested: "2026-99-99" passes too.
bool has_shape(const Json& value, std::string_view shape) {
  if (!value.is_string() || value.as_string().size() != shape.size()) return false;
  const std::string& text = value.as_string();
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Does not ask whether the day exists. For a hiccup's day, entry_problem settles that by comparing
// it with the first and last day of the month: "2026-02-31" has the form but sorts after
// "2026-02-28".
bool is_day(const Json& value) { return has_shape(value, "dddd-dd-dd"); }

// Takes the pointer that find gives, so an absent field counts as no count instead of being
// dereferenced. The upper bound is what lets entry_problem add and multiply counts without
// overflow.
bool is_count(const Json* value) {
  if (value == nullptr || !value->is_integer()) return false;
  const auto n = value->as_int64();
  return n && *n >= 0 && *n <= contract::MAX_INT;
}

// A value that is not a string gives false, so callers need no type check of their own before
// as_string.
bool is_one_of(const Json& value, std::initializer_list<std::string_view> words) {
  return value.is_string() && std::find(words.begin(), words.end(), value.as_string()) != words.end();
}

std::string joined(std::initializer_list<std::string_view> words) {
  std::string out;
  for (std::string_view word : words) out += (out.empty() ? "" : ", ") + std::string(word);
  return out;
}

// The first number with a fraction or exponent anywhere in the value.
const Json* first_fraction(const Json& value) {
  // The search goes depth first, and the pointer returned points into the value passed in, so it
  // is good only while that value lives.
  if (value.is_fraction_marker() || value.is_fraction()) return &value;
  if (value.is_array()) {
    for (const Json& item : value.as_array()) {
      if (const Json* found = first_fraction(item)) return found;
    }
  }
  if (value.is_object()) {
    for (const auto& member : value.as_object()) {
      if (const Json* found = first_fraction(member.second)) return found;
    }
  }
  return nullptr;
}

// An object with exactly its fields: none unknown (named in key order), none missing
// (named in the order listed). place is "" at the top, else "<place>." in front of keys.
void check_object(const Json& value, const std::string& place, std::initializer_list<std::string_view> fields,
                  std::initializer_list<std::string_view> optional = {}) {
  // A place ends in a dot, so dropping its last character names the object itself: "namespaces.0."
  // becomes "namespaces.0".
  if (!value.is_object()) {
    refuse_read(place.empty() ? std::string(kTop) : place.substr(0, place.size() - 1), "must be a JSON object");
  }
  for (const auto& member : value.as_object()) {
    const std::string& key = member.first;
    const auto known = [&key](std::initializer_list<std::string_view> names) {
      return std::find(names.begin(), names.end(), key) != names.end();
    };
    // Unknown keys are looked for before missing ones, so a misspelt field is reported under the
    // name the file gives it, not as the absence of the right one.
    if (!known(fields) && !known(optional)) {
      refuse_read(place + contract::display_key(key),
                  "is not a field of a version 1 monthly statement; an unknown field is refused");
    }
  }
  // Once this loop has passed, the callers dereference find for the listed fields without a null
  // check. A field moved to the optional list needs such a check wherever it is read.
  for (std::string_view field : fields) {
    if (!value.contains(field)) refuse_read(place + std::string(field), "the field is missing");
  }
}

// Restates a refusal from contract::parse_time as a MonthlyError that carries the field's full
// path and keeps the reason.
void check_time(const Json& value, const std::string& field) {
  if (!value.is_string())
    refuse_read(field, "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"");
  try {
    contract::parse_time(value.as_string());
  } catch (const Refused& e) {
    refuse_read(field, e.what());
  }
}

// Checks form and which fields go together. Whether the day is in the month and the minutes exceed
// the grace window waits for entry_problem, which has the month and the grace hours.
void read_hiccup(const Json& hiccup, const std::string& place) {
  check_object(hiccup, place, {"day", "recovered", "what"}, {"minutes", "recovered_on"});
  if (!is_day(*hiccup.find("day"))) refuse_read(place + "day", "must be a day written YYYY-MM-DD");
  const Json& what = *hiccup.find("what");
  if (!is_one_of(what, {"no pin", "late pin"})) refuse_read(place + "what", "must be one of: no pin, late pin");
  const Json& recovered = *hiccup.find("recovered");
  if (!recovered.is_bool()) refuse_read(place + "recovered", "must be true or false");
  // Holds both ways: recovered true without the day is refused, and so is recovered false with it.
  // entry_problem relies on this when it dereferences recovered_on for a recovered hiccup.
  if (hiccup.contains("recovered_on") != recovered.as_bool()) {
    refuse_read(place + "recovered_on", "is given exactly when the hiccup recovered");
  }
  const bool late = what.as_string() == "late pin";
  if (hiccup.contains("minutes") != late) refuse_read(place + "minutes", "is given exactly for a late pin");
  if (late && !is_count(hiccup.find("minutes"))) refuse_read(place + "minutes", "must be a whole number from 0");
  if (const Json* on = hiccup.find("recovered_on"); on != nullptr && !is_day(*on)) {
    refuse_read(place + "recovered_on", "must be a day written YYYY-MM-DD");
  }
}

void read_fork(const Json& fork, const std::string& place) {
  check_object(fork, place, {"chain", "field", "n", "received_at"});
  if (!is_lower_hex(*fork.find("chain"), 64))
    refuse_read(place + "chain", "must be exactly 64 lower case hex characters");
  if (!is_one_of(*fork.find("field"), {"head.chain", "root"})) {
    refuse_read(place + "field", "must be one of: head.chain, root");
  }
  if (!is_count(fork.find("n"))) refuse_read(place + "n", "must be a whole number from 0");
  const Json& at = *fork.find("received_at");
  // The fixed shape comes first because entry_problem cuts the day out of this text and compares
  // the times as text, which both need fixed positions. The shape alone would let
  // "2026-13-45T99:99:99Z" through, so check_time follows.
  if (!has_shape(at, "dddd-dd-ddTdd:dd:ddZ")) {
    refuse_read(place + "received_at", "must be a time written YYYY-MM-DDTHH:MM:SSZ");
  }
  check_time(at, place + "received_at");
}

// Proves that the fields are there, have their types and appear together as they must, so that
// entry_problem can read them without checks. The split shows in the answer: a failure here ends
// as COULD NOT CHECK, while one in entry_problem ends as DISAGREES.
void read_entry(const Json& entry, const std::string& place) {
  check_object(entry, place,
               {"days_before_first_pin", "days_green", "days_unknown", "days_with_hiccup", "forks", "freeze", "freezes",
                "head_n_end", "head_n_start", "hiccups", "log", "namespace", "not_bound_pins", "pins", "plan",
                "receipts", "rows_sealed", "status"},
               {"bad_from_line", "credits_left", "credits_used", "freeze_after", "freeze_before", "bytes_per_day",
                "pins_per_day"});
  if (!log::is_namespace(*entry.find("namespace"))) refuse_read(place + "namespace", "is not a valid namespace");
  for (std::string_view key : {"days_before_first_pin", "days_green", "days_unknown", "days_with_hiccup", "freezes",
                               "head_n_end", "head_n_start", "not_bound_pins", "pins", "receipts", "rows_sealed"}) {
    if (!is_count(entry.find(key))) refuse_read(place + std::string(key), "must be a whole number from 0");
  }
  // These may be absent, so only a value that is present is tested here. Whether it should be
  // present depends on log and plan, which are checked further down once their words are known to
  // be valid.
  for (std::string_view key : {"bad_from_line", "credits_left", "credits_used", "bytes_per_day", "pins_per_day"}) {
    if (entry.contains(key) && !is_count(entry.find(key))) {
      refuse_read(place + std::string(key), "must be a whole number from 0");
    }
  }
  for (std::string_view key : {"freeze_after", "freeze_before"}) {
    if (const Json* value = entry.find(key)) check_time(*value, place + std::string(key));
  }
  if (!is_one_of(*entry.find("status"), {"ok", "attention", "unknown", "bad"})) {
    refuse_read(place + "status", "must be one of: " + joined({"ok", "attention", "unknown", "bad"}));
  }
  if (!is_one_of(*entry.find("log"), {"verifies", "does not verify"})) {
    refuse_read(place + "log", "must be one of: " + joined({"verifies", "does not verify"}));
  }
  if (!is_one_of(*entry.find("freeze"), {"none", "frozen", "lifted"})) {
    refuse_read(place + "freeze", "must be one of: " + joined({"none", "frozen", "lifted"}));
  }
  if (!is_one_of(*entry.find("plan"), {"none", "default", "own"})) {
    refuse_read(place + "plan", "must be one of: " + joined({"none", "default", "own"}));
  }
  const bool broken = entry.find("log")->as_string() == "does not verify";
  // Compares presence with the condition, so a line number on a log that verifies is refused just
  // as a missing one on a broken log is.
  if (entry.contains("bad_from_line") != broken) {
    refuse_read(place + "bad_from_line", "is given exactly when the log does not verify");
  }
  const bool planned = entry.find("plan")->as_string() != "none";
  // The four plan fields stand or fall together. entry_problem tests for credits_used alone and
  // then reads credits_left and pins_per_day on the strength of this.
  for (std::string_view key : {"credits_left", "credits_used", "bytes_per_day", "pins_per_day"}) {
    if (entry.contains(key) != planned)
      refuse_read(place + std::string(key), "is given exactly when the namespace has a plan");
  }
  // Only a lifted freeze must have freeze_after; a frozen namespace may lack it. entry_problem
  // needs it for the lifted case, where it compares the two times.
  if (entry.find("freeze")->as_string() == "lifted" && !entry.contains("freeze_after")) {
    refuse_read(place + "freeze_after", "the field is missing");
  }
  const Json& hiccups = *entry.find("hiccups");
  if (!hiccups.is_array()) refuse_read(place + "hiccups", "must be a list");
  for (std::size_t j = 0; j < hiccups.as_array().size(); ++j) {
    // The path grows with the nesting, so a fault in the third hiccup of the first namespace is
    // named "namespaces.0.hiccups.2.day".
    read_hiccup(hiccups.as_array()[j], place + "hiccups." + std::to_string(j) + ".");
  }
  const Json& forks = *entry.find("forks");
  if (!forks.is_array()) refuse_read(place + "forks", "must be a list");
  for (std::size_t j = 0; j < forks.as_array().size(); ++j) {
    read_fork(forks.as_array()[j], place + "forks." + std::to_string(j) + ".");
  }
}

// For fields already known to be present, since the result of find is dereferenced unchecked. Test
// an optional field with contains first.
std::int64_t count(const Json& obj, std::string_view key) { return obj.find(key)->as_int64().value_or(0); }
// Gives a reference into the object, not a copy, so the object must outlive it. The field must be
// present and a string.
const std::string& word(const Json& obj, std::string_view key) { return obj.find(key)->as_string(); }
// "2026-10-05T07:00:00Z" gives "2026-10-05". This holds for received_at because read_fork fixed
// its shape.
std::string day_of(const std::string& time) { return time.substr(0, 10); }

// Stops at the first fault, in a fixed order, and expects an entry that read_entry accepted.
// before is the entry ahead of this one in the list, or null for the first.
std::optional<Problem> entry_problem(const Json& entry, const Json* before, const std::string& place,
                                     const Month& month, std::int64_t grace_hours, bool statement_planned) {
  const std::int64_t days = month.days();
  const std::string& lo = month.lo;
  const std::string& hi = month.hi;
  const auto problem = [&place](std::string field, std::string reason) {
    return std::optional<Problem>(Problem{place + field, std::move(reason)});
  };
  // The comparison is strict, so two entries with one name fail as well as two out of order.
  // Checking neighbours is enough to make the names unique across the whole list.
  if (before != nullptr && !(word(*before, "namespace") < word(entry, "namespace"))) {
    return problem("namespace", "the namespaces are not each given once, in name order");
  }
  const JsonArray& hiccups = entry.find("hiccups")->as_array();
  const std::int64_t with_hiccup = count(entry, "days_with_hiccup");
  // The hiccup loop below demands strictly rising days, so each listed hiccup is a separate day
  // and the size of the list can stand for a number of days.
  if (with_hiccup != static_cast<std::int64_t>(hiccups.size())) {
    return problem("days_with_hiccup", "is " + std::to_string(with_hiccup) + ", but " + std::to_string(hiccups.size()) +
                                           " hiccups are listed");
  }
  // Each count is below 2^53, so four of them add up without overflow.
  const std::int64_t sum =
      count(entry, "days_green") + with_hiccup + count(entry, "days_before_first_pin") + count(entry, "days_unknown");
  // Each day of the month falls in exactly one of the four counts. For October, 28 green, 2 with a
  // hiccup, 1 before the first pin and 0 unknown give 31; 27 green would give 30 and be reported.
  if (sum != days) {
    return problem("days_green", "days_green, days_with_hiccup, days_before_first_pin and days_unknown add up to " +
                                     std::to_string(sum) + ", not the " + std::to_string(days) + " days of the month");
  }
  const bool verifies = word(entry, "log") == "verifies";
  if (count(entry, "days_unknown") > 0 && verifies) {
    return problem("days_unknown", "is given only when the log does not verify");
  }
  const std::string* last_day = nullptr;
  for (std::size_t j = 0; j < hiccups.size(); ++j) {
    const Json& hiccup = hiccups[j];
    const std::string at = "hiccups." + std::to_string(j) + ".";
    const std::string& day = word(hiccup, "day");
    // Days written with fixed width and leading zeros sort as text in calendar order, so no
    // parsing is needed. lo and hi share the year and month, so a day between them is a real day
    // of this month.
    if (day < lo || day > hi || (last_day != nullptr && !(*last_day < day))) {
      return problem(at + "day", "the hiccup days are not days of the month, each once, in order");
    }
    last_day = &day;
    const Json* on = hiccup.find("recovered_on");
    if (word(hiccup, "what") == "late pin") {
      // A late pin that is marked as not recovered has no recovered_on, and is caught here by the
      // null test.
      if (on == nullptr || on->as_string() != day)
        return problem(at + "recovered_on", "a late pin recovers on its own day");
      // The gap must be strictly more than the window. With 24 grace hours the limit is 1440
      // minutes: 1440 is reported and 1441 passes.
      if (count(hiccup, "minutes") <= grace_hours * 60) {
        return problem(at + "minutes", "a late pin came more than the " + std::to_string(grace_hours) +
                                           " hour grace window after the one before");
      }
    } else if (hiccup.find("recovered")->as_bool() && !(on->as_string() > day && on->as_string() <= hi)) {
      // The later day must lie inside the month: a missed 2026-10-30 may recover on 2026-10-31 but
      // not on 2026-11-01, and a missed last day can only stand as not recovered.
      return problem(at + "recovered_on", "a day with no counted pin recovers on a later day of the month");
    }
  }
  const std::int64_t pins = count(entry, "pins");
  if (count(entry, "receipts") != pins) return problem("receipts", "must equal pins: one receipt for each pin counted");
  const std::int64_t start = count(entry, "head_n_start");
  const std::int64_t end = count(entry, "head_n_end");
  // Tested before the subtraction below, so the difference expected of rows_sealed is not
  // negative. A head going from 120 to 150 must give 30 rows.
  if (end < start) return problem("head_n_end", "is below head_n_start; the head only moves forward");
  if (count(entry, "rows_sealed") != end - start) {
    return problem("rows_sealed", "must be head_n_end less head_n_start, " + std::to_string(end - start));
  }
  if (entry.contains("credits_used")) {
    if (count(entry, "credits_used") != pins)
      return problem("credits_used", "must equal pins: a credit is one pin counted");
    // pins_per_day is below 2^53 and a month has at most 31 days: no overflow.
    const std::int64_t most = count(entry, "pins_per_day") * days;
    // The entry has the month's total of pins and no count for each day, so a range is checked,
    // not one value. With 4 pins a day over 30 days, most is 120; after 50 pins, credits_left may
    // be from 70 to 120. After 130 pins the lower end would be -10 and is held at 0.
    const std::int64_t least = std::max<std::int64_t>(0, most - pins);
    const std::int64_t left = count(entry, "credits_left");
    if (left < least || left > most) {
      return problem("credits_left", "is not what the plan of " + std::to_string(count(entry, "pins_per_day")) +
                                         " pins a day leaves after " + std::to_string(pins) + " pins in " +
                                         std::to_string(days) + " days");
    }
  }
  // True when exactly one of the two has a plan. "default" and "own" both count as having one.
  if ((word(entry, "plan") == "none") != !statement_planned) {
    return problem("plan", "a namespace has a plan exactly when the statement was made with a plans file");
  }
  const std::string& freeze = word(entry, "freeze");
  if (freeze == "none" && (entry.contains("freeze_after") || entry.contains("freeze_before"))) {
    return problem("freeze_after", "is given only for a freeze");
  }
  if (freeze != "none" && count(entry, "freezes") < 1) return problem("freezes", "counts at least the freeze given");
  // freeze_after is sure to be there, because read_entry demands it of a lifted freeze. Equal
  // times pass.
  if (freeze == "lifted" && entry.contains("freeze_before") &&
      word(entry, "freeze_before") < word(entry, "freeze_after")) {
    return problem("freeze_before", "comes before freeze_after");
  }
  const JsonArray& forks = entry.find("forks")->as_array();
  for (std::size_t j = 0; j < forks.size(); ++j) {
    const std::string& at = word(forks[j], "received_at");
    const std::string day = day_of(at);
    // Two forks may share one time, unlike hiccup days, which must rise strictly. The first fork
    // has no neighbour to compare with, hence the test on j.
    if (day < lo || day > hi || (j > 0 && at < word(forks[j - 1], "received_at"))) {
      return problem("forks." + std::to_string(j) + ".received_at",
                     "the refused forks are not in the month, in time order");
    }
  }
  // Comes last, so that the status is worked out from fields already found to agree with each
  // other.
  const std::string own = namespace_status(entry, month);
  if (word(entry, "status") != own) {
    return problem("status", "is " + word(entry, "status") + ", but the namespace's own fields give " + own);
  }
  return std::nullopt;
}

Answer answer(std::string_view word_given, std::optional<std::string> field, std::string reason) {
  return Answer{std::string(word_given), std::move(field), std::move(reason)};
}

}  // namespace

// Goes from the cheapest and widest test to the narrowest: size, JSON, fractions, fields, then the
// exact bytes. What it returns is well formed, but its numbers, words beyond the first line and
// signature are still unproven; check tests those.
Json read(std::string_view bytes) {
  // The size is tested before parsing, so an oversized file costs no parsing work.
  if (bytes.size() > MAX_STATEMENT_BYTES) {
    refuse_read(kTop, "is larger than " + std::to_string(MAX_STATEMENT_BYTES) + " bytes");
  }
  Json statement;
  try {
    statement = contract::parse(bytes, kTop, MAX_STATEMENT_BYTES);
  } catch (const contract::ContractError& e) {
    const std::string& reason = e.reason();
    if (e.field() != kTop) {
      // A key given twice: named by the key itself.
      const std::string& path = e.field();
      // Keeps only the last part of the path: "namespaces.0.pins" is reported as "pins".
      const auto dot = path.rfind('.');
      refuse_read(dot == std::string::npos ? path : path.substr(dot + 1), "the field appears more than once");
    }
    // Relies on the wording contract::parse uses: a reason starting with "holds " is cut at its
    // first comma and given a new ending. If that wording changes, such files fall through to the
    // general reason below. With no comma the whole reason is kept.
    if (reason.starts_with("holds ")) {
      const auto comma = reason.find(',');
      refuse_read(kTop, reason.substr(0, comma) + ", which is not an integer");
    }
    if (reason.find("appears more than once") != std::string::npos) refuse_read(kTop, reason);
    refuse_read(kTop, "is not valid JSON in UTF-8");
  }
  // Run before the fields are checked, so a pins value of 1.5 is reported as a number that is not
  // an integer, not as a bad count.
  if (const Json* fraction = first_fraction(statement)) {
    const std::string written = fraction->is_fraction_marker() ? fraction->marker_text() : "a fraction";
    refuse_read(kTop, "holds " + written + ", which is not an integer");
  }

  check_object(statement, "",
               {"grace_hours", "key_id", "kind", "made_at", "month", "namespaces", "owner", "plan", "sig", "status",
                "text", "v"});
  if (!is_one_of(*statement.find("kind"), {KIND})) refuse_read("kind", "must be monthly_statement");
  // Compares the digits as written, so no conversion or range question arises.
  if (const Json& v = *statement.find("v"); !v.is_integer() || v.integer_text() != "1") {
    refuse_read("v", "must be the integer 1");
  }
  for (const char* key : {"key_id", "owner"}) {
    if (!is_lower_hex(*statement.find(key), 64)) refuse_read(key, "must be exactly 64 lower case hex characters");
  }
  if (!is_lower_hex(*statement.find("sig"), 128)) {
    refuse_read("sig", "must be exactly 128 lower case hex characters, a 64 byte signature");
  }
  check_time(*statement.find("made_at"), "made_at");
  const Json& month = *statement.find("month");
  if (!month.is_string()) refuse_read("month", "must be a month written YYYY-MM, such as 2026-10");
  // Called only for its refusal, which is a MonthlyError naming month; the result is dropped.
  // numbers_problem parses the same text again and counts on it being valid by then.
  parse_month(month.as_string());
  const Json* grace = statement.find("grace_hours");
  // is_count has to come first: it proves that as_int64 holds a value, which the two comparisons
  // then dereference.
  if (!is_count(grace) || *grace->as_int64() < 1 || *grace->as_int64() > MAX_GRACE_HOURS) {
    refuse_read("grace_hours", "must be a whole number of hours from 1 to " + std::to_string(MAX_GRACE_HOURS));
  }
  if (!is_one_of(*statement.find("status"), {"ok", "attention", "unknown", "bad"})) {
    refuse_read("status", "must be one of: ok, attention, unknown, bad");
  }
  if (!is_one_of(*statement.find("plan"), {"none", "plans file"}))
    refuse_read("plan", "must be one of: none, plans file");
  const Json& entries = *statement.find("namespaces");
  if (!entries.is_array()) refuse_read("namespaces", "must be a list");
  for (std::size_t i = 0; i < entries.as_array().size(); ++i) {
    read_entry(entries.as_array()[i], "namespaces." + std::to_string(i) + ".");
  }
  const Json& text = *statement.find("text");
  if (!text.is_array() ||
      !std::all_of(text.as_array().begin(), text.as_array().end(), [](const Json& line) { return line.is_string(); })) {
    refuse_read("text", "must be a list of strings");
  }
  // The empty test guards front, which is undefined on an empty list. The other lines are left to
  // check, which makes them again with render.
  if (text.as_array().empty() || text.as_array().front().as_string() != FIRST_LINE) {
    refuse_read("text.0", "the first line must be exactly the owner's words");
  }
  std::string canonical;
  try {
    // Writes the parsed statement out again to compare it with the input. A statement therefore
    // has just one accepted form: the same fields with one extra space or a final newline are
    // refused.
    canonical = contract::canonical(statement);
  } catch (const contract::ContractError& e) {
    refuse_read(e.field(), e.reason());
  }
  if (canonical != bytes) {
    refuse_read(
        kTop,
        "the file is not the statement's canonical bytes: no white space, keys in order, no needless escape and no "
        "trailing newline");
  }
  return statement;
}

// Needs a statement that read returned, since fields are dereferenced without checks. Faults come
// back as a value, so the caller decides what they mean.
std::optional<Problem> numbers_problem(const Json& statement) {
  const Month month = parse_month(word(statement, "month"));
  const std::int64_t grace_hours = count(statement, "grace_hours");
  const bool planned = word(statement, "plan") != "none";
  const JsonArray& entries = statement.find("namespaces")->as_array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Json* before = i == 0 ? nullptr : &entries[i - 1];
    if (auto found =
            entry_problem(entries[i], before, "namespaces." + std::to_string(i) + ".", month, grace_hours, planned)) {
      return found;
    }
  }
  // Taken after the loop because each entry's status has by then been matched to its own fields,
  // so the worst of them rests on checked words. With no entries the statement must say unknown.
  const std::string worst = overall(entries);
  if (word(statement, "status") != worst) {
    return Problem{"status", "is " + word(statement, "status") + ", but the worst of the namespaces is " + worst};
  }
  return std::nullopt;
}

// The order of the steps decides which answer wins. An unreadable file or a missing key gives
// COULD NOT CHECK; after that each failure is DISAGREES, in the order key, signature, numbers,
// words, owner, month. An owner mismatch is thus reported only for a statement that otherwise
// holds.
Answer check(std::string_view bytes, std::optional<ByteView> public_key, std::optional<std::string_view> owner,
             std::optional<std::string_view> month) {
  Json statement;
  try {
    statement = read(bytes);
  } catch (const MonthlyError& e) {
    return answer(COULD_NOT_CHECK, e.field(), e.reason());
  }
  // Asked after read, so a malformed file is reported by its own field even when no key was given.
  if (!public_key) {
    return answer(COULD_NOT_CHECK, "key_id",
                  "no witness key was given to bind key_id to; give --witness-key or --statement");
  }
  std::string given_id;
  try {
    given_id = key_id(*public_key);
  } catch (const Refused&) {
    // A key that key_id refuses leaves no id. The statement's key_id has 64 characters, so the
    // comparison below fails and the answer is DISAGREES on key_id, with no exception leaving
    // check.
    given_id.clear();
  }
  if (word(statement, "key_id") != given_id) {
    return answer(DISAGREES, "key_id", "the statement is signed for another witness than the key given");
  }
  if (!contract::verify(statement, *public_key, bytes)) {
    return answer(DISAGREES, "sig", "the statement's signature does not verify under the witness key");
  }
  if (auto found = numbers_problem(statement)) {
    return answer(DISAGREES, found->field, "the statement's numbers do not hold together: " + found->reason);
  }
  std::vector<std::string> lines;
  // Catches more than MonthlyError, because check promises not to throw for what the bytes hold.
  try {
    lines = render(statement);
  } catch (const std::exception&) {
    return answer(DISAGREES, "text", "the words cannot be made again from the statement's fields");
  }
  const JsonArray& text = statement.find("text")->as_array();
  // Runs to the end of the longer list, so a missing or added line is a difference too. If the
  // fields make 12 lines and the file has 13, the answer names text.12. The bounds are tested
  // before either list is indexed.
  const std::size_t longer = std::max(lines.size(), text.size());
  for (std::size_t i = 0; i < longer; ++i) {
    if (i >= lines.size() || i >= text.size() || text[i].as_string() != lines[i]) {
      return answer(DISAGREES, "text." + std::to_string(i),
                    "the statement's words are not the words its own numbers make");
    }
  }
  // An owner or month that was not given skips its test, so any value is accepted.
  if (owner && word(statement, "owner") != *owner) {
    return answer(DISAGREES, "owner",
                  "the statement is for the owner key " + word(statement, "owner") + ", not " + std::string(*owner));
  }
  if (month && word(statement, "month") != *month) {
    return answer(DISAGREES, "month",
                  "the statement is for " + word(statement, "month") + ", not " + std::string(*month));
  }
  // Reached only when all the steps above have passed, so the reason can quote the statement's own
  // fields as checked facts.
  return answer(AGREES, std::nullopt,
                "the statement for " + word(statement, "month") + ", owner key " + word(statement, "owner") +
                    ", overall " + word(statement, "status") + ", is signed by the witness " +
                    word(statement, "key_id"));
}

}  // namespace witness::monthly
