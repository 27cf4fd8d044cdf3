#include "seal/public/pin_comparison.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "seal/evidence/pin_checks.h"
#include "seal/evidence/pins_folder.h"
#include "seal/platform/file_io.h"
#include "seal/public/front_door.h"
#include "seal/store/row_reader.h"
#include "seal/verify/fold_checks.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

// The part of a folder's read whose names the caller counts as pins.
PinsRead only_pins(PinsRead read, const std::function<bool(std::string_view)>& is_pin) {
  PinsRead kept;
  for (PinEntry& entry : read.entries)
    if (is_pin(entry.name)) kept.entries.push_back(std::move(entry));
  for (std::string& name : read.files)
    if (is_pin(name)) kept.files.push_back(std::move(name));
  for (auto& [name, why] : read.reasons)
    if (is_pin(name)) kept.reasons.emplace(name, std::move(why));
  return kept;
}

}  // namespace

PinsCompared compare_pins(Store& store, const std::filesystem::path& folder,
                          const std::function<bool(std::string_view)>& is_pin, Moment now,
                          std::optional<double> max_age) {
  if (folder.empty()) throw Refused("the pins folder to compare with is an empty path; name the folder");
  if (max_age && !(*max_age >= 0)) throw Refused("max_age must be a number of seconds, 0 or more");
  return guarded([&] {
    PinsCompared out;
    std::error_code listed;
    const std::vector<std::string> names = folder_entry_names(folder, listed);
    if (listed || std::none_of(names.begin(), names.end(), [&](const std::string& name) { return is_pin(name); }))
      return out;
    PinsRead pins = only_pins(read_pins_hashed(folder), is_pin);
    for (const PinEntry& entry : pins.entries) {
      PinFileRead file{.name = entry.name, .pin = std::nullopt};
      if (entry.record) file.pin = PinFileRead::Pin{.at = entry.record->at, .n = entry.record->n};
      out.pins.push_back(std::move(file));
    }
    if (out.pins.empty()) return out;
    StoreCore& core = store.core();
    const PinCheckOptions options{.now = now, .max_age = max_age, .pins = std::move(pins)};
    std::error_code looked;
    if (!std::filesystem::is_directory(core.root, looked)) {
      // A store folder that is gone has no rows: every pin that saw one disagrees with it.
      Tree empty;
      Days none;
      PartsView view(
          0, [](std::int64_t i) -> LedgerLine { throw std::out_of_range("there is no row " + std::to_string(i)); },
          empty, none);
      out.problems = pin_problems(view, {}, folder, options);
      return out;
    }
    // The rows and the folds are read under one hold, so a writer cannot come between them.
    StoreCore::Hold hold = core.locked();
    CheckedLedger checked = checked_ledger_any(core);
    const std::vector<FoldLine> folds = read_folds(core.folds);
    RowReader reader(core.ledger(), checked.cache);
    PartsView view(
        checked.result.size, [&reader](std::int64_t i) { return reader(i); }, checked.cache->tree, checked.result.days);
    out.problems = pin_problems(view, folds, folder, options);
    return out;
  });
}

}  // namespace seal
