#pragma once
// The store's verdict: one word (or "BROKEN at ledger row N") that says whether the store,
// checked by the seal library and compared with the pins kept outside it, can be relied on.
// Only a pin kept outside the store folder counts as an outside copy: whatever can rewrite the
// ledger can rewrite anything inside the store folder. Pins copied out of the store, and pins
// still inside it, are compared, so one that disagrees is seen, but they never vouch for it.
// Taking a verdict writes nothing.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp_door/seal_door/core/problems.h"
#include "mcp_door/seal_door/frame/door.h"
#include "seal/public/seal.h"

namespace door {

// The pin cadence (7 days), and the greatest age of the newest outside pin for OK: two
// cadences, said in words as "14 days".
inline constexpr std::int64_t PIN_CADENCE_SECONDS = 604800;
inline constexpr std::int64_t GREATEST_PIN_AGE_SECONDS = 1209600;

struct Verdict {
  // Which verdict it is, which fixes its fields' order.
  enum class Shape { empty, broken, stale_pin, head_unreadable, no_outside_copy, ok };
  Shape shape = Shape::ok;
  std::string word;  // OK, EMPTY, STALE_PIN, NO_OUTSIDE_COPY, BROKEN or "BROKEN at ledger row N"
  DoorProblems problems;
  std::string pins;  // what the store was compared against
  // The age in whole seconds (rounded toward minus infinity) of the newest readable pin kept
  // outside the store that names a row; none when there is no such pin.
  std::optional<std::int64_t> pins_age_seconds;
  bool outside_copy = false;  // whether such a pin was there, and so compared
  std::optional<std::string> line;
  // The named note's own check, when the verdict ran it.
  std::optional<DoorProblems> note_problems;

  // The verdict object, its fields in the order for its shape.
  nlohmann::ordered_json object() const;
};

// The verdict of the door's store, with the named note's own check added when one is named.
// A seal library refusal or the lock not had in time during the store's verify or the note's
// check is passed on (the frame makes it a refusal).
Verdict take_verdict(const Door& door, seal::Store& store, const std::optional<std::string>& note = std::nullopt);

// A verdict that only waits for a pin: NO_OUTSIDE_COPY with no problems, or STALE_PIN whose
// problems are all PINS_STALE with an age of 0 or more (a newest pin dated after now is a
// clock a person must look at). It holds, and is still never called OK.
bool only_waits(const Verdict& verdict);
// OK, or a verdict that only waits for a pin.
bool holds(const Verdict& verdict);

// One note's own check: the note against its newest row, with the whole chain under it.
struct NoteVerdict {
  std::string word;  // OK, "BROKEN at ledger row N" or BROKEN
  DoorProblems problems;
  std::string line;
};
// From the check's problems, when the caller has them; else the check is run.
NoteVerdict note_verdict(seal::Store& store, const std::string& note,
                         const std::optional<DoorProblems>& checked = std::nullopt);

// "BROKEN at ledger row N" for the first problem that names a row, else "BROKEN".
std::string broken_word(const DoorProblems& problems);

}  // namespace door
