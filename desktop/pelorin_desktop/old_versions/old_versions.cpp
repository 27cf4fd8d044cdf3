/*
 * Holds the person's choice about keeping old versions, applies it when the store is trimmed and
 * describes it for display. The choice is read from a small jobs file, turned into a seal policy
 * and handed to the store's trim together with what must be kept. What the trim reports is saved
 * in a second jobs file, which the view reads back beside the choice. Damaged or missing files
 * fall back to defaults, so reading needs no earlier save.
 */
#include "desktop/pelorin_desktop/old_versions/old_versions.h"

#include <ctime>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::old_versions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view HEARTBEAT = "journal/HEARTBEAT.md";

// A jobs file as an object, read only as a plain file (never through a link); none otherwise.
std::optional<nlohmann::json> jobs_object(Engine& engine, std::string_view name) {
  std::string bytes;
  std::string why;
  // The reason in why is dropped: a missing file, a link, bad JSON and a value that is no object
  // all look the same to the callers, which then use their defaults.
  if (read_plain(engine, jobs::jobs_dir(engine) / std::string(name), STATE_FILE_MAX, bytes, why) != PlainRead::read)
    return std::nullopt;
  try {
    nlohmann::json value = strict_json(bytes);
    if (value.is_object()) return value;
  } catch (const Error&) {
  }
  return std::nullopt;
}

// The type test comes first because get would throw on a string or null. A float such as 1.0 is
// not accepted as 1.
bool is_exactly(const nlohmann::json& value, std::int64_t number) {
  return value.is_number_integer() && value.get<std::int64_t>() == number;
}

// "%Y-%m-%d %H:%M UTC".
std::string minute_text(TimePoint at) { return utc_seconds_text(at).substr(0, 16).replace(10, 1, " ") + " UTC"; }

}  // namespace

Choice read_local(Engine& engine) {
  const std::optional<nlohmann::json> kept = jobs_object(engine, CHOICE_FILE);
  // A missing key gives null, which fails the version test, so a file of another form is ignored
  // as a whole.
  if (!kept || !is_exactly(kept->value("v", nlohmann::json()), FILE_FORM)) return {};
  const nlohmann::json forever = kept->value("forever", nlohmann::json());
  if (!forever.is_boolean()) return {};
  return {forever.get<bool>(), std::string(FROM_HERE)};
}

// Gives no value for any engine, so read_choice goes on to the local file.
std::optional<bool> account_choice(Engine&) { return std::nullopt; }

// Takes nothing on, so save_choice reports the choice as not offered.
bool offer_to_account(Engine&, bool) { return false; }

Choice read_choice(Engine* engine) {
  if (!engine) return {};
  if (const std::optional<bool> account = account_choice(*engine)) return {*account, std::string(FROM_ACCOUNT)};
  return read_local(*engine);
}

// Writes the same version number that read_local demands; changing one without the other would
// make saved choices unreadable.
std::string choice_bytes(bool forever) {
  return dump_json(nlohmann::json{{"forever", forever}, {"v", FILE_FORM}}, SORTED_LINE) + "\n";
}

Saved save_choice(Engine& engine, const nlohmann::json& forever) {
  if (!forever.is_boolean()) refuse("keep old versions forever is on or off, not " + forever.dump());
  // The local file is written first and a failure there reaches the caller. Once it is saved, a
  // failed offer to the account is swallowed, since the choice already holds on this computer.
  jobs::write_jobs_file(engine, CHOICE_FILE, choice_bytes(forever.get<bool>()), jobs::JobsFileKind::choice);
  bool offered = false;
  try {
    offered = offer_to_account(engine, forever.get<bool>());
  } catch (...) {
    caught_expected();
  }
  return {forever.get<bool>(), offered};
}

// Off is passed as no value rather than as false.
seal::Policy policy_of(const Choice& choice) {
  return seal::policy(choice.forever ? std::optional<nlohmann::json>(true) : std::nullopt);
}

// The whole path must match. A row without a path compares unequal and so is not left out.
bool not_kept(const LedgerRow& row) { return row.path() == HEARTBEAT; }

std::map<std::int64_t, std::vector<std::string>> kept_marks(Engine&) { return {}; }

bool was_pinned(Engine& engine) {
  try {
    const std::string name = pins::pin_namespace(engine);
    return pins::sealed_high(engine, name) > 0 || pins::sealed_head(engine, name).has_value();
  } catch (...) {
    // A failure counts as pinned, so records that cannot be read are never taken as proof that
    // nothing was pinned.
    caught_expected();
    return true;
  }
}

Trimmed trim_now(Engine& engine, const std::optional<TimePoint>& at) {
  const seal::Policy policy = policy_of(read_choice(&engine));
  std::error_code ec;
  // Without a ledger there is nothing to trim, and the store is not opened. The link itself is
  // looked at, not its target, and a failed look other than "not found" goes on to the store.
  if (fs::symlink_status(store_folder(engine) / seal::LEDGER_FILE, ec).type() == fs::file_type::not_found) return {};
  std::unique_ptr<seal::Store> store = fresh_store(engine);
  // Without a time from the caller the store's own clock is used, and the notice below carries the
  // same moment.
  const TimePoint now = at ? *at : TimePoint(store->now());

  seal::TrimArgs args;
  args.now = std::chrono::time_point_cast<std::chrono::microseconds>(now);
  args.pins = engine.root() / pins::PINS_DIR;
  args.receipts = engine.root() / pins::RECEIPTS_DIR;
  args.marks = kept_marks(engine);
  LedgerRows rows;
  try {
    // If this fails, rows stays empty and the trim still runs, with no row left out.
    rows = sealed_rows(engine);
  } catch (...) {
    caught_expected();
  }
  // A row that cannot be looked at is kept: leaving out fewer rows only keeps more.
  args.leave_out = [rows](std::int64_t index) {
    // The range is tested before the cast, since a negative index would turn into a huge one. With
    // 5 rows, index 5 gives false. The lambda holds its own copy of the rows handle.
    return rows && index >= 0 && index < static_cast<std::int64_t>(rows->size()) &&
           not_kept((*rows)[static_cast<std::size_t>(index)]);
  };
  args.pinned = was_pinned(engine);
  const seal::TrimResult trimmed = store->trim(policy, args);

  std::string text = trimmed.notice.value_or("");
  if (!trimmed.lines.empty()) {
    // A notice "A" with lines "b" and "c" becomes "A", then "Where it looked: b", then "c.", each
    // on its own line.
    std::string looked;
    for (const std::string& line : trimmed.lines) looked += (looked.empty() ? "" : "\n") + line;
    text += (text.empty() ? "" : "\n") + ("Where it looked: " + looked + ".");
  }
  // A trim with nothing to report writes nothing, so the notice from an earlier trim stays on
  // show.
  if (!text.empty()) jobs::write_jobs_file(engine, NOTICE_FILE, notice_bytes(now, text), jobs::JobsFileKind::choice);
  return {trimmed.done, trimmed.notice, trimmed.lines};
}

bool trim_due(const std::optional<TimePoint>& last_began, TimePoint now) {
  // A last start later than now means the clock was set back; without that test no trim would be
  // due until the clock caught up. A gap of exactly the interval counts as due.
  return !last_began || *last_began > now || now - *last_began >= std::chrono::seconds(TRIM_EVERY_SECONDS);
}

std::string notice_bytes(TimePoint at, const std::string& notice) {
  return dump_json(nlohmann::json{{"at", minute_text(at)}, {"notice", notice}, {"v", 1}}, SORTED_LINE) + "\n";
}

std::optional<Notice> read_notice(Engine* engine) {
  if (!engine) return std::nullopt;
  const std::optional<nlohmann::json> kept = jobs_object(*engine, NOTICE_FILE);
  if (!kept || !is_exactly(kept->value("v", nlohmann::json()), 1)) return std::nullopt;
  const nlohmann::json notice = kept->value("notice", nlohmann::json());
  // The text is required but the time is not: a notice whose time is missing or no string is still
  // shown, without it.
  if (!notice.is_string()) return std::nullopt;
  const nlohmann::json at = kept->value("at", nlohmann::json());
  return Notice{at.is_string() ? std::optional<std::string>(at.get<std::string>()) : std::nullopt,
                notice.get<std::string>()};
}

nlohmann::json view(Engine& engine) {
  // Choice and notice are each read once, so all lines of the card agree. The notice keys are
  // always present and hold null when there is nothing to show.
  const Choice choice = read_choice(&engine);
  const std::optional<Notice> notice = read_notice(&engine);
  nlohmann::json card = {
      {"title", "Old versions"},
      {"toggle", "Keep old versions forever"},
      {"forever", choice.forever},
      {"from", choice.from},
      {"default_line",
       "Off, the default: each file keeps at most its newest 3 old versions, and none older than 60 days, about 2 "
       "months, whichever comes first. Older ones expire: their saved bytes are trimmed, and their rows stay in the "
       "record."},
      {"forever_line", seal::FOREVER_LINE},
      {"kept_line",
       "Kept and never trimmed on their own, whether this is on or off: for each pin and each witness receipt, every "
       "file's version as it was when that pin or receipt was made, except the app's own heartbeat journal "
       "(journal/HEARTBEAT.md), whose old versions expire like any file's."},
      {"disk_line", choice.forever ? std::string(seal::FOREVER_LINE)
                                   : std::string("Disk space with this off: at most 3 saved old copies of each file, "
                                                 "plus what pins and receipts keep, which grows by at most one copy "
                                                 "of each changed file per pin. The heartbeat journal is never kept "
                                                 "by a pin, so it holds at most 3.")},
      {"local_line", "Old versions are kept on this computer only. They are not part of your backups."},
      {"account_line",
       "Account sign in is not available in this build, so your account does not carry this choice yet: it is kept "
       "on this computer only."},
      {"notice", notice ? nlohmann::json(notice->notice) : nlohmann::json()},
      {"notice_at", notice && notice->at ? nlohmann::json(*notice->at) : nlohmann::json()},
  };
  return card;
}

}  // namespace desktop::old_versions
