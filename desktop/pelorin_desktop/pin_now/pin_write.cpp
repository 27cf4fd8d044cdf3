/*
 * Writes a pin of the sealed store into the pins folder, with a file beside it that holds only the
 * head, and seals the record's name first when it is new or has changed. write_pin makes the
 * folders, checks the store, settles the name and then pins; each stage relies on the one before.
 * Waits for the store's lock go through one wrapper, so a busy store and any other failure inside
 * those stages reach the caller as a PinError of the pin step.
 */
#include "desktop/pelorin_desktop/pin_now/pin_write.h"

#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/whole_file.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins {
namespace {

[[noreturn]] void not_written(const std::string& why) { throw PinError(STEP_PIN, std::string(NOT_WRITTEN) + why); }

void make_folder(const std::filesystem::path& folder) {
  // A folder that is already there is no failure; an error counts only when no directory stands at
  // the path afterwards.
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  if (ec && !std::filesystem::is_directory(folder)) not_written(folder.filename().string() + ": " + ec.message());
}

// The name a pin file of the folder names, read as a whole small file; none for anything else.
std::optional<std::string> pin_file_name(const std::filesystem::path& path) {
  // A file that cannot be parsed or names no namespace gives none, which never equals a name, so
  // one odd file does not stop the search in kept_under.
  try {
    const std::optional<std::string> bytes = pin_file_bytes(path, path.filename().string());
    if (!bytes) return std::nullopt;
    const nlohmann::json pin = strict_json(*bytes);
    const auto ns = pin.is_object() ? pin.find("namespace") : pin.end();
    if (pin.is_object() && ns != pin.end() && ns->is_string()) return ns->get<std::string>();
  } catch (const Error&) {
  }
  return std::nullopt;
}

// The sentence of a store lock not had in time, said as the step's own refusal.
[[noreturn]] void lock_not_had(const StoreBusy& busy, double wait) {
  // The wait reported by the lock itself is preferred; the setting is used when it reports none.
  const double seconds = busy.seconds() ? *busy.seconds() : wait;
  not_written(busy.who() + " held the sealed store's lock for more than " + shortest_seconds(seconds) +
              " seconds; press Pin now again in a moment");
}

// The store's lock, had within the wait or not: a wait that runs out is the step's refusal with
// the lock's own sentence, never an error no caller of the pin reads.
template <typename F>
auto under_store_lock_wait(Engine& engine, F&& f) {
  try {
    return f();
  } catch (const StoreBusy& busy) {
    lock_not_had(busy, engine.settings().lock_wait);
  } catch (const seal::LockTimeout& timeout) {
    lock_not_had(StoreBusy::held(timeout, std::nullopt), engine.settings().lock_wait);
  }
}

}  // namespace

std::string head_file_name(const std::filesystem::path& pin_file) {
  std::string name = pin_file.filename().string();
  // pin-7.json becomes pin-7.head.json; a name without the .json ending is kept whole and only
  // added to.
  constexpr std::string_view json = ".json";
  if (name.size() >= json.size() && name.compare(name.size() - json.size(), json.size(), json) == 0)
    name.resize(name.size() - json.size());
  return name + ".head.json";
}

bool kept_under(Engine& engine, const std::string& name) {
  // Receipts are asked first, as one is enough; the pin files are opened only when there are none.
  if (!receipts_for(engine, name).empty()) return true;
  const std::filesystem::path pins = engine.root() / PINS_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(pins, ec)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(pins, ec)) {
    const std::string file = entry.path().filename().string();
    // Head files also end in .json, so they are ruled out by name before anything is opened.
    if (file.rfind("pin-", 0) != 0 || file.size() < 5 || file.ends_with(".head.json") || !file.ends_with(".json"))
      continue;
    if (pin_file_name(entry.path()) == name) return true;
  }
  return false;
}

PinWrite write_pin(Engine& engine) {
  const std::filesystem::path pins = engine.root() / PINS_DIR;
  const std::filesystem::path receipts = engine.root() / RECEIPTS_DIR;
  make_folder(pins);
  make_folder(receipts);

  const std::optional<std::string> problem = under_store_lock_wait(engine, [&] {
    try {
      return store_problem(engine);
    } catch (const StoreBusy&) {
      // Passed on ahead of the general catch, so the wrapper can say who held the lock and for how
      // long.
      throw;
    } catch (const Error& e) {
      not_written(e.what());
    }
  });
  if (problem) throw PinError(STEP_PIN, std::string(NOT_CHECKING_OUT) + *problem);

  const std::optional<std::string> sealed = sealed_namespace(engine);
  const std::string name = pin_namespace(engine);
  if (const std::string why = namespace_problem(name); !why.empty())
    throw PinError(STEP_PIN, "nothing was pinned: " + why);

  try {
    return under_store_lock_wait(engine, [&] {
      // An empty optional differs from any name, so a first pin seals its name here too; a later
      // pin under the same name skips the block.
      if (sealed != name) {
        // Moving the name is refused once pins or receipts exist under the old one, as they would
        // no longer belong to the record's name.
        if (sealed && kept_under(engine, *sealed))
          throw PinError(STEP_PIN, "your record's name was sealed as " + *sealed +
                                       ", and pins are kept under it, so it is not moved");
        // The rows that seal the name and the saved head that covers them go in one hold of the
        // store's lock, so the app's own check never reads them as added from outside.
        WriteScope writing(engine);
        seal::Store& store = writing.store();
        const std::optional<seal::Head> saved = read_head(engine);
        const seal::Head before = store.head(writing.hold());
        // The store must still be what the saved head covers: a saved size of 12 passes against 12
        // rows with the same root and is refused against 13. With no saved head, only an empty
        // store passes.
        if (saved ? !(saved->size() == before.size() && saved->root() == before.root()) : before.size() != 0)
          not_written("the record changed since it was checked; press Pin now again");
        // Uses the hold already taken by the write scope; the flag says whether an earlier name is
        // being replaced.
        store.seal_namespace_held(writing.hold(), name, sealed.has_value(), pins, receipts);
        save_head(engine, store.head(writing.hold()));
      }
      // Opened after the write scope has ended, so the pin is made from a store that includes the
      // name just sealed.
      std::unique_ptr<seal::Store> store = fresh_store(engine);
      store->set_lock_timeout(engine.settings().lock_wait);
      const seal::PinWritten written = store->pin(pins, name);
      const std::filesystem::path head_file = written.path.parent_path() / head_file_name(written.path);
      // Written from the head in the pin's own record, so the file handed to the client and the
      // pin cannot differ.
      seal::write_whole_file(head_file, head_file_bytes(written.record.at("head")));
      return PinWrite{head_file, written.record, name};
    });
  } catch (const PinError&) {
    // Refusals already worded for this step go on unchanged; the catch below would put the
    // NOT_WRITTEN sentence in front of them again.
    throw;
  } catch (...) {
    const std::exception& e = caught_expected();
    not_written(e.what());
  }
}

}  // namespace desktop::pins
