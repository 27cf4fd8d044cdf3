// The wake look: every covered live file against its sealed copy, and the records against the
// last wake point, in one verdict. It never raises: what cannot be read is red.
#include <algorithm>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/kit/wake_point.h"

namespace fs = std::filesystem;

namespace desktop::kit {

// The pointers lead into this Look's own memory list, so they hold only while the Look lives and
// that list is not changed or moved.
std::vector<const LiveItem*> Look::unapproved() const {
  std::vector<const LiveItem*> out;
  for (const LiveItem& item : memory) {
    if (item.state != "same") out.push_back(&item);
  }
  return out;
}

// Anything other than GREEN or AMBER gives 2, an unset verdict included, so an unfinished look
// cannot pass as a good one.
int exit_of(const std::string& verdict) { return verdict == "GREEN" ? 0 : verdict == "AMBER" ? 1 : 2; }

namespace {

// Compares one live file with its sealed copy and names the state: same, changed, new, removed,
// gone or unreadable. None means there is nothing to report, as when neither the file nor a copy
// exists.
std::optional<LiveItem> live_state(const std::string& path, const fs::path& live, const fs::path& store,
                                   bool transient) {
  const std::optional<std::string> copy = copy_bytes(store, path);
  std::string bytes;
  // An empty live path stands for a note with no live file to read and is handled as missing.
  const ReadOutcome read = live.empty() ? ReadOutcome{.missing = true} : read_plain(live, bytes);
  if (read.missing) {
    if (!copy) return std::nullopt;
    // A transient file is expected to disappear, so its absence is "gone", for which look_into
    // gives no reason, while "removed" on a rules file turns the verdict red.
    return LiveItem{.path = path, .state = transient ? "gone" : "removed", .sealed = copy};
  }
  if (read.problem) return LiveItem{.path = path, .state = "unreadable", .sealed = copy, .why = read.problem};
  if (!seal::is_strict_utf8(bytes)) {
    // Without a sealed copy a file that is not UTF-8 was never covered and is passed over; with
    // one, covered text has become something else and must be shown.
    if (!copy) return std::nullopt;
    return LiveItem{.path = path, .state = "unreadable", .sealed = copy, .why = "is not UTF-8 text"};
  }
  if (!copy) return LiveItem{.path = path, .state = "new", .live = std::move(bytes)};
  // Braced initializers run in order, so state is worked out from bytes before live moves them
  // away. Keep state ahead of live.
  return LiveItem{.path = path, .state = bytes == *copy ? "same" : "changed", .live = std::move(bytes), .sealed = copy};
}

// Files a reason in the full list, which decides the verdict, and also in the rules and record
// lists when flagged. A line may belong to both.
struct Adder {
  Look& look;
  void add(const std::string& line, bool rules, bool record) {
    look.reasons.push_back(line);
    if (rules) look.rules_reasons.push_back(line);
    if (record) look.record_reasons.push_back(line);
  }
};

// The listed types carry messages fit to show as they are; others get a prefix marking them as
// unexpected.
std::string failure_words(const std::exception& e) {
  if (dynamic_cast<const seal::Error*>(&e) || dynamic_cast<const Error*>(&e) ||
      dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e)) {
    return e.what();
  }
  return std::string("std::exception: ") + e.what();
}

void verify_into(const fs::path& store, const std::string& record, bool rules, Adder& adder,
                 const KitSettings& settings) {
  seal::Store handle = store_at(store, settings);
  const seal::Problems problems = handle.verify({.against_pins = false});
  // At most three problems are named per record: with ten, the first three become reasons, which
  // is enough for a red verdict without flooding the output.
  for (std::size_t i = 0; i < problems.size() && i < 3; ++i) {
    adder.add("the " + record + " record does not verify: " + problems[i].line(), rules, true);
  }
}

std::size_t index_of(const nlohmann::json& point, const std::string& key) {
  const auto it = point.find(key);
  // A missing, non-integer or negative count reads as 0, so a damaged wake point makes all rows
  // count as new since then, not none.
  if (it == point.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return 0;
  return static_cast<std::size_t>(it->get<std::int64_t>());
}

// Fills the look in stages: settings, rules, memory, then the records against the wake point. The
// last three each catch their own failures, so an unreadable rules record still lets memory be
// checked. Only unreadable settings end the work early, since the covered files cannot be known
// without them.
void look_into(Look& out, const fs::path& folder, const KitSettings& settings) {
  Adder adder{out};
  KitConfig config;
  try {
    config = read_config(folder);
  } catch (const KitError& e) {
    adder.add(std::string("cannot check: ") + e.what(), true, true);
    return;
  }
  out.settings_read = true;
  out.adapter = config.adapter;
  out.ns = config.ns;
  const fs::path memory_store = store_dir(folder, MEMORY_STORE);
  const fs::path rules_store = store_dir(folder, RULES_STORE);

  // These stay empty when their stage fails before reading the rows, which tells the last stage to
  // read that ledger itself.
  std::optional<std::vector<seal::Row>> memory_read, rules_read;
  const PointRead point = read_point(folder);
  if (point.problem) adder.add(*point.problem, false, true);
  out.last = point.point;
  out.last_at = point.at;

  try {
    verify_into(rules_store, "rules", true, adder, settings);
    const std::optional<std::string> sealed_settings = copy_bytes(rules_store, std::string(KIT_NOTE));
    std::string live_settings;
    const ReadOutcome read = read_plain(kit_dir(folder) / KIT_FILE, live_settings);
    // The settings decide which rules files are checked, so an edit there could drop a file from
    // the check unnoticed. They are therefore compared with their own sealed copy, and a missing
    // copy counts as a difference.
    if (read.missing || read.problem || !sealed_settings || *sealed_settings != live_settings) {
      adder.add(".pelorin/kit.json, the kit's own list of rules files, differs from its sealed copy", true, false);
    }
    rules_read = store_rows(rules_store).value_or(std::vector<seal::Row>{});
    const std::vector<seal::Row>& rules_rows = *rules_read;
    std::vector<std::string> transient_notes;
    for (const RulesEntry& e : config.rules) {
      if (e.transient) transient_notes.push_back(e.note);
    }
    for (const auto& [note, live] : rule_paths(folder, config, &rules_rows)) {
      const bool transient = std::find(transient_notes.begin(), transient_notes.end(), note) != transient_notes.end();
      if (auto item = live_state(note, live, rules_store, transient)) out.rules.push_back(std::move(*item));
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    adder.add("cannot check: the rules record could not be read: " + failure_words(e), true, true);
    // A list cut short by the failure would look like a full result, so it is emptied; the reason
    // just added keeps the verdict red.
    out.rules.clear();
  }
  // The states "same" and "gone" add no reason. The others do, because a change to standing
  // instructions is red, not amber.
  for (const LiveItem& item : out.rules) {
    const std::string path = shown(item.path);
    if (item.state == "changed") {
      adder.add(path + " differs from its sealed copy (sha256 now " + short_digest(*item.live) + ", sealed " +
                    short_digest(*item.sealed) + "): your standing instructions were changed outside the door",
                true, false);
    } else if (item.state == "new") {
      adder.add(path +
                    " is new standing instructions, not sealed: a file by a standing name appeared after adoption, "
                    "and a person approves it with pelorin rules approve FOLDER --reason TEXT",
                true, false);
    } else if (item.state == "removed") {
      adder.add(path + " is missing: your standing instructions file is gone", true, false);
    } else if (item.state == "unreadable") {
      adder.add(path + " " + *item.why, true, false);
    }
  }

  try {
    verify_into(memory_store, "memory", false, adder, settings);
    memory_read = store_rows(memory_store).value_or(std::vector<seal::Row>{});
    // Changed memory files add no reason here. They are only listed, and look turns them into
    // AMBER through unapproved.
    for (const auto& [rel, live] : memory_paths(folder, config, *memory_read)) {
      if (auto item = live_state(rel, live, memory_store, false)) out.memory.push_back(std::move(*item));
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    adder.add("cannot check: the memory record could not be read: " + failure_words(e), false, true);
    out.memory.clear();
  }

  try {
    // Each ledger is read once: its rows as the checks above read them, or again when they
    // could not.
    out.memory_rows =
        memory_read ? std::move(*memory_read) : store_rows(memory_store).value_or(std::vector<seal::Row>{});
    out.rules_rows = rules_read ? std::move(*rules_read) : store_rows(rules_store).value_or(std::vector<seal::Row>{});
    out.memory_head = head_of(out.memory_rows);
    out.rules_head = head_of(out.rules_rows);
    // Without an earlier wake point, as before the first wake, there is nothing to compare the
    // records with, so since stays empty.
    if (out.last) {
      const std::vector<seal::Row> wake_rows =
          store_rows(store_dir(folder, WAKE_STORE)).value_or(std::vector<seal::Row>{});
      for (const std::string& p : wake_rows_problems(wake_rows, out.memory_rows, out.rules_rows)) {
        adder.add(p, false, true);
      }
      if (auto why = moved_since("memory", out.memory_rows, out.last)) adder.add(*why, false, true);
      if (auto why = moved_since("rules", out.rules_rows, out.last)) adder.add(*why, true, true);
      // The count stored in the point is the index of the first later row: with 5 stored and 8
      // rows now, rows 5, 6 and 7 are gathered. A count beyond the end gathers none, and only note
      // rows are kept.
      for (std::size_t i = index_of(*out.last, "memory_rows"); i < out.memory_rows.size(); ++i) {
        if (seal::is_note_row(out.memory_rows[i])) out.since.emplace_back("memory", out.memory_rows[i]);
      }
      for (std::size_t i = index_of(*out.last, "rules_rows"); i < out.rules_rows.size(); ++i) {
        if (seal::is_note_row(out.rules_rows[i])) out.since.emplace_back("rules", out.rules_rows[i]);
      }
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    // Both heads are reset together, so a head worked out before the failure is not shown beside
    // an unreadable one.
    out.memory_head = {{"n", 0}, {"chain", "unreadable"}};
    out.rules_head = out.memory_head;
    adder.add("cannot check: a record could not be read: " + failure_words(e), false, true);
  }
}

}  // namespace

// Runs look_into and turns its result into one verdict. The heads start as unreadable because
// look_into may return before it sets them.
Look look(const fs::path& folder, const KitSettings& settings, const Clock& clock) {
  Look out;
  out.folder = folder;
  out.at = clock.now();
  out.memory_head = {{"n", 0}, {"chain", "unreadable"}};
  out.rules_head = out.memory_head;
  try {
    look_into(out, folder, settings);
  } catch (...) {
    const std::exception& e = caught_expected();
    // Starts again from an empty Look so that no half-filled lists survive. The line goes into all
    // three reason lists, as the failure may concern either record.
    Look empty;
    empty.folder = folder;
    empty.at = out.at;
    empty.memory_head = out.memory_head;
    empty.rules_head = out.rules_head;
    const std::string line = "cannot check: " + failure_words(e);
    empty.reasons = {line};
    empty.rules_reasons = {line};
    empty.record_reasons = {line};
    out = std::move(empty);
  }
  // Order matters: reasons win over changed memory, so one rules reason with four changed memory
  // files is RED, and AMBER needs an empty reason list.
  if (!out.reasons.empty()) {
    out.verdict = "RED";
  } else if (!out.unapproved().empty()) {
    out.verdict = "AMBER";
  } else {
    out.verdict = "GREEN";
  }
  return out;
}

}  // namespace desktop::kit
