/*
 * Works out the standing of the outside pins from what is on disk and in the sealed ledger.
 * standing wraps standing_read so that an exception becomes a problem text; standing_read settles
 * the cases that need no receipt contents and hands the rest to judged. The order of checks is the
 * order of importance: the first finding returns, and reds from the receipts are looked for before
 * ambers about single bad files. A pin time is given only after those checks, and for the built-in
 * witness only when its read back agrees.
 */
#include "desktop/pelorin_desktop/pin_state/standing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/plain_file.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;
namespace evidence = seal::pin_evidence;

// A store time in whole seconds or with its microseconds; none for anything else.
std::optional<TimePoint> store_time(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (std::optional<TimePoint> at = parse_utc_seconds(text)) return at;
  return parse_utc_micro(text);
}

// The top is the highest number among the receipt files, 0 when there are none. With top 0 and
// count 5 the receipts "are gone"; with top 3 and count 5 they "go only to number 3".
std::string taken_out(std::int64_t top, std::int64_t count) {
  return std::string(RECEIPTS_TAKEN_OUT) +
         (top == 0 ? std::string("are gone") : "go only to number " + std::to_string(top)) +
         ", but the app sealed that it kept number " + std::to_string(count) +
         ": receipts were taken out, or the witness started its log again. If you did not reset or replace the "
         "witness, someone took receipts out of the engine folder. " +
         std::string(AGAIN);
}

// Throws unless head.n is there as an integer, so it is for receipts that read_receipt has
// accepted.
std::int64_t head_n(const nlohmann::json& receipt) { return receipt["head"]["n"].get<std::int64_t>(); }

// The contract head of the record's first n rows; none when n is beyond the rows or no head
// can be made.
std::optional<nlohmann::json> head_of_first(const std::vector<LedgerRow>& rows, std::int64_t n) {
  if (n < 0 || n > static_cast<std::int64_t>(rows.size())) return std::nullopt;
  try {
    // The head is made from the count and the last line covered: n = 3 passes rows[2], and n = 0
    // passes an empty line because there is no row before it.
    return evidence::head_after(n, n == 0 ? std::string_view() : rows[static_cast<std::size_t>(n - 1)].line());
  } catch (const seal::Error&) {
    return std::nullopt;
  }
}

// The rows the record holds without what a pin sealed for itself after it: the count, the kept
// head and the read back, written by "pin", taken off from the end.
std::int64_t rows_before_pin_rows(const std::vector<LedgerRow>& rows) {
  std::int64_t n = static_cast<std::int64_t>(rows.size());
  while (n > 0) {
    const LedgerRow& row = rows[static_cast<std::size_t>(n - 1)];
    const std::optional<std::string_view> path = row.path();
    // Stops at the first row from the end that is anything else, so a pin's rows deeper in the
    // record still count. With 10 rows whose last three are the count, the kept head and the read
    // back, the answer is 7.
    if (row.by() != BY_PIN || !path || (*path != HIGH_FILE && *path != KEPT_HEAD_FILE && *path != VERIFIED_FILE)) break;
    --n;
  }
  return n;
}

// When this computer made the newest pin of the head: the latest "at" among the pin files of
// the pins folder whose head is that head.
std::optional<TimePoint> pinned_here(const fs::path& pins, const nlohmann::json& head) {
  std::optional<TimePoint> latest;
  std::error_code ec;
  // A folder that is missing or cannot be listed sets ec and ends the loop, which leaves the
  // answer at none or at the latest time found so far.
  for (fs::directory_iterator entry(pins, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    // Nine is the length of "pin-" plus ".json". The length test has to come first, since size() -
    // 5 would wrap round on a shorter name.
    if (name.size() < 9 || name.rfind("pin-", 0) != 0 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    try {
      const nlohmann::json pin =
          evidence::parse(seal::read_plain_file(entry->path(), evidence::OBJECT_LIMIT + 1), "pin");
      if (!pin.is_object() || pin.value("head", nlohmann::json()) != head) continue;
      const std::optional<TimePoint> at = store_time(pin.value("at", nlohmann::json()));
      if (at && (!latest || *at > *latest)) latest = at;
    } catch (...) {
      // One unreadable pin file is passed over so that it does not hide the time in the others.
      caught_expected();
    }
  }
  return latest;
}

std::int64_t minutes_off(const std::optional<TimePoint>& here, const std::optional<TimePoint>& witness) {
  // With either time unknown there is nothing to compare, and 0 reads as no clock trouble.
  if (!here || !witness) return 0;
  const double seconds = std::fabs(std::chrono::duration<double>(*here - *witness).count());
  // Exactly 600 seconds is still within the limit. 601 seconds gives 10, 630 is 10.5 and gives 10,
  // and 690 is 11.5 and gives 12.
  if (seconds <= static_cast<double>(CLOCK_LIMIT * 60)) return 0;
  // Rounded to the nearest whole minute, a half to the even one.
  return static_cast<std::int64_t>(std::nearbyint(seconds / 60.0));
}

Standing judged(Engine& engine, const Clock& clock, const StandingOptions& options, const Settings& settings,
                const std::string& name, const std::vector<ReceiptFile>& files, const std::vector<LedgerRow>& rows,
                std::int64_t count, const std::string& untrusted);
Standing standing_read(Engine& engine, const Clock& clock, const StandingOptions& options);

}  // namespace

Standing standing(Engine& engine, const Clock& clock, const StandingOptions& options) {
  try {
    return standing_read(engine, clock, options);
  } catch (...) {
    const std::exception& e = caught_expected();
    // A fresh Standing, so nothing half worked out before the exception is shown beside the
    // problem.
    Standing failed;
    failed.problem = "the receipts could not be checked: " + std::string(e.what());
    return failed;
  }
}

namespace {

Standing standing_read(Engine& engine, const Clock& clock, const StandingOptions& options) {
  Standing out;
  std::optional<Settings> settings;
  try {
    settings = read_settings(engine);
  } catch (const Error& e) {
    out.problem = e.what();
    return out;
  }
  // Without settings, or without a sealed name below, there is no pin to speak of and the standing
  // stays empty, with neither red nor amber.
  if (!settings) return out;
  const std::optional<std::string> sealed_name = sealed_namespace(engine);
  if (!sealed_name) return out;
  const std::string& name = *sealed_name;

  const std::vector<ReceiptFile> files = receipts_for(engine, name);
  LedgerRows held;
  try {
    held = sealed_rows(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    out.problem = "the receipts could not be checked: " + std::string(e.what());
    return out;
  }
  // Gives the reference below something to point at when the ledger yields no rows; it has to live
  // as long as rows is used, which includes the call to judged.
  const std::vector<LedgerRow> no_rows;
  const std::vector<LedgerRow>& rows = held ? *held : no_rows;
  // Kept for later instead of returned at once, because judged may find a red that says more
  // exactly what is wrong.
  std::string untrusted;
  if (const std::optional<std::string> why = high_trusted(engine, rows))
    untrusted = std::string(COUNT_UNBELIEVABLE) + *why + ". " + std::string(AGAIN);

  std::int64_t count = 0;
  try {
    count = read_high(engine, name);
  } catch (const Error& e) {
    // A count already known to be unbelievable is red and outranks the amber of not being able to
    // read it.
    if (untrusted.empty())
      out.problem = e.what();
    else
      out.disagrees = untrusted;
    return out;
  }

  if (files.empty()) {
    if (!untrusted.empty()) {
      // With no files the doubt about the count comes first, since the comparison in the next
      // branch rests on that count.
      out.disagrees = untrusted;
    } else if (count > 0) {
      // The app sealed that it kept at least one receipt, so an empty folder is itself the
      // finding.
      out.disagrees = taken_out(0, count);
    } else if (is_ours(settings, options.ours) &&
               verified_said(engine, name, std::nullopt) ==
                   std::pair<std::string, std::string>(std::string(KEY_CHANGED), std::string(FROM_SEND))) {
      out.disagrees = verify_line_of(KEY_CHANGED);
      out.read_back = KEY_CHANGED;
      out.read_back_from = FROM_SEND;
    }
    return out;
  }

  return judged(engine, clock, options, *settings, name, files, rows, count, untrusted);
}

Standing judged(Engine& engine, const Clock& clock, const StandingOptions& options, const Settings& settings,
                const std::string& name, const std::vector<ReceiptFile>& files, const std::vector<LedgerRow>& rows,
                std::int64_t count, const std::string& untrusted) {
  Standing out;
  WitnessKey key;
  try {
    key = witness_key(engine.root() / RECEIPTS_DIR);
  } catch (const PinError& e) {
    out.problem = e.what();
    return out;
  }
  // Ties the key in the receipts folder to the id the person entered; without it, whatever key lay
  // in that file would decide which receipts are good.
  if (key.key_id != settings.witness_key_id) {
    out.problem = "the witness key the client keeps is not the one you entered in the witness settings";
    return out;
  }

  const CheckedReceipts checked = checked_receipts(engine, key.public_key, key.key_id, name);
  // The good receipts are in the witness's order, so comparing neighbours is enough. Equal numbers
  // pass, as when the same record is pinned twice; number 4 for 20 rows followed by number 5 for
  // 18 rows is red.
  for (std::size_t i = 1; i < checked.good.size(); ++i) {
    const GoodReceipt& earlier = checked.good[i - 1];
    const GoodReceipt& later = checked.good[i];
    if (head_n(later.receipt) < head_n(earlier.receipt)) {
      out.disagrees = "the witness's receipts go backwards: " + later.path.filename().string() +
                      " carries a later number than " + earlier.path.filename().string() +
                      " but is for an older record. " + std::string(AGAIN);
      return out;
    }
  }
  // Taken over every file, the bad ones included, so that a damaged newest receipt is reported as
  // bad and not as taken out.
  std::int64_t top = 0;
  for (const ReceiptFile& file : files) top = std::max(top, file.name.witness_seq);
  if (top < count) {
    out.disagrees = taken_out(top, count);
    return out;
  }
  for (const GoodReceipt& good : checked.good) {
    const std::int64_t n = head_n(good.receipt);
    const std::optional<nlohmann::json> expected = head_of_first(rows, n);
    // No expected head is a disagreement too: a receipt for 20 rows against a record that now
    // holds 15 means pinned rows are gone. The first mismatch in the witness's order is the one
    // named.
    if (!expected || !evidence::same_head(*expected, good.receipt["head"])) {
      const nlohmann::json& received = good.receipt["received_at"];
      const std::optional<TimePoint> at = store_time(received);
      out.disagrees = std::string(PIN_DISAGREES_START) +
                      (at ? when_text(*at, clock.now(), options.zone) : received.get<std::string>()) +
                      std::string(PIN_DISAGREES_END) + ": row " + std::to_string(n) +
                      " of the record is not what was pinned";
      return out;
    }
  }
  // The reds that the receipts themselves prove have had their turn, so the doubt about the count
  // is reported now.
  if (!untrusted.empty()) {
    out.disagrees = untrusted;
    return out;
  }
  // Amber waits until here so that one bad file cannot hide a red found in the good ones.
  if (!checked.bad.empty()) {
    out.problem = checked.bad.front();
    if (checked.bad.size() > 1) out.problem += " (and " + std::to_string(checked.bad.size() - 1) + " more)";
    return out;
  }

  // There is at least one good receipt here: files was not empty, each file became good or bad,
  // and any bad one has returned above.
  const nlohmann::json& newest = checked.good.back().receipt;
  const nlohmann::json& newest_head = newest["head"];
  const std::optional<TimePoint> received = store_time(newest["received_at"]);
  out.clock_off = minutes_off(pinned_here(engine.root() / PINS_DIR, newest_head), received);
  // What a pin seals after itself is left out, or the record would look uncovered straight after
  // each pin. A receipt for 7 rows still covers a record of 10 whose last three are such rows.
  const std::optional<nlohmann::json> now_head = head_of_first(rows, rows_before_pin_rows(rows));
  if (now_head && *now_head == newest_head) {
    out.covers_now = checked.good.back().path.filename().string();
    out.covers_head = newest_head;
  }
  // Held back for now, because a red from the read back below outranks it.
  std::string kept = head_kept_problem(engine, rows, true);
  if (kept.empty()) kept = kept_head_ahead(engine, rows, name);

  // The sealed read back concerns the built-in witness; with any other witness it is not consulted
  // and the receipts alone decide.
  if (is_ours(std::optional<Settings>(settings), options.ours)) {
    const auto [verdict, from] = verified_said(engine, name, newest_head);
    if (verdict == REWRITTEN || verdict == KEY_CHANGED) {
      out.disagrees = verify_line_of(verdict);
      out.read_back = verdict;
      out.read_back_head = newest_head;
      out.read_back_from = from;
      return out;
    }
    // Pending, unlisted or unchecked: pinned stays empty, so the pin is not given as witnessed. A
    // problem with the kept head takes the place of the verdict's line.
    if (verdict != AGREES) {
      out.problem = kept.empty() ? std::string(verify_line_of(verdict)) : kept;
      return out;
    }
  }
  out.pinned = received;
  // The pin time and an amber about the kept head can stand together.
  out.problem = kept;
  return out;
}

}  // namespace

}  // namespace desktop::pins
