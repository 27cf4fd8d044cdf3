/*
 * Decides which backed-up versions a rollback may use. check reads one manifest, lays the version
 * out in a temporary folder, opens that as an engine and asks in turn whether its record and notes
 * hold together, whether the live record names the backup, and whether it agrees with the witness
 * pin. The first question that fails fills the verdict's problem, and the later ones are not
 * asked. versions runs check over the manifests and marks the last good one. Both take the backup
 * folder from rollback_folder.
 */
#include "desktop/pelorin_desktop/rollback/version_check.h"

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/restore/restore_to.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::rollback {
namespace fs = std::filesystem;

namespace {

using backup::message_of;

// The first reason the staged version's own record is not whole, or empty text.
std::string chain_problem(Engine& staged, const nlohmann::json& recorded_head) {
  // The rows are read only to see whether reading throws; what they hold is judged by the steps
  // after.
  try {
    sealed_rows(staged);
  } catch (...) {
    const std::exception& e = caught_expected();
    return "its sealed record cannot be read: " + message_of(e);
  }
  try {
    if (const std::optional<std::string> problem = store_problem(staged))
      return "its chain does not verify: " + *problem;
  } catch (...) {
    const std::exception& e = caught_expected();
    return "its sealed record cannot be read: " + message_of(e);
  }
  try {
    const std::optional<seal::Head> head = read_head(staged);
    // lay_out saves this head from the store it wrote, so the test compares the rebuilt store with
    // what the backup recorded. A missing root or size turns into null, which equals neither a
    // text nor a number, and is refused.
    if (!head || !recorded_head.is_object() ||
        nlohmann::json(head->root()) != recorded_head.value("root", nlohmann::json()) ||
        nlohmann::json(head->size()) != recorded_head.value("size", nlohmann::json()))
      return "its sealed record does not have the head the backup recorded";
    const Changes changes = changed_files(staged);
    if (!changes.changed.empty()) return changes.changed.front().path + " does not match its sealed copy";
    if (!changes.refused.empty()) return changes.refused.front().path + " " + changes.refused.front().reason;
    const std::vector<std::string> gone = removed_files(staged);
    if (!gone.empty()) return gone.front() + " is sealed but missing";
  } catch (...) {
    const std::exception& e = caught_expected();
    return "it cannot be checked: " + message_of(e);
  }
  return "";
}

// Tests the shape alone: a whole-number n and a text chain. contains comes before each [] because
// the const form must not be asked for a key that is absent.
bool is_head(const nlohmann::json& pin) {
  return pin.is_object() && pin.contains("n") && pin["n"].is_number_integer() && pin.contains("chain") &&
         pin["chain"].is_string();
}

}  // namespace

fs::path rollback_folder(Engine& engine) {
  backup::Settings settings;
  try {
    settings = backup::read_settings(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw RollbackError("the backup settings cannot be read: " + message_of(e));
  }
  if (!settings.chosen) throw RollbackError(std::string(backup::NOT_PICKED));
  return settings.folder;
}

// Gives a head alone (compare with it), neither head nor reason (not pinned), or a reason alone
// (refuse). The version's own folder tells which witness key it names and whether it was pinned;
// the key and the receipts come from the live engine.
std::pair<std::optional<nlohmann::json>, std::string> witness_pin(Engine& engine, const fs::path& staged_root) {
  try {
    Engine staged(staged_root);
    std::optional<pins::Settings> settings;
    try {
      settings = pins::read_settings(staged);
    } catch (...) {
      const std::exception& e = caught_expected();
      return {std::nullopt, "the version's own witness settings cannot be read: " + message_of(e)};
    }
    std::string name;
    bool pinned = false;
    try {
      name = pins::pin_namespace(staged);
      // Either sign is enough: a sealed count above 0 or a sealed head. A version with such a sign
      // does not pass as unpinned further down.
      pinned = pins::sealed_high(staged, name) > 0 || pins::sealed_head(staged, name).has_value();
    } catch (...) {
      const std::exception& e = caught_expected();
      return {std::nullopt, "the version's own record of its pins cannot be read: " + message_of(e)};
    }
    if (!settings) {
      if (pinned)
        return {std::nullopt,
                "the version kept a record of pins but no witness settings, so its pin cannot be confirmed"};
      return {std::nullopt, ""};
    }
    pins::WitnessKey key;
    try {
      key = pins::witness_key(engine.root() / "receipts");
    } catch (...) {
      const std::exception& e = caught_expected();
      // A key that cannot be read is no obstacle for a version with no sign of a pin and no
      // receipts under its name. With either, the pin stays unconfirmed.
      if (!pinned && pins::receipts_for(engine, name).empty()) return {std::nullopt, ""};
      return {std::nullopt, "the pin cannot be confirmed: " + message_of(e)};
    }
    if (key.key_id != settings->witness_key_id)
      return {std::nullopt,
              "the pin cannot be confirmed: the witness key kept with the receipts is not the one the version names"};
    const pins::CheckedReceipts receipts = pins::checked_receipts(engine, key.public_key, key.key_id, name);
    if (receipts.good.empty()) {
      if (pinned)
        return {std::nullopt,
                "the pin cannot be confirmed: the version says it was pinned, and no receipt the witness signed is "
                "kept"};
      return {std::nullopt, ""};
    }
    // good holds at least one receipt here, and the head in the last one is the pin to compare
    // with.
    const nlohmann::json& last = receipts.good.back().receipt;
    if (!last.contains("head")) return {std::nullopt, "the pin cannot be confirmed: the last receipt names no head"};
    return {last["head"], ""};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {std::nullopt, "the pin cannot be confirmed: " + message_of(e)};
  }
}

// A version that cannot be read or does not check out comes back as a verdict with its problem,
// not as an exception, so versions can go on to the next. A backup folder that is not chosen still
// throws.
Verdict check(Engine& engine, std::string_view name, const Pin& pin) {
  const fs::path folder = rollback_folder(engine);
  const backup::Store store(folder);
  Verdict verdict;
  verdict.id = std::string(name);
  const std::string shown(name);
  backup::Manifest manifest;
  try {
    manifest = store.read_manifest(name);
  } catch (...) {
    const std::exception& e = caught_expected();
    verdict.problem = "version " + shown + " cannot be read: " + message_of(e);
    return verdict;
  }
  const nlohmann::json& data = manifest.data;
  verdict.sha256 = manifest.digest;
  verdict.point = data["point"].get<std::uint64_t>();
  if (data.contains("made") && data["made"].is_string()) verdict.made = data["made"].get<std::string>();
  if (data.contains("head")) verdict.head = data["head"];
  // The id, digest, point and head are filled in before this, so a version refused here can still
  // be listed with them.
  if (!backup::restorable(data)) {
    verdict.problem =
        "version " + shown + " was made before backups kept the sealed record, so it cannot be rolled back to";
    return verdict;
  }
  // Staged in a folder of this account's alone, removed on every way out.
  const seal::TemporaryFolder temporary("pelorin-rollback-");
  const fs::path staged_root = temporary.path() / "engine";
  try {
    // Asked before lay_out writes, because the paths come from the manifest and each must stay
    // inside the staged folder.
    if (const std::optional<std::string> outside = restore::outside_path(data)) throw backup::BackupError(*outside);
    restore::lay_out(staged_root, backup::rebuild(store, name, "store"), backup::rebuild(store, name, "files"));
  } catch (...) {
    const std::exception& e = caught_expected();
    verdict.problem = "the copy of version " + shown + " does not check out: " + message_of(e);
    return verdict;
  }
  std::string problem;
  LedgerRows staged_rows;
  {
    Engine staged(staged_root);
    problem = chain_problem(staged, verdict.head);
    if (problem.empty()) staged_rows = sealed_rows(staged);
  }
  if (problem.empty()) {
    try {
      // Up to here the version has been compared only with what its own backup says; the live
      // record is the first thing outside the backup folder to vouch for it.
      if (!backup::chained(engine).contains(manifest.digest))
        problem = "no backup row in the live record names it, so it is not trusted";
    } catch (...) {
      const std::exception& e = caught_expected();
      problem = "the live record cannot be read to vouch for it: " + message_of(e);
    }
  }
  if (problem.empty()) {
    std::optional<nlohmann::json> head;
    std::string reason;
    if (!pin) {
      std::tie(head, reason) = witness_pin(engine, staged_root);
    } else if (is_head(*pin)) {
      head = *pin;
    } else {
      reason = "the pin given is not a head with n and chain";
    }
    if (reason.empty() && head) {
      const std::string older = pins::older_than_witnessed(staged_rows ? *staged_rows : std::vector<LedgerRow>{}, head);
      if (!older.empty()) reason = "it does not agree with the witness pin: " + older;
    }
    // No head and no reason reads "not pinned" and does not count against the version. "disagrees"
    // also covers a pin that could not be confirmed, since a reason is set then too.
    verdict.pin = !head && reason.empty() ? "not pinned" : reason.empty() ? "agrees" : "disagrees";
    problem = reason;
  }
  verdict.problem = problem;
  verdict.good = problem.empty();
  return verdict;
}

std::vector<Verdict> versions(Engine& engine, const Pin& pin) {
  const backup::Store store(rollback_folder(engine));
  const std::vector<std::string> names = store.manifest_names();
  std::vector<Verdict> list;
  bool found_good = false;
  // Walked from the back, so the first good one met is the last good one. For names a, b, c with c
  // refused and a and b good, the list reads c refused, b the last good one, a good.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    Verdict verdict = check(engine, *it, pin);
    if (verdict.good && !found_good) {
      found_good = true;
      verdict.last_good = true;
      verdict.verdict = "good, the last good one";
    } else {
      verdict.verdict = verdict.good ? "good" : "refused: " + verdict.problem;
    }
    list.push_back(std::move(verdict));
  }
  return list;
}

}  // namespace desktop::rollback
