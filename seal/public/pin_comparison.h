#pragma once
// The store compared with the pins of one folder, where the caller decides which of the
// folder's files are pins: a folder may hold other JSON files beside its pins (the head file
// a program writes beside each pin, say), which the library's own read of a pins folder would
// take for unreadable pins.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "seal/public/seal.h"

namespace seal {

// What one comparison read and found.
struct PinsCompared {
  // The pins compared, as the library reads them (unreadable ones first, then oldest first by
  // when they were made, then by rows seen, then by name); empty when the folder cannot be
  // listed or holds no name the caller counts as a pin, and nothing was compared.
  std::vector<PinFileRead> pins;
  // Every problem the comparison found, in the library's order: each unreadable pin, then at
  // most one PIN_DISAGREES, PINS_OUT_OF_ORDER, PIN_MISDATED and (with max_age) PINS_STALE.
  Problems problems;
};

// Reads the files of folder whose names is_pin passes (send files folded in beside their
// pins) and compares the store's ledger rows and day folds, read together under the store's
// lock, with them: at now, and with max_age (seconds) also whether the newest pin is older or
// dated after now. Writes nothing. Fails as the store does: a refusal, a failure of the
// system, or the lock not had in time.
PinsCompared compare_pins(Store& store, const std::filesystem::path& folder,
                          const std::function<bool(std::string_view name)>& is_pin, Moment now,
                          std::optional<double> max_age = std::nullopt);

}  // namespace seal
