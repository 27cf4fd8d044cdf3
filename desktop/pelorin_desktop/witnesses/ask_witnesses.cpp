/*
 * Takes one check from the picked list to the finished report: the list is read, the store checked
 * and its head taken, the client settings looked at, and then the client is run once per witness,
 * in list order. Each run becomes one answer, and the answers are read together into the report's
 * status. What stops the whole check is thrown as a refusal, while a client run that fails with a
 * PinError becomes that witness's own answer and the rest are still asked. One head serves the
 * whole check, so every answer is about the same state of the record.
 */
#include "desktop/pelorin_desktop/witnesses/ask_witnesses.h"

#include <memory>
#include <system_error>
#include <variant>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "seal/platform/temporary_folder.h"
#include "seal/platform/whole_file.h"
#include "seal/public/pin_evidence.h"

namespace desktop::witnesses {
namespace {

using json = nlohmann::json;

// The contract head of the ledger as it stands now; the caller holds the store's lock.
json head_now(Engine& engine) {
  // No rows object and an empty one both give n = 0 with an empty line; with three rows the line
  // taken is that of index 2.
  const LedgerRows rows = sealed_rows(engine);
  const std::size_t n = rows ? rows->size() : 0;
  return seal::pin_evidence::head_after(static_cast<std::int64_t>(n),
                                        n == 0 ? std::string_view() : (*rows)[n - 1].line());
}

[[noreturn]] void cannot_check(const std::string& reason) { refuse("the record could not be checked: " + reason); }

// The store's check against its saved head, and the head read under the store's lock right
// after it: red when the record does not check out, a refusal when it cannot be checked at all.
std::variant<Status, json> checked_head(Engine& engine) {
  std::optional<json> head;
  StoreChecked checked;
  try {
    checked = check_store_once(engine, [&] { head = head_now(engine); });
    // The head taken in the callback counts only when read_held is set too; otherwise it is read
    // again. Past this block a missing problem means head has a value, which the dereference at
    // the end relies on.
    if (!checked.problem && !(checked.read_held && head)) {
      // The full check gave the answer: the head is read under a hold of the lock of its own.
      std::unique_ptr<seal::Store> store = fresh_store(engine);
      store->set_lock_timeout(engine.settings().lock_wait);
      try {
        const seal::Store::Hold hold = store->locked_if_present();
        head = head_now(engine);
      } catch (const seal::LockTimeout& e) {
        // Thrown as StoreBusy so that the handler just below words both kinds of waiting the same
        // way.
        throw StoreBusy::held(e, engine.settings().lock_wait);
      }
    }
  } catch (const StoreBusy& busy) {
    std::string reason = "the sealed store is busy: " + busy.who() + " held its lock";
    if (busy.seconds()) reason += " for more than " + shortest_seconds(*busy.seconds()) + " seconds";
    cannot_check(reason);
  } catch (...) {
    cannot_check(caught_expected().what());
  }
  if (checked.problem)
    return Status::red("Your record does not check out, so no witness was asked: " + *checked.problem);
  return *head;
}

// The witness client settings the person sealed; refused when there are none to act on.
pins::Settings client_settings(Engine& engine) {
  // No settings, settings that use a service and an empty client all end in the same sentence,
  // since each leaves no program to run here. The trust check comes before those fields are acted
  // on.
  const std::optional<pins::Settings> settings = pins::read_settings(engine);
  if (!settings) refuse(std::string(NO_CLIENT));
  if (const std::optional<std::string> why = pins::settings_trusted(engine))
    refuse("the witness settings cannot be used: " + *why);
  if (settings->uses_service() || settings->client.empty()) refuse(std::string(NO_CLIENT));
  return *settings;
}

Answer ask_one(Engine& engine, const pins::Settings& settings, const Listed& witness,
               const std::filesystem::path& head_file, const json& head, const std::string& name,
               const std::filesystem::path& list_file, const AskOptions& options) {
  pins::ClientRun run;
  try {
    run = pins::run_client(
        settings.client,
        pins::check_across_arguments(head_file, name, witness.url, list_file, engine.root() / pins::RECEIPTS_DIR),
        options.seconds, options.search);
  } catch (const pins::PinError& e) {
    // Only a PinError is kept to this witness; another exception leaves the caller's loop and ends
    // the check without a report.
    return could_not_ask(witness, e.what());
  }
  return answer_of(witness, run, head, name);
}

}  // namespace

Report ask_every_witness(Engine& engine, const std::filesystem::path& list_file, const AskOptions& options) {
  const std::vector<Listed> listed = read_list(list_file);
  std::variant<Status, json> record = checked_head(engine);
  if (Status* red = std::get_if<Status>(&record)) return {*red, std::nullopt, {}};
  const pins::Settings settings = client_settings(engine);
  const json& head = std::get<json>(record);
  const std::optional<std::string> name = pins::sealed_namespace(engine);
  // The settings were read before this, so a missing client is refused even for an empty record.
  // An empty record is reported ahead of a missing name, because there would be nothing to pin
  // yet.
  if (head.at("n") == 0) return {Status::amber(std::string(NOTHING_SEALED)), head, {}};
  if (!name) return {Status::amber(std::string(NOTHING_PINNED)), head, {}};
  if (const std::string problem = pins::namespace_problem(*name); !problem.empty()) refuse(problem);

  std::error_code ec;
  // Made absolute so that the path handed to the client does not depend on a working folder.
  const std::filesystem::path list_path = std::filesystem::absolute(list_file, ec);
  if (ec) refuse("the list of witnesses " + list_file.string() + " cannot be read: " + ec.message());
  std::vector<Answer> answers;
  {
    // The folder must outlive every client run, as the head file they are given lies in it; the
    // block ends once the last answer is in.
    const seal::TemporaryFolder folder(TEMPORARY_PREFIX);
    const std::filesystem::path head_file = folder.path() / "head.json";
    seal::write_whole_file(head_file, pins::head_file_bytes(head));
    for (const Listed& witness : listed)
      answers.push_back(ask_one(engine, settings, witness, head_file, head, *name, list_path, options));
  }
  // Braced initializers run left to right, so the answers are read together before they are moved
  // into the report.
  return {read_together(answers, head.at("n").get<std::int64_t>()), head, std::move(answers)};
}

}  // namespace desktop::witnesses
