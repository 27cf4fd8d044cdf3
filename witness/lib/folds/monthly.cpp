// Making the monthly statement from what the witness keeps: each namespace's log, its
// freezes and lift, the refused forks, and the plans when given. Nothing here writes to
// the witness's own records or freezes anything.
#include "witness/lib/folds/monthly.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/days.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::monthly {

namespace {

bool is_lower_hex(std::string_view text, std::size_t size) {
  return text.size() == size &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The key must be present and hold text, since the result of find is used without a test.
const std::string& text_of(const Json& obj, std::string_view key) { return obj.find(key)->as_string(); }

// The key must be present; a value that does not fit 64 bits reads as 0.
std::int64_t int_of(const Json& obj, std::string_view key) { return obj.find(key)->as_int64().value_or(0); }

// Whole minutes from one time to a later one, rounded up.
std::int64_t minutes_between(std::string_view earlier, std::string_view later) {
  // A span of 60 seconds gives 119 / 60 = 1 minute and 61 seconds gives 120 / 60 = 2. Equal or
  // reversed times give 0, so they cannot count as a gap.
  const auto seconds = (contract::parse_time(later) - contract::parse_time(earlier)).count();
  if (seconds <= 0) return 0;
  return (seconds + 59) / 60;
}

// The first line of the log bytes, without its LF; empty with none.
std::string_view first_line(std::string_view bytes) {
  const auto end = bytes.find('\n');
  return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// The last line of the log bytes, without its LF, or none.
std::optional<std::string_view> last_line(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::string_view body = bytes;
  // Without dropping the final LF, the search would stop at it and give an empty line: "a\nb\n"
  // must give "b".
  if (body.back() == '\n') body.remove_suffix(1);
  const auto at = body.rfind('\n');
  return at == std::string_view::npos ? body : body.substr(at + 1);
}

}  // namespace

Month parse_month(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The shape is settled before any conversion, so stoi below sees digits alone and cannot throw.
  // Year 0000 and months 00 and 13 pass the shape and are refused by the range test.
  const bool shaped = text.size() == 7 && text[4] == '-' && std::all_of(text.begin(), text.begin() + 4, digit) &&
                      digit(text[5]) && digit(text[6]);
  int year = 0;
  unsigned month = 0;
  if (shaped) {
    year = std::stoi(std::string(text.substr(0, 4)));
    month = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
  }
  if (!shaped || year < 1 || month < 1 || month > 12) {
    throw MonthlyError("month", "must be a month written YYYY-MM, such as 2026-10");
  }
  // The calendar gives the last day, leap years included: 2028-02 runs from 2028-02-01 to
  // 2028-02-29. The text bounds lo and hi let later code compare days as strings.
  const std::chrono::year_month ym{std::chrono::year{year}, std::chrono::month{month}};
  Month out;
  out.text = std::string(text);
  out.first = std::chrono::sys_days{ym / 1};
  out.last = std::chrono::sys_days{ym / std::chrono::last};
  out.lo = day_text(out.first);
  out.hi = day_text(out.last);
  return out;
}

// Everything in the entry is worked out from the leading rows that check out, so a damaged log
// still gives figures for the part before the damage. The entry's own fields then decide its
// status, which is why that is set last.
Json namespace_entry(const NamespaceHeld& held, const Month& month, std::string_view witness_did,
                     std::int64_t grace_hours, const usage::Plans* plans) {
  const std::string& lo = month.lo;
  const std::string& hi = month.hi;

  // 1. The rows that check out, and the first line that does not.
  log::LogState whole = log::verify_log(held.log_bytes, held.ns);
  std::vector<log::Row> rows = std::move(whole.rows);
  std::optional<std::int64_t> bad_from_line;
  if (whole.broken) {
    bad_from_line = static_cast<std::int64_t>(rows.size()) + 1;
  } else if (held.problem) {
    // The backend's own record disagrees with the log: its newest row is not trusted.
    bad_from_line = std::max<std::int64_t>(1, static_cast<std::int64_t>(rows.size()));
    if (!rows.empty()) rows.pop_back();
  }

  // 2. Heads.
  std::int64_t head_n_start = 0;
  std::vector<log::Row> month_rows;
  for (const log::Row& row : rows) {
    // The last row before the month wins, and 0 stands when there is none. Starting the end value
    // from the start value makes a month without rows seal 0 rows; a start of 40 and a highest n
    // of 52 seal 12.
    if (row.day() < lo) head_n_start = row.n();
    if (row.day() >= lo && row.day() <= hi) month_rows.push_back(row);
  }
  std::int64_t head_n_end = head_n_start;
  for (const log::Row& row : month_rows) head_n_end = std::max(head_n_end, row.n());

  // 3. Counts.
  const usage::WitnessId witness(witness_did);
  const usage::Counters counted = usage::count(month_rows, witness);

  // 4. Days that matter.
  std::optional<std::string> first_day;
  if (!rows.empty()) first_day = std::string(rows.front().day());
  std::optional<std::string> last_good_day;
  // Set just for a log with a bad line. If that log has no good row it stays empty, and the whole
  // month becomes unknown.
  if (bad_from_line && !rows.empty()) last_good_day = std::string(rows.back().day());
  // The rows come from the whole log, not the month alone, so the month's first pin is measured
  // against the one before it, even from an earlier month. The pointers refer into rows, which
  // must not change from here on.
  std::vector<const log::Row*> bound_rows;
  for (const log::Row& row : rows) {
    if (usage::bound(row, witness)) bound_rows.push_back(&row);
  }
  std::map<std::string, std::int64_t, std::less<>> pins_on;  // pinned days of the month
  std::map<std::string, std::int64_t, std::less<>> longest_gap;
  for (std::size_t i = 0; i < bound_rows.size(); ++i) {
    const log::Row& row = *bound_rows[i];
    if (row.day() < lo || row.day() > hi) continue;
    ++pins_on[std::string(row.day())];
    if (i == 0) continue;
    // The gap is charged to the day of the pin that ended it, and a day keeps its longest. With 26
    // hours of grace the limit is 1560 minutes: exactly 1560 is in time, while one second more
    // rounds up to 1561 and is late.
    const std::int64_t gap = minutes_between(bound_rows[i - 1]->received_at(), row.received_at());
    if (gap > grace_hours * 60) {
      auto& longest = longest_gap[std::string(row.day())];
      longest = std::max(longest, gap);
    }
  }

  // 5. Each day in one class.
  std::int64_t days_unknown = 0, days_before = 0, days_green = 0;
  JsonArray hiccups;
  // The first matching case wins, so each day lands in one class and the three counts plus the
  // hiccups add up to the days of the month. Unknown comes first because nothing can be said about
  // days after the last good row. If that row is from 2026-10-12, the 12th is still judged and the
  // 13th to the 31st give 19 unknown days.
  for (auto day = month.first; day <= month.last; day += std::chrono::days{1}) {
    const std::string d = day_text(day);
    if (bad_from_line && (!last_good_day || d > *last_good_day)) {
      ++days_unknown;
    } else if (!first_day || d < *first_day) {
      ++days_before;
    } else if (!pins_on.contains(d)) {
      JsonObject hiccup{{"day", Json(d)}, {"what", "no pin"}};
      // pins_on holds days of this month alone, so a pin that came in the next month leaves the
      // hiccup marked as not recovered.
      const auto later = pins_on.upper_bound(d);
      hiccup["recovered"] = Json(later != pins_on.end());
      if (later != pins_on.end()) hiccup["recovered_on"] = Json(later->first);
      hiccups.emplace_back(std::move(hiccup));
    } else if (auto late = longest_gap.find(d); late != longest_gap.end()) {
      // The late pin itself ended the gap, so recovery falls on the same day.
      hiccups.emplace_back(JsonObject{{"day", Json(d)},
                                      {"what", "late pin"},
                                      {"minutes", late->second},
                                      {"recovered", true},
                                      {"recovered_on", Json(d)}});
    } else {
      ++days_green;
    }
  }

  // 6. Refused forks of the month, in time order.
  std::vector<const Json*> month_forks;
  for (const Json& fork : held.forks) {
    const std::string& at = text_of(fork, "received_at");
    const std::string_view day = std::string_view(at).substr(0, 10);
    if (day >= lo && day <= hi) month_forks.push_back(&fork);
  }
  // Equal times are ordered by n, and forks equal in both keep the order in which they were held.
  std::stable_sort(month_forks.begin(), month_forks.end(), [](const Json* a, const Json* b) {
    const std::string& ta = text_of(*a, "received_at");
    const std::string& tb = text_of(*b, "received_at");
    if (ta != tb) return ta < tb;
    return int_of(*a, "n") < int_of(*b, "n");
  });
  JsonArray forks;
  for (const Json* fork : month_forks) {
    forks.emplace_back(JsonObject{{"chain", *fork->find("chain")},
                                  {"field", *fork->find("field")},
                                  {"n", *fork->find("n")},
                                  {"received_at", *fork->find("received_at")}});
  }

  JsonObject entry;
  if (bad_from_line) entry["bad_from_line"] = *bad_from_line;
  entry["days_before_first_pin"] = days_before;
  entry["days_green"] = days_green;
  entry["days_unknown"] = days_unknown;
  entry["days_with_hiccup"] = static_cast<std::int64_t>(hiccups.size());
  entry["forks"] = std::move(forks);

  // 7. Freezes.
  entry["freezes"] = held.freezes;
  // A freeze in force outranks an earlier lift. Its start is given as the time of the last good
  // row, and left out when there is none.
  if (held.frozen) {
    entry["freeze"] = "frozen";
    if (!rows.empty()) entry["freeze_after"] = Json(rows.back().received_at());
  } else {
    std::optional<std::int64_t> seq;
    if (held.lift) {
      if (const Json* value = held.lift->find("seq"); value != nullptr) seq = value->as_int64();
    }
    // The lift's seq counts the rows up to the freeze. With seq 7 and 10 rows, rows[6] is the last
    // before it and rows[7] the first after. With seq equal to the row count there is no later
    // row, so freeze_before is left out. A seq outside the good rows gives "none".
    if (seq && *seq >= 1 && *seq <= static_cast<std::int64_t>(rows.size())) {
      const auto at = static_cast<std::size_t>(*seq);
      entry["freeze"] = "lifted";
      entry["freeze_after"] = Json(rows[at - 1].received_at());
      if (at < rows.size()) entry["freeze_before"] = Json(rows[at].received_at());
    } else {
      entry["freeze"] = "none";
    }
  }

  entry["head_n_end"] = head_n_end;
  entry["head_n_start"] = head_n_start;
  entry["hiccups"] = std::move(hiccups);
  // The wording matters to the code as well: namespace_status and build compare this text
  // literally, so all of them must change together.
  entry["log"] = bad_from_line ? "does not verify" : "verifies";
  entry["namespace"] = Json(held.ns);
  entry["not_bound_pins"] = counted.unbound_pins;
  entry["pins"] = counted.pins;
  entry["receipts"] = counted.receipts;
  entry["rows_sealed"] = head_n_end - head_n_start;

  // 8. The plan.
  if (plans == nullptr) {
    entry["plan"] = "none";
  } else {
    const usage::Limits& limits = plans->of(held.ns);
    entry["plan"] = plans->namespaces.contains(held.ns) ? "own" : "default";
    entry["pins_per_day"] = limits.pins_per_day;
    entry["bytes_per_day"] = limits.bytes_per_day;
    entry["credits_used"] = counted.pins;
    // Unused credits are summed day by day, so overuse on one day takes nothing from another. With
    // 3 pins a day, a day with 5 adds 0, a day with 1 adds 2 and a day without pins adds 3.
    std::int64_t left = 0;
    for (auto day = month.first; day <= month.last; day += std::chrono::days{1}) {
      const auto found = pins_on.find(day_text(day));
      const std::int64_t used = found == pins_on.end() ? 0 : found->second;
      left += std::max<std::int64_t>(0, limits.pins_per_day - used);
    }
    entry["credits_left"] = left;
  }

  Json out(std::move(entry));
  out["status"] = namespace_status(out, month);
  return out;
}

bool lifted_in_month(const Json& entry, const Month& month) {
  const Json* freeze = entry.find("freeze");
  const Json* after = entry.find("freeze_after");
  if (freeze == nullptr || !freeze->is_string() || freeze->as_string() != "lifted" || after == nullptr ||
      !after->is_string()) {
    return false;
  }
  const Json* before = entry.find("freeze_before");
  const std::string after_day = after->as_string().substr(0, 10);
  // Without a later row the frozen span is taken to run to the month's end. The span counts when
  // it overlaps the month: from 2026-09-28 to 2026-10-02 it touches both September and October.
  const std::string before_day =
      before != nullptr && before->is_string() ? before->as_string().substr(0, 10) : month.hi;
  return after_day <= month.hi && before_day >= month.lo;
}

// The tests run from worst to mildest and the first match decides. The entry must already hold
// log, freeze and pins, as these are read without a test for absence.
std::string namespace_status(const Json& entry, const Month& month) {
  bool fork_in_month = false;
  if (const Json* forks = entry.find("forks"); forks != nullptr && forks->is_array()) {
    for (const Json& fork : forks->as_array()) {
      const Json* at = fork.find("received_at");
      if (at == nullptr || !at->is_string()) continue;
      const std::string day = at->as_string().substr(0, 10);
      if (day >= month.lo && day <= month.hi) fork_in_month = true;
    }
  }
  if (text_of(entry, "log") == "does not verify" || text_of(entry, "freeze") == "frozen" || fork_in_month) {
    return "bad";
  }
  // This stands before the hiccup test on purpose of order: a month without pins can be full of
  // "no pin" hiccups, yet its status is unknown, not attention.
  if (int_of(entry, "pins") == 0) return "unknown";
  const Json* hiccups = entry.find("hiccups");
  if ((hiccups != nullptr && hiccups->is_array() && !hiccups->as_array().empty()) || lifted_in_month(entry, month)) {
    return "attention";
  }
  return "ok";
}

bool name_frozen(const std::map<std::string, std::string, std::less<>>& frozen, std::string_view name) {
  // The name "*" stands for all namespaces; build enters it when the frozen record cannot be read.
  return frozen.contains(name) || frozen.contains("*");
}

std::string overall(const JsonArray& entries) {
  if (entries.empty()) return "unknown";
  std::set<std::string> seen;
  for (const Json& entry : entries) seen.insert(text_of(entry, "status"));
  // The worst status present wins, so one "unknown" among many "ok" gives "unknown".
  for (const char* word : {"bad", "attention", "unknown"}) {
    if (seen.contains(word)) return word;
  }
  return "ok";
}

Json build(Backend& backend, std::string_view owner, const Month& month, std::string_view made_at,
           std::string_view witness_key_id, std::string_view witness_did, std::int64_t grace_hours,
           const usage::Plans* plans) {
  // The gate is held until the logs, forks and frozen record have all been read, and ended before
  // the slower work of judging them, which uses what was gathered in held.
  HoldPtr gate = backend.fold_gate(true, false);
  // The refused forks, whole or not at all.
  const std::vector<Json> all_forks = backend.forks();

  std::vector<NamespaceHeld> held;
  for (const std::string& ns : backend.namespaces()) {
    NamespaceHeld one;
    one.ns = ns;
    {
      // The log, state, freeze count and lift of a namespace are read under one lock, so that they
      // belong together.
      HoldPtr lock = backend.locked(ns);
      try {
        one.log_bytes = backend.log_bytes(ns);
      } catch (const log::Broken& e) {
        one.log_bytes.clear();
        one.problem = e.what();
      }
      std::optional<log::NamespaceState> state;
      bool state_read = false;
      // A backend that does not check the whole log itself has its stored state compared with the
      // log's last line here. The first problem found is the one kept.
      if (!backend.checks_whole_log()) {
        try {
          state = backend.state(ns, true);
          state_read = true;
        } catch (const log::Broken& e) {
          if (!one.problem) one.problem = e.what();
        }
        if (!one.problem && state_read && state) {
          if (auto disagreement = log::check_state(ns, &*state, last_line(one.log_bytes))) one.problem = disagreement;
        }
      }
      one.freezes = backend.freeze_count(ns);
      if (one.freezes > 0) one.lift = backend.lift_of(ns);

      // The owner: the signer of the first line, else the owner the stored state names.
      std::optional<std::string> ns_owner;
      // The stored state is the fallback, so a namespace whose log is empty or unreadable can
      // still be matched to its owner. If the state cannot be read either, no owner is known and
      // the namespace is left out.
      if (auto first = log::Row::read(first_line(one.log_bytes))) ns_owner = std::string(first->owner());
      if (!ns_owner) {
        if (!state_read) {
          try {
            state = backend.state(ns, true);
          } catch (const std::exception&) {
            state.reset();
          }
        }
        if (state && state->owner) ns_owner = log::owner_id(std::string_view(*state->owner));
      }
      if (lock) lock->end();
      if (!ns_owner || *ns_owner != owner) continue;
    }
    for (const Json& fork : all_forks) {
      if (const Json* name = fork.find("namespace"); name != nullptr && name->is_string() && name->as_string() == ns) {
        one.forks.push_back(fork);
      }
    }
    held.push_back(std::move(one));
  }
  std::map<std::string, std::string, std::less<>> frozen;
  try {
    frozen = backend.frozen();
  } catch (const std::exception& e) {
    // A record that cannot be read freezes every namespace.
    frozen["*"] = e.what();
  }
  if (gate) gate->end();

  JsonArray entries;
  for (NamespaceHeld& one : held) {
    one.frozen = name_frozen(frozen, one.ns);
    Json entry = namespace_entry(one, month, witness_did, grace_hours, plans);
    // A sound log whose first row came after the month is left out: for October, 31 days before
    // the first pin. A broken log without good rows stays in, because its days count as unknown.
    if (text_of(entry, "log") == "verifies" && int_of(entry, "days_before_first_pin") == month.days()) continue;
    entries.push_back(std::move(entry));
  }

  Json statement(JsonObject{});
  statement["grace_hours"] = grace_hours;
  statement["key_id"] = Json(witness_key_id);
  statement["kind"] = Json(KIND);
  statement["made_at"] = Json(made_at);
  statement["month"] = Json(month.text);
  // The status must be taken before the next line moves the entries away. The text is rendered
  // last, from the finished fields.
  statement["status"] = overall(entries);
  statement["namespaces"] = std::move(entries);
  statement["owner"] = Json(owner);
  statement["plan"] = plans == nullptr ? "none" : "plans file";
  statement["v"] = 1;
  JsonArray text;
  for (std::string& line : render(statement)) text.emplace_back(std::move(line));
  statement["text"] = std::move(text);
  return statement;
}

Json make(const PrivateKey& key, Backend& backend, std::string_view owner, std::string_view month,
          std::chrono::sys_seconds now, std::int64_t grace_hours, const usage::Plans* plans) {
  if (!is_lower_hex(owner, 64)) {
    throw MonthlyError("key_id", "the owner key_id must be exactly 64 lower case hex characters");
  }
  const Month read = parse_month(month);
  if (grace_hours < 1 || grace_hours > MAX_GRACE_HOURS) {
    throw MonthlyError("grace_hours", "must be a whole number of hours from 1 to " + std::to_string(MAX_GRACE_HOURS));
  }
  const std::string made_at = contract::format_time(now);
  // The month is open through its whole last day in UTC: 2026-10 is refused at 2026-10-31 23:59:59
  // and accepted from 2026-11-01 00:00:00.
  if (std::chrono::floor<std::chrono::days>(now) <= read.last) {
    throw MonthlyError("month", "the month has not ended by the witness clock, which reads " + made_at +
                                    "; a statement covers a whole month");
  }
  const Bytes public_key = public_bytes(key);
  const Json unsigned_statement =
      build(backend, owner, read, made_at, key_id(public_key), did_from_public(public_key), grace_hours, plans);
  return contract::sign(key, unsigned_statement);
}

// The name depends on month and owner alone, so a second statement for the same pair meets the
// first one's file and is refused in write.
std::string file_name(std::string_view month, std::string_view owner) {
  return "monthly-" + std::string(month) + "-" + std::string(owner) + ".json";
}

std::filesystem::path write(const std::filesystem::path& folder, const Json& statement,
                            const std::optional<std::filesystem::path>& data_folder) {
  if (folder.empty()) throw MonthlyError("out", "a folder to write the statement into is needed");
  // This test comes before the folder is made, so a refused path leaves no new folder in the
  // witness data.
  if (data_folder && platform::lies_inside(folder, *data_folder)) {
    throw MonthlyError("out", "must not be inside the witness data folder, which holds only the witness's own records");
  }
  try {
    platform::make_folder(folder);
  } catch (const std::system_error& e) {
    const std::string text = e.code().message();
    throw MonthlyError("out", "the folder cannot be made: " + (text.empty() ? "unknown error" : text));
  }
  const std::filesystem::path path = folder / file_name(text_of(statement, "month"), text_of(statement, "owner"));
  try {
    platform::append_line(path, contract::canonical(statement), true);
  } catch (const platform::FileExists&) {
    // An existing file gets its own message, apart from other write failures, since trying again
    // in the same folder would not help.
    throw MonthlyError("out", "a statement for this month and owner is already in this folder; it is never replaced");
  } catch (const std::system_error& e) {
    const std::string text = e.code().message();
    throw MonthlyError("out", "the file cannot be written: " + (text.empty() ? "unknown error" : text));
  }
  return path;
}

}  // namespace witness::monthly
