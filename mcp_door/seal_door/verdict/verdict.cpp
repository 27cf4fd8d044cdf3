/*
 * Reduces the store's own checks and up to three folders of pins to one word. take_verdict gathers
 * store problems and pin problems in two lists, then goes through the cases in a fixed order and
 * returns at the first that fits. That order is the ranking: store problems outrank pin problems,
 * both outrank an unreadable head, and OK is only what remains. Each compared set can add
 * problems, but only the outside one sets outside_copy and the age. only_waits and holds then read
 * the word, problems and age, so those must be filled in first.
 */
#include "mcp_door/seal_door/verdict/verdict.h"

#include <chrono>

#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/verdict/pin_sets.h"

namespace door {
namespace {

nlohmann::ordered_json age_json(const std::optional<std::int64_t>& age) {
  return age ? nlohmann::ordered_json(*age) : nlohmann::ordered_json(nullptr);
}

// Whole seconds from the moment a pin was made to now, rounded toward minus infinity.
std::optional<std::int64_t> age_of(const std::string& at, seal::Moment now) {
  try {
    const auto micros = (now - seal::parse_ts(at)).count();
    // Integer division rounds toward zero, so negative ages are handled apart. A pin dated 1
    // microsecond after now gives -1, and 1500000 microseconds gives -2. Plain division would turn
    // the first into 0, and only_waits would accept a pin from the future.
    return micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
  } catch (const seal::Error&) {
    return std::nullopt;
  }
}

// Adds each problem of the set not already collected; then, for a folder outside the store,
// the pin that names rows of a store that has none.
void collect(DoorProblems& collected, const PinSet& set, const std::filesystem::path& folder,
             const std::optional<std::int64_t>& size, bool names_rows_test) {
  add_new(collected, set.problems);
  // An unreadable head leaves size empty, and then nothing can be said about a store without rows.
  if (!names_rows_test || !size || *size != 0) return;
  // The comparison has already reported the disagreement, so a second wording of it is not added.
  for (const DoorProblem& p : set.problems)
    if (p.code == "PIN_DISAGREES") return;
  const seal::PinFileRead* newest = newest_naming_rows(set);
  if (newest == nullptr) return;
  const std::int64_t n = newest->pin->n;
  add_new(collected, {DoorProblem{.code = "PIN_DISAGREES",
                                  .row = std::nullopt,
                                  .path = std::nullopt,
                                  .text = "rewritten after the fact: pin " + newest->name + " in " + folder.string() +
                                          " names " + (n == 1 ? std::string("1 row") : std::to_string(n) + " rows") +
                                          " and the store has none"}});
}

}  // namespace

std::string broken_word(const DoorProblems& problems) {
  // The first in list order wins, not the lowest row: problems at rows 9 and 4, in that order,
  // give "BROKEN at ledger row 9".
  for (const DoorProblem& p : problems)
    if (p.row) return "BROKEN at ledger row " + std::to_string(*p.row);
  return "BROKEN";
}

nlohmann::ordered_json Verdict::object() const {
  // An ordered_json keeps its keys in the order they were inserted, so the order of the calls in
  // each case below is the order of the output.
  nlohmann::ordered_json out;
  out["verdict"] = word;
  const auto put_problems = [&] { out["problems"] = problems_json(problems); };
  const auto put_pins_fields = [&] {
    out["pins"] = pins;
    out["pins_age_seconds"] = age_json(pins_age_seconds);
    out["outside_copy"] = outside_copy;
  };
  switch (shape) {
    case Shape::empty:
      put_problems();
      out["line"] = line.value_or("");
      put_pins_fields();
      break;
    case Shape::broken:
    case Shape::ok:
      put_problems();
      put_pins_fields();
      break;
    case Shape::stale_pin:
      put_problems();
      put_pins_fields();
      // A stale pin is the one shape that leaves the key out when there is no line; the empty and
      // no_outside_copy shapes fall back to an empty string.
      if (line) out["line"] = *line;
      break;
    case Shape::head_unreadable:
      put_pins_fields();
      put_problems();
      break;
    case Shape::no_outside_copy:
      put_problems();
      out["pins"] = pins;
      out["line"] = line.value_or("");
      out["pins_age_seconds"] = age_json(pins_age_seconds);
      out["outside_copy"] = outside_copy;
      break;
  }
  return out;
}

bool only_waits(const Verdict& verdict) {
  if (verdict.word == "NO_OUTSIDE_COPY") return verdict.problems.empty();
  if (verdict.word != "STALE_PIN" || verdict.problems.empty()) return false;
  // One problem of another kind is enough to fail, and so is a problem without a code, such as a
  // comparison that could not run.
  for (const DoorProblem& p : verdict.problems)
    if (p.code != "PINS_STALE") return false;
  // An age that could not be parsed is missing and fails as well.
  return verdict.pins_age_seconds && *verdict.pins_age_seconds >= 0;
}

// EMPTY is not included, so a caller that accepts an empty store has to test for it, as
// refuse_on_red does.
bool holds(const Verdict& verdict) { return verdict.word == "OK" || only_waits(verdict); }

Verdict take_verdict(const Door& door, seal::Store& store, const std::optional<std::string>& note) {
  Verdict v;
  // 1. The store alone: the ledger, the notes and the folds, with no pins.
  DoorProblems store_problems = door_problems(seal::verify(seal::VerifyArgs{.against_pins = false}, store));
  // 2. The head's size, when the head can be read.
  std::optional<std::int64_t> size;
  try {
    size = seal::head(store).size();
  } catch (const seal::Error& e) {
    // Other failures leave size empty. Step 12 turns that into BROKEN unless an earlier step has
    // already found something wrong.
    if (e.kind() == seal::ErrorKind::lock_timeout) throw;
  }
  // 3. Now, by the store's clock.
  const seal::Moment now = door.now();
  // 4. The three sets of pins.
  const std::filesystem::path& pins_folder = door.pins_folder();
  const bool pins_inside = door.inside_store(pins_folder);
  // When the configured folder lies inside the store it takes the place of the store's own pins
  // folder, so exactly one inside folder is compared. The outside set then stays empty and the
  // copied pins are not compared.
  const std::filesystem::path inside_folder = pins_inside ? pins_folder : door.store_pins();
  const std::filesystem::path copied_folder = door.copied_pins_folder();
  const bool copied_counts = !pins_inside && !door.inside_store(copied_folder);
  // 5. The comparisons, each pin problem collected once.
  DoorProblems pin_problems;
  PinSet outside, copied;
  if (!pins_inside) {
    // The age limit applies only to a store known to have rows. Otherwise an old pin could keep an
    // empty store from being called EMPTY at step 8.
    const std::optional<double> age =
        size && *size >= 1 ? std::optional<double>(GREATEST_PIN_AGE_SECONDS) : std::nullopt;
    outside = compare_with(store, pins_folder, now, age);
    collect(pin_problems, outside, pins_folder, size, true);
  }
  if (copied_counts) {
    copied = compare_with(store, copied_folder, now, std::nullopt);
    collect(pin_problems, copied, copied_folder, size, true);
  }
  const PinSet inside = compare_with(store, inside_folder, now, std::nullopt);
  // The test for pins that name rows of an empty store is off here; it covers only folders outside
  // the store. Problems found by the comparison itself still count.
  collect(pin_problems, inside, inside_folder, size, false);
  // 6. The newest readable outside pin that names a row.
  if (const seal::PinFileRead* newest = newest_naming_rows(outside)) {
    // Having an outside copy does not mean agreeing with it: this is set even when that pin is too
    // old or disagrees, and step 11 deals with those.
    v.outside_copy = true;
    v.pins_age_seconds = age_of(newest->pin->at, now);
  }
  // 7. What the store was compared against.
  if (v.outside_copy) {
    v.pins = "compared against the pins kept outside the store in " + pins_folder.string() + "; the newest is " +
             (v.pins_age_seconds ? std::to_string(*v.pins_age_seconds) : std::string("of an unknown number of")) +
             " seconds old";
  } else {
    // The order of the tests matters little to the first, since outside.any can only be true when
    // the folder lies outside the store.
    std::string why = outside.any   ? "the pins in " + pins_folder.string() + " cannot be read, or name no rows"
                      : pins_inside ? "SEAL_PINS names " + pins_folder.string() + ", a folder inside the store"
                                    : "no pin in " + pins_folder.string();
    if (copied.any)
      why += "; the pins in " + copied_folder.string() +
             " were copied from inside the store, so they show no origin outside it and do not count; the store was "
             "compared with them";
    if (inside.any)
      why +=
          "; the pins inside the store (pins/ in the store folder) do not count, since what can rewrite the ledger "
          "can rewrite them";
    v.pins = "no outside copy: " + why + "; the last pin was not checked";
  }
  // 8. An empty store that nothing disagrees with: nothing sealed is nothing vouched for.
  if (store_problems.empty() && pin_problems.empty() && size && *size == 0) {
    v.shape = Verdict::Shape::empty;
    v.word = "EMPTY";
    v.line = "the store has no rows yet: nothing has been sealed, so nothing is vouched for";
    if (!v.outside_copy && !inside.any && !copied.any) v.pins = "not compared: the store has no rows";
    return v;
  }
  // 9. The named note's own check joins the store's problems.
  if (note) {
    // Kept apart from the joined list, so a caller can tell a check that passed (an empty list)
    // from one that was not run (none).
    v.note_problems = door_problems(seal::check(*note, store));
    add_new(store_problems, *v.note_problems);
  }
  // 10. Anything wrong with the store itself.
  if (!store_problems.empty()) {
    v.shape = Verdict::Shape::broken;
    v.problems = store_problems;
    // Store problems go first, so a row they name is the one in the word. If none of them names a
    // row, a row named by a pin problem is used.
    add_new(v.problems, pin_problems);
    v.word = broken_word(v.problems);
    return v;
  }
  // 11. A pin and the store at odds, or a pin too old.
  if (!pin_problems.empty()) {
    v.shape = Verdict::Shape::stale_pin;
    v.word = "STALE_PIN";
    v.problems = pin_problems;
    // only_waits reads the word, problems and age set above. Its true answer also guarantees that
    // the age is present for the text below.
    if (only_waits(v)) {
      // The limit is written out as digits and words, so this text has to change together with
      // GREATEST_PIN_AGE_SECONDS.
      v.line = "nothing disagrees, but the newest pin kept outside the store is " +
               std::to_string(*v.pins_age_seconds) +
               " seconds old, more than the limit of 1209600 (14 days, two pin cadences): the rows written since have "
               "no outside copy";
    } else if (size && *size == 0) {
      v.line =
          "a pin kept outside the store names rows and the store has none: the store was emptied or replaced after "
          "that pin, so this is never called EMPTY";
    }
    return v;
  }
  // 12. A head that cannot be read is no count of rows.
  if (!size) {
    v.shape = Verdict::Shape::head_unreadable;
    v.word = "BROKEN";
    v.problems = {DoorProblem{.code = std::nullopt,
                              .row = std::nullopt,
                              .path = std::nullopt,
                              .text = "the store's head could not be read, so its rows could not be counted"}};
    return v;
  }
  // 13. Rows that nothing outside the store vouches for.
  if (!v.outside_copy) {
    v.shape = Verdict::Shape::no_outside_copy;
    v.word = "NO_OUTSIDE_COPY";
    // size is present and not 0 by now: step 12 returned for a missing head, and a store with 0
    // rows left at step 8, 10 or 11.
    v.line = *size == 1 ? std::string(
                              "no outside copy: the store passes its own check, but its 1 row has no pin kept "
                              "outside the store, so nothing outside it vouches for it")
                        : "no outside copy: the store passes its own check, but its " + std::to_string(*size) +
                              " rows have no pin kept outside the store, so nothing outside it vouches for them";
    return v;
  }
  // 14. The store passes, agrees with every pin, and a fresh pin outside it vouches for it.
  v.shape = Verdict::Shape::ok;
  v.word = "OK";
  return v;
}

NoteVerdict note_verdict(seal::Store& store, const std::string& note, const std::optional<DoorProblems>& checked) {
  NoteVerdict out;
  // An empty list passed in is a finished check that found nothing, and gives OK without running
  // another. Only a missing list runs the check.
  out.problems = checked ? *checked : door_problems(seal::check(note, store));
  if (out.problems.empty()) {
    out.word = "OK";
    out.line = shown(note) + " matches its last ledger row, and the chain under it holds";
  } else {
    out.word = broken_word(out.problems);
    out.line = shown(note) + " failed its own check: " + shown(out.problems.front().text);
  }
  return out;
}

}  // namespace door
