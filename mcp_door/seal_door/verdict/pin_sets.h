#pragma once
// The store compared with the pins of one folder: only files with pin names are read as pins,
// so a stray file in a pins folder (the head file a program writes beside each pin, say) is
// never read as a pin and never turns a green store red.
#include <filesystem>
#include <optional>
#include <vector>

#include "mcp_door/seal_door/core/problems.h"
#include "seal/public/pin_comparison.h"
#include "seal/public/seal.h"

namespace door {

struct PinSet {
  // Whether the folder held any pin to compare: a set with none is no set.
  bool any = false;
  std::vector<seal::PinFileRead> pins;  // unreadable first, then oldest first
  DoorProblems problems;
};

// The comparison of the store with the folder's pins, at now, with a greatest age when given.
// A comparison that cannot run is one problem with no code, "the store could not be compared
// with the pins in <folder>: <why>", which blocks; the lock not had in time is passed on.
PinSet compare_with(seal::Store& store, const std::filesystem::path& folder, seal::Moment now,
                    std::optional<double> greatest_age);

// The newest readable pin of the set that names at least one row, or none.
const seal::PinFileRead* newest_naming_rows(const PinSet& set);

}  // namespace door
