#pragma once
// The standing of the outside pins: from the pin settings, the kept receipts, the sealed count
// and head and the sealed ledger, when the record was last pinned, whether a kept receipt or
// count says the record is not what was pinned (red), whether something could not be checked
// (amber), whether this computer's clock was far off at the last pin, and whether the record as
// it stands is already covered by a receipt. It reads only, and never fails.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::pins {

// Minutes the clock may be off at a pin before it is said.
inline constexpr std::int64_t CLOCK_LIMIT = 10;

// The starts of the reds about the witness's receipts; the pin's time stands between the two
// halves of the disagreement's.
inline constexpr std::string_view RECEIPTS_TAKEN_OUT = "the receipts in receipts/ ";
inline constexpr std::string_view COUNT_UNBELIEVABLE = "the count of receipts kept cannot be believed: ";
inline constexpr std::string_view PIN_DISAGREES_START = "the pin the witness took at ";
inline constexpr std::string_view PIN_DISAGREES_END = " does not match your record";

// The advice after every red about the count or the order of receipts.
inline constexpr std::string_view AGAIN =
    "If the witness was reset or replaced, move the old receipts out of the engine folder, save the Witness card "
    "again in Settings, and pin again; otherwise a receipt there was not the witness's";

struct Standing {
  // When the witness took the newest good pin (its receipt's received_at).
  std::optional<TimePoint> pinned;
  // Red: a kept receipt or count says the record is not what was pinned.
  std::string disagrees;
  // Whole minutes this computer's clock was off at the newest pin, when more than CLOCK_LIMIT.
  std::int64_t clock_off = 0;
  // Amber: something could not be checked.
  std::string problem;
  // The newest good receipt's file name and head when its head is the record's head now.
  std::string covers_now;
  std::optional<nlohmann::json> covers_head;
  // "REWRITTEN" or "KEY_CHANGED" when the red comes from reading the witness's record back, the
  // head that read back was for, and "send" when the witness refused the pin itself.
  std::string read_back;
  std::optional<nlohmann::json> read_back_head;
  std::string read_back_from;

  bool empty() const {
    return !pinned && disagrees.empty() && clock_off == 0 && problem.empty() && covers_now.empty() && read_back.empty();
  }
};

// The built-in witness the read back belongs to, and the zone the time words are written in.
struct StandingOptions {
  BuiltInWitness ours = built_in_witness();
  ZoneOffset zone = local_zone();
};

Standing standing(Engine& engine, const Clock& clock, const StandingOptions& options = {});

}  // namespace desktop::pins
