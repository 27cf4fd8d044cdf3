// The monthly statement's plain words: one fixed English rendering of its fields, which the
// witness signs and every reader makes again to compare line by line.
#include <array>

#include "witness/lib/folds/monthly.h"

namespace witness::monthly {

namespace {

// render indexes this table with the calendar month less one, so the order must stay January to
// December: month 3 reads slot 2, "March".
constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

constexpr const char* kSaysOnly =
    "This statement says only what this witness saw and kept: the pins it received, their times and heads, the "
    "receipts it signed, and its own record of freezes. It cannot see your machine or your files.";
constexpr const char* kNoNamespace =
    "This witness holds no namespace first pinned by this key on or before the end of the month.";
// The "<n>" mark is a placeholder; render_entry passes this sentence through replace_n once for
// each fork, so the mark must survive any rewording.
constexpr const char* kForkAdvice =
    "What you can do: your side holds two different copies of the record at row <n>. Check which copy of the record "
    "is the right one before you rely on either, and pin only from that one.";
constexpr const char* kLogAdvice =
    "What you can do: check your record against the receipts you keep, with pelorin-witness verify, and ask the "
    "operator of this witness what it found in the log.";
constexpr const char* kNoPinMonth =
    "The witness counted no pin this month, so it can say nothing about this namespace for the month.";
constexpr const char* kMatched =
    "Every pin this month matched the one before it: each named a higher n under the same key, and the witness's own "
    "chain over them checks out.";
constexpr const char* kReachAdvice =
    "What you can do: if your side sent pins on those days, check that it can reach this witness and read what the "
    "witness answered; a pin that never arrived, or was refused, is not counted here.";
constexpr const char* kNoPlan =
    "Plan: no plan. The witness was given no plans file, so no limit applied and no credits are counted.";
constexpr const char* kRefusedKept =
    "The witness keeps no body of a pin it refused. Of a refused pin it keeps a short record only when the "
    "namespace's own key signed it and it named a row the witness already held with another chain or another root: "
    "the row, the chain, the time and the field. Those are listed above. Every other refused pin, such as one signed "
    "by another key or one naming an earlier row, leaves nothing and is not in this statement; the tool that sent it "
    "was told at the time.";
constexpr const char* kCannotSee =
    "The witness cannot see whether your side could reach it. A day with no counted pin may be a day nothing was sent "
    "or a day your side could not reach the witness; this statement cannot tell which.";
constexpr const char* kLastLine =
    "This statement only reports counts. Check its signature with pelorin-witness check-statement.";

// Each typed reader below ends here when a field is missing or has the wrong type. The field is
// the full dotted path, for example "namespaces.0.hiccups.2.day", so the error points at the exact
// spot. Being noreturn, it lets member dereference its pointer straight after the null check.
[[noreturn]] void cannot_render(const std::string& field) {
  throw MonthlyError(field, "the words cannot be made from this field");
}

// A value that is not an object gives the same error as an absent key. The result is a reference
// into obj, so the statement must outlive whatever render_entry keeps from it.
const Json& member(const Json& obj, std::string_view key, const std::string& place) {
  const Json* value = obj.is_object() ? obj.find(key) : nullptr;
  if (value == nullptr) cannot_render(place + std::string(key));
  return *value;
}

// Top-level fields use the empty default place, so their errors carry the bare key; nested callers
// pass a prefix that already ends in a dot.
const std::string& text(const Json& obj, std::string_view key, const std::string& place = "") {
  const Json& value = member(obj, key, place);
  if (!value.is_string()) cannot_render(place + std::string(key));
  return value.as_string();
}

// Prints the integer's own text and skips the int64 conversion that whole makes, so use whole when
// the value is to be compared or calculated with.
std::string number(const Json& obj, std::string_view key, const std::string& place = "") {
  const Json& value = member(obj, key, place);
  if (!value.is_integer()) cannot_render(place + std::string(key));
  return value.integer_text();
}

// Two failures meet in one empty optional: the value is not an integer, or as_int64 has no result
// for it. Both are refused under the field's path.
std::int64_t whole(const Json& obj, std::string_view key, const std::string& place = "") {
  const Json& value = member(obj, key, place);
  const auto n = value.is_integer() ? value.as_int64() : std::nullopt;
  if (!n) cannot_render(place + std::string(key));
  return *n;
}

const JsonArray& list(const Json& obj, std::string_view key, const std::string& place = "") {
  const Json& value = member(obj, key, place);
  if (!value.is_array()) cannot_render(place + std::string(key));
  return value.as_array();
}

// Unlike member, this does not check that obj is an object. Its callers reach it only after
// render_entry has read required fields from the same entry, which refuses anything that is not an
// object.
bool present(const Json& obj, std::string_view key) { return obj.find(key) != nullptr; }

// A sum of many counts, each below 2^53, kept wide enough never to overflow.
using Total = unsigned __int128;

// Takes digits off the low end and puts each in front: 120 gives "0", then "20", then "120". The
// do loop runs once even for zero, so an empty total prints as "0" and not as nothing.
// std::to_string has no standard overload for this 128-bit type.
std::string total_text(Total value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// An absent count adds zero, because an entry without a plan need not carry credit fields. A
// negative count is refused before the cast, which would otherwise turn -1 into a huge unsigned
// number and spoil the sum.
Total count_of(const Json& entry, std::string_view key, const std::string& place) {
  if (!present(entry, key)) return 0;
  const std::int64_t n = whole(entry, key, place);
  if (n < 0) cannot_render(place + std::string(key));
  return static_cast<Total>(n);
}

// The search goes on after the text just put in, so the inserted number is not scanned again. With
// n "42", "at row <n>." becomes "at row 42.", and a sentence without the mark comes back
// unchanged.
std::string replace_n(std::string sentence, const std::string& n) {
  for (auto at = sentence.find("<n>"); at != std::string::npos; at = sentence.find("<n>", at + n.size())) {
    sentence.replace(at, 3, n);
  }
  return sentence;
}

// "2026-10-03 at 14:05:09 UTC" of a contract time.
std::string when(const std::string& received_at) {
  // Nineteen characters reach from the first digit of the year to the last digit of the seconds.
  // Shorter text is passed through as it stands, since substr would give a cut time or throw when
  // the text ends before position 11.
  if (received_at.size() < 19) return received_at;
  return received_at.substr(0, 10) + " at " + received_at.substr(11, 8) + " UTC";
}

// Appends one namespace's lines in a fixed order. Readers make the same lines again and compare
// them, so a change in wording, spacing or order here makes statements already signed stop
// matching. A bad field throws out of the middle of the work, with some lines already appended.
void render_entry(const Json& entry, const std::string& place, std::int64_t days, std::int64_t grace_hours,
                  std::vector<std::string>& lines) {
  const std::string& ns = text(entry, "namespace", place);
  const std::string& status = text(entry, "status", place);
  const std::string& log = text(entry, "log", place);
  const std::string& freeze = text(entry, "freeze", place);
  const std::string& plan = text(entry, "plan", place);

  lines.push_back("Namespace " + ns + ": " + status + ".");
  lines.push_back("Rows sealed this month, from the heads pinned: " + number(entry, "rows_sealed", place) +
                  " (head n " + number(entry, "head_n_start", place) + " at the start of the month, " +
                  number(entry, "head_n_end", place) + " at the end).");
  std::string pins_line =
      "Pins received: " + number(entry, "pins", place) + ". Receipts issued: " + number(entry, "receipts", place) + ".";
  // The extra sentence appears only for a count above zero, but the field itself is required:
  // whole refuses an entry that leaves it out, even where zero would print nothing.
  if (whole(entry, "not_bound_pins", place) > 0) {
    pins_line +=
        " Pins of an old shape not bound to this witness, not counted: " + number(entry, "not_bound_pins", place) + ".";
  }
  lines.push_back(pins_line);
  lines.push_back("Days fully green: " + number(entry, "days_green", place) + " of " + std::to_string(days) +
                  ". Days with a hiccup: " + number(entry, "days_with_hiccup", place) +
                  ". Days before this namespace's first pin: " + number(entry, "days_before_first_pin", place) + ".");
  // Same rule as for the unbound pins: the field must be there, and zero adds no line.
  if (whole(entry, "days_unknown", place) > 0) {
    lines.push_back("Days the witness cannot speak for, after the last row of its log that still checks out: " +
                    number(entry, "days_unknown", place) + ".");
  }

  // Remembers whether at least one hiccup was still open at the end of the month; the choice of
  // advice further down depends on it.
  bool unrecovered = false;
  const JsonArray& hiccups = list(entry, "hiccups", place);
  for (std::size_t j = 0; j < hiccups.size(); ++j) {
    const Json& hiccup = hiccups[j];
    // Extends the path for errors, so a bad day in the third hiccup of the first namespace is
    // reported as "namespaces.0.hiccups.2.day".
    const std::string at = place + "hiccups." + std::to_string(j) + ".";
    const std::string& day = text(hiccup, "day", at);
    const std::string& what = text(hiccup, "what", at);
    const Json& recovered = member(hiccup, "recovered", at);
    if (!recovered.is_bool()) cannot_render(at + "recovered");
    // Each kind of hiccup needs its own extra field: "minutes" for a late pin, "recovered_on" for
    // a missed day that recovered, and none for one that did not. For a late pin of 1570 minutes
    // the line says "26 hours and 10 minutes". Any other value of "what" is worded as a day with
    // no counted pin.
    if (what == "late pin") {
      lines.push_back(day + ": the witness counted a pin " + gap_words(whole(hiccup, "minutes", at)) +
                      " after the pin it counted before it, past the " + std::to_string(grace_hours) +
                      " hour grace window. Recovered: yes, that pin was counted.");
    } else if (recovered.as_bool()) {
      lines.push_back(day + ": the witness counted no pin. Recovered: yes, it counted one on " +
                      text(hiccup, "recovered_on", at) + ".");
    } else {
      lines.push_back(day +
                      ": the witness counted no pin, and none later in the month. Recovered: not by the end of the "
                      "month.");
    }
    if (!recovered.as_bool()) unrecovered = true;
  }

  const JsonArray& forks = list(entry, "forks", place);
  for (std::size_t j = 0; j < forks.size(); ++j) {
    const Json& fork = forks[j];
    const std::string at = place + "forks." + std::to_string(j) + ".";
    const std::string n = number(fork, "n", at);
    const std::string& chain = text(fork, "chain", at);
    const std::string on = when(text(fork, "received_at", at));
    // Only "root" picks this wording; every other value of "field" falls to the branch about a
    // different chain.
    if (text(fork, "field", at) == "root") {
      lines.push_back("Bad: on " + on + " your agent tried to pin row " + n +
                      " again with another root, where this witness already held row " + n + " with the chain " +
                      chain + ". The witness refused it and kept the pin it held.");
    } else {
      lines.push_back("Bad: on " + on + " your agent tried to pin a different history at row " + n +
                      ": a head with the chain " + chain + ", where this witness already held another chain for row " +
                      n + ". The witness refused it and kept the pin it held.");
    }
    // The advice follows directly after its own fork and carries the same row number, so two forks
    // give two pairs of lines.
    lines.push_back(replace_n(kForkAdvice, n));
  }

  // "bad_from_line" is read only in this case, so an entry whose log verifies may leave it out.
  if (log == "does not verify") {
    lines.push_back("Bad: the witness's stored log for this namespace does not check out from line " +
                    number(entry, "bad_from_line", place) + " on. Only the rows before that line are counted here.");
  }
  // Only "frozen" and "lifted" add a line here; any other freeze value adds none. The sentence is
  // built without its full stop so that an optional clause can still be joined on.
  if (freeze == "frozen") {
    std::string line =
        "Bad: this namespace is frozen. The witness takes no new pins for it until a person looks at its log and "
        "lifts the freeze. The witness keeps no time for a freeze";
    // A frozen entry may lack this time, and then the line ends after "keeps no time for a
    // freeze".
    if (present(entry, "freeze_after")) {
      line += "; the newest row it can still check was received at " + text(entry, "freeze_after", place);
    }
    lines.push_back(line + ".");
  } else if (freeze == "lifted") {
    // A lifted freeze must name the row before it, so "freeze_after" is required here, while
    // "freeze_before" is optional and only decides how the lifting is worded.
    std::string line =
        "The witness froze this namespace after the row received at " + text(entry, "freeze_after", place);
    if (present(entry, "freeze_before")) {
      line += ", and a person lifted the freeze before the row received at " + text(entry, "freeze_before", place);
    } else {
      line += ", and a person has since lifted the freeze";
    }
    lines.push_back(line + ". Recovered: yes. Freezes so far: " + number(entry, "freezes", place) + ".");
  }

  // Trouble with the log or a standing freeze outranks a month without pins: an entry that is both
  // frozen and "unknown" gets the log advice alone.
  if (log == "does not verify" || freeze == "frozen") {
    lines.push_back(kLogAdvice);
  } else if (status == "unknown") {
    lines.push_back(kNoPinMonth);
  }
  // The status is taken from the statement and not worked out again here. The log must also
  // verify, because the sentence says that the chain checks out.
  if ((status == "ok" || status == "attention") && log == "verifies") lines.push_back(kMatched);
  // Advice about reaching the witness is held back for a frozen namespace, which has already been
  // given the log advice above.
  if (log == "verifies" && freeze != "frozen" && unrecovered) lines.push_back(kReachAdvice);
  // Any plan other than "none" must carry both daily limits and both credit counts. Any name but
  // "own" is worded as the default plan.
  if (plan != "none") {
    lines.push_back("Plan for " + ns + ": " + (plan == "own" ? "its own plan" : "the default plan") + ", up to " +
                    number(entry, "pins_per_day", place) + " pins and " + number(entry, "bytes_per_day", place) +
                    " bytes stored per UTC day. Credits used: " + number(entry, "credits_used", place) +
                    ". Credits left this month: " + number(entry, "credits_left", place) + ".");
  }
}

}  // namespace

// Leaves out a part that is zero, except that a gap under an hour still names its minutes: 0 gives
// "0 minutes", 60 gives "1 hour", 1561 gives "26 hours and 1 minute".
std::string gap_words(std::int64_t minutes) {
  const std::int64_t hours = minutes / 60;
  const std::int64_t left = minutes % 60;
  std::string out;
  if (hours > 0) out = std::to_string(hours) + " hour" + (hours == 1 ? "" : "s");
  if (left > 0 || hours == 0) {
    if (!out.empty()) out += " and ";
    out += std::to_string(left) + " minute" + (left == 1 ? "" : "s");
  }
  return out;
}

// Makes the whole statement's lines from its fields alone, with no clock or outside state read
// here, so that a signer and a reader holding the same fields get the same lines. The list is
// local, so a refused field throws and no partial text is returned.
std::vector<std::string> render(const Json& statement) {
  const Month month = parse_month(text(statement, "month"));
  const std::int64_t grace_hours = whole(statement, "grace_hours");
  // The calendar month runs from 1 to 12, which gives the table index 0 to 11; the year is the
  // first four characters of the month's text.
  const unsigned month_number = static_cast<unsigned>(std::chrono::year_month_day{month.first}.month());
  const std::string month_name = std::string(kMonthNames[month_number - 1]) + " " + month.text.substr(0, 4);

  std::vector<std::string> lines;
  lines.emplace_back(FIRST_LINE);
  lines.push_back("Monthly statement for " + month_name + ", every day counted in UTC, for the owner key " +
                  text(statement, "owner") + ".");
  lines.push_back("Written by the witness " + text(statement, "key_id") + " at " + text(statement, "made_at") +
                  ". Overall status: " + text(statement, "status") + ".");
  lines.emplace_back(kSaysOnly);
  const JsonArray& entries = list(statement, "namespaces");
  // With no entries this sentence stands in for the per-namespace lines, and the loop below does
  // nothing.
  if (entries.empty()) lines.emplace_back(kNoNamespace);
  Total credits_used = 0, credits_left = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string place = "namespaces." + std::to_string(i) + ".";
    // This call must come before the two sums: it refuses an entry that is not an object, which
    // count_of does not check for itself.
    render_entry(entries[i], place, month.days(), grace_hours, lines);
    credits_used += count_of(entries[i], "credits_used", place);
    credits_left += count_of(entries[i], "credits_left", place);
  }
  // The sums are made, and their fields checked, whatever the plan is; with plan "none" they are
  // simply not printed.
  if (text(statement, "plan") == "none") {
    lines.emplace_back(kNoPlan);
  } else {
    lines.push_back("Credits used in all: " + total_text(credits_used) +
                    ". Credits left in all: " + total_text(credits_left) +
                    ". A credit is one pin the witness counted; credits a day leaves unused do not carry over.");
  }
  lines.emplace_back(kRefusedKept);
  lines.emplace_back(kCannotSee);
  lines.emplace_back(kLastLine);
  return lines;
}

}  // namespace witness::monthly
