#pragma once
// What a proof bundle may carry of the kept receipts: only receipts that check out under the
// witness key the person entered, for the record's own name, with the pins they speak for and
// the witness's signed statement when it is that witness's; otherwise none, and why.
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"

namespace desktop::pins {

using ForBundle = outputs::KeptReceipts;

inline constexpr std::string_view NAME_UNREAD =
    "your record's name could not be read, so the receipts kept cannot be matched to it";
inline constexpr std::string_view NO_WITNESS_SET_UP = "no witness is set up to check them against";
inline constexpr std::string_view NOT_CHECKED_RECEIPTS = "the receipts could not be checked";

// Never fails.
ForBundle for_bundle(Engine& engine, const Clock& clock, const BuiltInWitness& ours = built_in_witness());

}  // namespace desktop::pins
