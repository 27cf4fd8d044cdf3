/*
 * Decides whether a pin may go out without a person asking, and words the lines that tell how many
 * are left. decide asks in a fixed order: the switch, the receipts, the week, the rows of the
 * record and last the month's allowance; the first that says no gives the line. taken and new_rows
 * throw when they cannot answer, and decide turns that into a decision not to pin that a person
 * should look at. The month's count is made afresh from the kept receipts at each call, with no
 * counter stored here.
 */
#include "desktop/pelorin_desktop/auto_pin/allowance.h"

#include <algorithm>
#include <chrono>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::auto_pin {
namespace {

constexpr std::string_view HEARTBEAT_JOURNAL = "journal/HEARTBEAT.md";

std::string left_line(std::int64_t left) {
  return "Pins left this month: " + std::to_string(left) + " of " + std::to_string(ALLOWANCE) + ".";
}

// Rows Pin now seals after every pin, and the heartbeat journal: never a reason to pin.
bool reason_to_pin(const LedgerRow& row) {
  const std::optional<std::string_view> path = row.path();
  // A row without a path cannot be told to be one of the program's own files, so it counts as a
  // reason.
  if (!path) return true;
  const std::string heartbeat = engine_note_path(HEARTBEAT_JOURNAL);
  if (*path == heartbeat) return false;
  // Both must hold: the row was sealed by Pin now and its path is one of these three files. The
  // same path sealed by anyone else still counts as a reason.
  if (row.by() == std::optional<std::string_view>(BY_PIN))
    for (const std::string_view own : {pins::HIGH_FILE, pins::KEPT_HEAD_FILE, pins::VERIFIED_FILE})
      if (*path == engine_note_path(own)) return false;
  return true;
}

}  // namespace

std::string not_due(std::string_view age) {
  return "The last pin the witness took was " + std::string(age) +
         " ago, and the automatic pin is weekly: nothing was pinned.";
}
std::string none_left() {
  return "This month's " + std::to_string(ALLOWANCE) +
         " free pins are used, so nothing was pinned on its own. Pin now still asks the witness; a pack buys more.";
}
std::string cannot_count(std::string_view why) {
  return "The pins the witness took could not be counted (" + std::string(why) + "), so nothing was pinned on its own.";
}
std::string cannot_read(std::string_view why) {
  return "The record could not be read (" + std::string(why) + "), so nothing was pinned on its own.";
}

bool switch_on(Engine& engine, const pins::SwitchBuild& build) {
  try {
    const std::optional<pins::Settings> settings = pins::read_settings(engine, build.system);
    return pins::is_ours(settings, build.ours) && !pins::sending_refused(build, settings) &&
           !pins::settings_trusted(engine);
  } catch (...) {
    caught_expected();
    return false;
  }
}

std::vector<TimePoint> taken(Engine& engine) {
  const std::optional<std::string> name = pins::sealed_namespace(engine);
  // With no sealed name or no receipts there is nothing to count. Answering before the settings
  // and the key are read keeps their absence from being a failure for a record that was never
  // pinned.
  if (!name || pins::receipts_for(engine, *name).empty()) return {};
  std::optional<pins::Settings> settings;
  pins::WitnessKey key;
  try {
    settings = pins::read_settings(engine);
    key = pins::witness_key(engine.root() / pins::RECEIPTS_DIR);
  } catch (const Error& e) {
    refuse(e.what());
  }
  // The receipts are checked below with the kept key, so it has to be the one the settings name.
  if (!settings || key.key_id != settings->witness_key_id)
    refuse("the witness key the client keeps is not the one in the witness settings");
  const pins::CheckedReceipts checked = pins::checked_receipts(engine, key.public_key, key.key_id, *name);
  // One bad receipt stops the whole count. Leaving it out would make the used number too low and
  // could let through more pins than the month allows.
  if (!checked.bad.empty()) refuse("a kept receipt does not check out: " + checked.bad.front());
  std::vector<TimePoint> times;
  for (const pins::GoodReceipt& good : checked.good) {
    const std::string at = good.receipt.value("received_at", "");
    // Whole seconds are tried first, then microseconds. A receipt that fits neither cannot be put
    // in a month, so it refuses the count.
    std::optional<TimePoint> when = parse_utc_seconds(at);
    if (!when) when = parse_utc_micro(at);
    if (!when) refuse("a kept receipt holds no time the witness took it");
    times.push_back(*when);
  }
  // decide takes the last element as the newest pin, so this order must stay.
  std::sort(times.begin(), times.end());
  return times;
}

bool same_month(TimePoint a, TimePoint b) {
  const auto month_of = [](TimePoint t) {
    // Year and month are compared together, so March of one year is not March of the next. The day
    // is cut in UTC, whatever the computer's own time zone.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(t)};
    return std::pair(static_cast<int>(day.year()), static_cast<unsigned>(day.month()));
  };
  return month_of(a) == month_of(b);
}

std::int64_t used_this_month(Engine& engine, TimePoint now) {
  const std::vector<TimePoint> times = taken(engine);
  return std::count_if(times.begin(), times.end(), [&](TimePoint t) { return same_month(t, now); });
}

std::int64_t left_this_month(Engine& engine, TimePoint now) {
  // More than the allowance may have been taken: 12 of 10 gives 0 left, not -2.
  return std::max<std::int64_t>(0, ALLOWANCE - used_this_month(engine, now));
}

std::vector<std::string> left_lines(Engine& engine, TimePoint now, bool pack) {
  std::int64_t used = 0;
  try {
    // This throws when the receipts cannot be counted; the card then shows the reason in place of
    // a number.
    used = used_this_month(engine, now);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"Pins left this month: not counted (" + std::string(e.what()) + ")."};
  }
  if (pack) return {"Pins this month: " + std::to_string(used) + ". A pack key is in use, so pins draw on your pack."};
  return {left_line(std::max<std::int64_t>(0, ALLOWANCE - used)), std::string(LEFT_NOTE)};
}

std::vector<std::string> card_lines(Engine& engine, bool scheduler_built) {
  // Where the system has no scheduler, neither turning the switch again nor setup can add the
  // weekly pin: promising it would send the person round in a circle.
  if (!scheduler_built) return {std::string(CARD_AFTER)};
  const std::vector<std::string> jobs = jobs::recorded_jobs(engine);
  const bool weekly = std::find(jobs.begin(), jobs.end(), "pin") != jobs.end();
  return {std::string(CARD_AFTER), std::string(weekly ? CARD_WEEKLY : CARD_NO_WEEKLY)};
}

std::pair<std::int64_t, std::int64_t> new_rows(Engine& engine) {
  const LedgerRows rows = sealed_rows(engine);
  const std::vector<LedgerRow> none;
  // Refers to the rows without copying them, so rows and none must both outlive it.
  const std::vector<LedgerRow>& all = rows ? *rows : none;
  const std::optional<std::string> name = pins::sealed_namespace(engine);
  std::optional<nlohmann::json> head;
  if (name) head = pins::sealed_head(engine, *name);
  // Has to come before the count: the head's row number marks a place in this record only while
  // the record still grows from that head.
  if (const std::string why = pins::older_than_witnessed(all, head); !why.empty()) refuse(why);
  std::size_t from = 0;
  // The head's n is the number of rows it covers, and so the index of the first new one: with n 40
  // and 43 rows, rows 40, 41 and 42 are looked at. Without a head the count starts at 0.
  if (head) from = static_cast<std::size_t>(std::max<std::int64_t>(0, head->at("n").get<std::int64_t>()));
  std::int64_t reasons = 0;
  for (std::size_t i = from; i < all.size(); ++i)
    if (reason_to_pin(all[i])) ++reasons;
  return {static_cast<std::int64_t>(all.size()), reasons};
}

Decision decide(Engine& engine, TimePoint now, bool weekly, bool pack, const pins::SwitchBuild& build) {
  if (!switch_on(engine, build)) return {false, std::string(OFF), false};
  std::vector<TimePoint> times;
  try {
    // Read even when a pack is in use, so receipts that cannot be counted stop the pin in that
    // case too.
    times = taken(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {false, cannot_count(e.what()), true};
  }
  // With no earlier pin there is no week to wait out, and a call that is not the weekly one skips
  // this check.
  if (weekly && !times.empty()) {
    const double age = std::chrono::duration<double>(now - times.back()).count();
    if (age < 0) return {false, std::string(AHEAD), true};
    // A pin six days old is not due; one exactly 604800 seconds old is.
    if (age < WEEK) {
      std::string words = jobs::age_text(age);
      // not_due adds " ago" itself, so the four characters are cut here to keep it from being said
      // twice.
      if (words.ends_with(" ago")) words.resize(words.size() - 4);
      return {false, not_due(words), false};
    }
  }
  std::pair<std::int64_t, std::int64_t> rows;
  try {
    rows = new_rows(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {false, cannot_read(e.what()), true};
  }
  if (rows.first == 0) return {false, std::string(NOTHING_SEALED), false};
  if (rows.second == 0) return {false, std::string(QUIET), false};
  // Counts in the times already read instead of reading the receipts again. Nine taken this month
  // lets a tenth through, ten stops it; a pack skips the limit.
  if (!pack && std::count_if(times.begin(), times.end(), [&](TimePoint t) { return same_month(t, now); }) >= ALLOWANCE)
    return {false, none_left(), false};
  return {true, "", false};
}

}  // namespace desktop::auto_pin
